// The plug-in's entry points: queries, the function-table hand-shake, instance creation
// with its defaults, and teardown that gives back everything creation took.
#include <stdio.h>
#include <string.h>

#include <set>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "coretest.h"
#include "npdraw.h"
#include "npqel.h"
#include "testutil.h"
#include "tools.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Entries are separated by semicolons, and each holds the type, its file extensions and a
// description, separated by colons.
TEST(Queries, MimeDescriptionNamesEveryType) {
  EXPECT_STREQ(NP_GetMIMEDescription(),
               "application/x-quelmar:qel:Quelmar;application/x-quelmars:qels:Quelmar-Script;"
               "image/x-rgb:rgb,sgi:SGI RGB image;image/tiff:tif,tiff:TIFF image;"
               "image/x-tiff:tif,tiff:TIFF image");
}

// A null expectation covers two situations: for an error the output pointer must be unchanged, and
// for the description the text is checked after the loop.
TEST(Queries, GetValueTable) {
  struct Case {
    int variable;
    NPError result;
    const char* expect;  // null: the output stays untouched
  } cases[] = {
      {NPPVpluginNameString, NPERR_NO_ERROR, "Quelmar"},
      {NPPVpluginDescriptionString, NPERR_NO_ERROR, nullptr},
      {NPPVpluginWindowBool, NPERR_GENERIC_ERROR, nullptr},
      {0, NPERR_GENERIC_ERROR, nullptr},
      {77, NPERR_GENERIC_ERROR, nullptr},
  };
  for (const Case& c : cases) {
    const char* sentinel = "untouched";
    const char* out = sentinel;
    EXPECT_EQ(NP_GetValue(nullptr, NPPVariable(c.variable), &out), c.result) << c.variable;
    if (c.expect) {
      EXPECT_STREQ(out, c.expect);
    }
    if (c.result != NPERR_NO_ERROR) {
      // Both sides are const char*, so this compares addresses: the pointer itself must not have
      // been replaced, not merely point at equal text.
      EXPECT_EQ(out, sentinel) << c.variable;
    }
  }
  const char* desc = nullptr;
  NP_GetValue(nullptr, NPPVpluginDescriptionString, &desc);
  EXPECT_THAT(desc, HasSubstr("Quelmar"));
  EXPECT_THAT(desc, HasSubstr(QEL_CREDIT_LINE));
}

// Each row spoils one thing in an otherwise usable pair of tables. Version 0x0013 is 0.19, as in
// MakeBrowserTable, while 0x0100 has 1 in the major byte.
TEST(Initialize, RefusesTablesItCannotUse) {
  struct Case {
    const char* what;
    int nsSize;  // relative to our size
    uint16 nsVersion;
    int pluginSize;
    NPError result;
  } cases[] = {
      {"browser table too small", -4, 0x0013, 0, NPERR_INVALID_FUNCTABLE_ERROR},
      {"browser of major version 1", 0, 0x0100, 0, NPERR_INCOMPATIBLE_VERSION_ERROR},
      {"plug-in table too small", 0, 0x0013, -8, NPERR_INVALID_FUNCTABLE_ERROR},
      {"a larger browser table with more members", 64, 0x0013, 0, NPERR_NO_ERROR},
  };
  for (const Case& c : cases) {
    NPNetscapeFuncs ns = MakeBrowserTable();
    // Only the announced size changes, not the object. With 64 added there is no memory behind the
    // extra bytes, so the plug-in may copy no more than its own structure holds.
    ns.size = uint16(sizeof ns + c.nsSize);
    ns.version = c.nsVersion;
    NPPluginFuncs p;
    memset(&p, 0, sizeof p);
    p.size = uint16(sizeof p + c.pluginSize);
    EXPECT_EQ(NP_Initialize(&ns, &p), c.result) << c.what;
    if (c.result != NPERR_NO_ERROR) {
      // The table was zeroed above, so a null newp shows that a refused start has not filled it
      // in.
      EXPECT_EQ(p.newp, nullptr) << c.what;
    }
  }
  EXPECT_EQ(NP_Initialize(nullptr, nullptr), NPERR_INVALID_FUNCTABLE_ERROR);
}

TEST(Initialize, FillsThePluginTable) {
  NPPluginFuncs p = StartPlugin();
  EXPECT_EQ(p.version, (0 << 8) | 9);
  EXPECT_EQ(p.size, sizeof(NPPluginFuncs));
  // The browser reaches the NPP_ functions through these pointers alone, since the library exports
  // only the four NP_ functions.
  EXPECT_EQ(p.newp, &NPP_New);
  EXPECT_EQ(p.destroy, &NPP_Destroy);
  EXPECT_EQ(p.setwindow, &NPP_SetWindow);
  EXPECT_EQ(p.newstream, &NPP_NewStream);
  EXPECT_EQ(p.destroystream, &NPP_DestroyStream);
  EXPECT_EQ(p.writeready, &NPP_WriteReady);
  EXPECT_EQ(p.write, &NPP_Write);
  EXPECT_EQ(p.print, &NPP_Print);
  EXPECT_EQ(p.urlnotify, &NPP_URLNotify);
  EXPECT_EQ(qelGlobal.instances, 0);
  // The status wrapper reaches the browser's function.
  StatusLines().clear();
  // The message travels through the table given to NP_Initialize into BrowserStatus, which appends
  // it to StatusLines.
  NPN_Status(nullptr, "hello");
  EXPECT_THAT(StatusLines(), ElementsAre("hello"));
  EXPECT_EQ(NP_Shutdown(), NPERR_NO_ERROR);
}

namespace {
int gRound = -1;  // the start of the plug-in whose browser table is in use
std::vector<std::string> gRoundStatus;
// The tag is the value of gRound when the call arrives, so round 1 records "1:hello".
void RoundStatus(NPP, const char* message) {
  gRoundStatus.push_back(std::to_string(gRound) + ":" + (message ? message : ""));
}
}  // namespace

// A browser may start the plug-in, shut it down and start it again in one process, with
// instances made and destroyed in between: each start takes its browser's table and reads
// the configuration, and nothing of an earlier start is in the way.
TEST(Initialize, StartsAgainAfterShutdownInOneProcess) {
  // Eight instances per round, taken with i % 4, create each type twice.
  const char* types[] = {"application/x-quelmar", "application/x-quelmars", "image/x-rgb",
                         "image/tiff"};
  size_t blocks = 0;
  int fds = 0;
  for (int round = 0; round < 3; round++) {
    SCOPED_TRACE(round);
    // The width becomes 10, 11 and 12 and the tool text changes as well, so a value left over from
    // an earlier start would be noticed.
    WriteConfig("projWidth: " + std::to_string(10 + round) + "\nmaxTool: 2\n");
    WriteFile(TestDir() + "/qeltool1.qel", "tool " + std::to_string(round));
    // The table is local to the round and must stay alive until NP_Shutdown, as each round brings
    // a new one.
    NPNetscapeFuncs browser = MakeBrowserTable();
    browser.status = RoundStatus;
    NPPluginFuncs p;
    memset(&p, 0, sizeof p);
    p.size = sizeof p;
    gRound = round;
    ASSERT_EQ(NP_Initialize(&browser, &p), NPERR_NO_ERROR);
    EXPECT_EQ(p.newp, &NPP_New);
    EXPECT_EQ(qelGlobal.instances, 0);
    EXPECT_EQ(qelGlobal.projWidth, float(10 + round)) << "each start reads the configuration";
    // The baseline is taken once, after the first start but before any instance, and all later
    // rounds are measured against it. A leak from a start or a shutdown would therefore show up in
    // the next round.
    if (round == 0) {
      blocks = MapBlockCount();
      fds = CountOpenFds();
    }
    // The full size is set at once because each instance keeps a pointer to its handle, and
    // growing the vector would move the handles.
    std::vector<NPP_t> npp(8);
    for (size_t i = 0; i < npp.size(); i++) {
      ASSERT_EQ(NewInstance(&npp[i], types[i % 4], {{"TARGET", "frame1"}}), NPERR_NO_ERROR);
      PluginInstance* r = Record(&npp[i]);
      ASSERT_NE(r, nullptr);
      EXPECT_STREQ(r->Target, "frame1");
      ASSERT_NE(r->tool[1].start, nullptr);
      EXPECT_EQ(std::string(r->tool[1].start, r->tool[1].size), "tool " + std::to_string(round));
      // The instance now owns an arena block, and NPP_Destroy has to release it for the block
      // count below to match.
      r->URL = MapStrdup("http://example/scene.qel");
    }
    EXPECT_EQ(qelGlobal.instances, 8);
    gRoundStatus.clear();
    NPN_Status(&npp[0], "hello");
    EXPECT_THAT(gRoundStatus, ElementsAre(std::to_string(round) + ":hello"))
        << "the browser table of this start";
    // Destroyed in another order than made.
    for (size_t i = npp.size(); i-- > 0;)
      ASSERT_EQ(NPP_Destroy(&npp[i], nullptr), NPERR_NO_ERROR);
    EXPECT_EQ(qelGlobal.instances, 0);
    EXPECT_EQ(MapBlockCount(), blocks);
    EXPECT_EQ(CountOpenFds(), fds);
    EXPECT_EQ(NP_Shutdown(), NPERR_NO_ERROR);
    // After the shut-down the browser's functions are not called any more.
    gRoundStatus.clear();
    // The wrappers stay callable after the shutdown: a status message goes nowhere, and the user
    // agent is an empty string, not null.
    NPN_Status(nullptr, "after");
    EXPECT_TRUE(gRoundStatus.empty());
    EXPECT_STREQ(NPN_UserAgent(nullptr), "");
  }
}

TEST(Strings, Hex2Int) {
  const char* digits = "0123456789abcdefABCDEF";
  const int values[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
  for (int i = 0; digits[i]; i++) EXPECT_EQ(hex2int(digits[i]), values[i]) << digits[i];
  // These include the direct neighbours of the three digit ranges, such as "/" and ":" around 0 to
  // 9, "@" and "G" around A to F, and "`" and "g" around a to f, to catch bounds that are off by
  // one.
  for (char c : std::string("gG/:@` %\x7f")) EXPECT_EQ(hex2int(c), -1) << int(c);
}

// The result is a new string that the caller releases with free, and a null input gives null. In
// the drive letter case "%7C" decodes to a vertical bar, which then becomes a colon. For "%2541"
// the decoded percent sign is not read again together with "41".
TEST(Strings, UnEscape) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"file:///tmp/a%20b.qel", "file:///tmp/a b.qel"},
      {"file:///C%7C/scenes/x.qel", "file:///C:/scenes/x.qel"},  // drive letter
      {"%41%62c", "Abc"},
      {"abc%4", "abc"},    // "%" among the last two characters: cut there
      {"abc%", "abc"},
      {"a%zzb", "a%zzb"},  // not hexadecimal: kept
      {"", ""},
      {"%2541", "%41"},    // decoded once only
  };
  for (const Case& c : cases) {
    char* r = unEscape(c.in);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r, c.out) << c.in;
    free(r);
  }
  EXPECT_EQ(unEscape(nullptr), nullptr);
}

// NPRES_DONE prints nothing. The two failures have different texts, each followed by the URL on
// its own line.
TEST(URLNotify, ReportsFailuresOnly) {
  testing::internal::CaptureStderr();
  NPP_URLNotify(nullptr, "http://h/x.rgb", NPRES_DONE, nullptr);
  NPP_URLNotify(nullptr, "http://h/a.rgb", NPRES_NETWORK_ERR, nullptr);
  NPP_URLNotify(nullptr, "http://h/b.rgb", NPRES_USER_BREAK, nullptr);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "Quelmar: URL not found:\nhttp://h/a.rgb\n"
            "Quelmar: URL stopped by user:\nhttp://h/b.rgb\n");
}

TEST(Print, FullPageLeavesPrintingToTheBrowser) {
  NPP_t npp{};
  NPPrint info{};
  info.mode = NP_FULL;
  // Starts as TRUE so that the check sees NPP_Print set it to FALSE, which tells the browser to do
  // the printing itself.
  info.print.fullPrint.pluginPrinted = TRUE;
  NPP_Print(&npp, &info);
  EXPECT_EQ(info.print.fullPrint.pluginPrinted, FALSE);
  info.mode = NP_EMBED;
  // The address of info serves only as a recognisable value, to show that embedded printing leaves
  // the field alone.
  info.print.embedPrint.platformPrint = &info;
  NPP_Print(&npp, &info);
  EXPECT_EQ(info.print.embedPrint.platformPrint, &info);
  // A null handle or null print record has to be tolerated; reaching the end of the test is the
  // check.
  NPP_Print(nullptr, &info);
  NPP_Print(&npp, nullptr);
}

// Two situations are kept apart: a null handle is an error, while a handle without a record, as
// left by NPP_Destroy, is accepted and nothing is done.
TEST(Instance, NullHandles) {
  StartPlugin();
  EXPECT_EQ(NPP_New(const_cast<char*>("application/x-quelmar"), nullptr, NP_EMBED, 0, nullptr,
                    nullptr, nullptr),
            NPERR_INVALID_INSTANCE_ERROR);
  EXPECT_EQ(NPP_Destroy(nullptr, nullptr), NPERR_INVALID_INSTANCE_ERROR);
  EXPECT_EQ(NPP_SetWindow(nullptr, nullptr), NPERR_INVALID_INSTANCE_ERROR);
  NPP_t empty{};
  EXPECT_EQ(NPP_Destroy(&empty, nullptr), NPERR_NO_ERROR);
  EXPECT_EQ(NPP_SetWindow(&empty, nullptr), NPERR_NO_ERROR);
  // The refused NPP_New must not have been counted.
  EXPECT_EQ(qelGlobal.instances, 0);
}

// Images differ from scenes in three defaults: no progressive drawing, no double buffer, and
// navigation that shifts the picture instead of rotating an object. A script document starts like
// a scene but with no scene in its list.
TEST(Instance, DefaultsByType) {
  StartPlugin();
  struct Case {
    const char* type;
    int progressive, doubleBuffer, navigation, sceneCount, displayList;
  } cases[] = {
      {"application/x-quelmar", 1, 1, PM_ROTATE_OBJECT, 1, 0},
      {"image/x-rgb", 0, 0, PM_TRANSLATE_XY, 1, 0},
      {"image/tiff", 0, 0, PM_TRANSLATE_XY, 1, 0},
      {"image/x-tiff", 0, 0, PM_TRANSLATE_XY, 1, 0},
      {"application/x-quelmars", 1, 1, PM_ROTATE_OBJECT, 0, 0},
  };
  for (const Case& c : cases) {
    NPP_t npp;
    ASSERT_EQ(NewInstance(&npp, c.type), NPERR_NO_ERROR) << c.type;
    PluginInstance* r = Record(&npp);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->pluginType, c.type);
    EXPECT_NE(r->pluginType, c.type);  // an owned copy
    EXPECT_EQ(r->Progressive, c.progressive) << c.type;
    EXPECT_EQ(r->DoubleBuffer, c.doubleBuffer) << c.type;
    EXPECT_EQ(r->Navigation, c.navigation) << c.type;
    EXPECT_EQ(r->SceneCount, c.sceneCount) << c.type;
    EXPECT_EQ(r->DisplayList, c.displayList) << c.type;
    EXPECT_STREQ(r->Target, "_self");
    EXPECT_EQ(r->NoBar, 1);
    EXPECT_EQ(r->opmode, NP_NORMAL);
    EXPECT_EQ(r->transferInProgress, 1);
    // A new instance draws in its inline window. Both window records point back to the instance,
    // so either one leads to its owner.
    EXPECT_EQ(r->WndProp, &r->Inline);
    EXPECT_EQ(r->Inline.This, r);
    EXPECT_EQ(r->fullScreen.This, r);
    EXPECT_EQ(r->instance, &npp);
    // Zero is a valid descriptor, so unused sockets have to be marked with -1 and cannot rely on
    // zero-filled memory.
    EXPECT_EQ(r->Remote.Client.sock, -1);
    EXPECT_EQ(r->Remote.Server.lsock, -1);
    for (int s : r->Remote.Server.sock) EXPECT_EQ(s, -1);
    // Lights, switches and poses.
    EXPECT_EQ(r->HeadLightIntensity, 100);
    EXPECT_EQ(r->AmbientLightIntensity, 20);
    EXPECT_EQ(r->BackgroundIntensity, 50);
    EXPECT_EQ(r->Shading, GL_SMOOTH);
    EXPECT_EQ(r->PolygonMode, GL_FILL);
    EXPECT_EQ(r->MetaStream, -1);
    EXPECT_FLOAT_EQ(r->MetaThresholdMax, 1.0f);
    // Every tool slot needs a neutral pose, not just the first: scale 1, the last quaternion
    // component 1 and ones on the matrix diagonal. Zero-filled memory would collapse the geometry.
    for (int i = 0; i < QEL_TOOL_SLOTS; i++) {
      EXPECT_FLOAT_EQ(r->Scale.Object[i].value, 1.0f);
      EXPECT_FLOAT_EQ(r->Rotation.Object[i].quat.current[3], 1.0f);
      EXPECT_FLOAT_EQ(r->Rotation.Camera[i].mat[2][2], 1.0f);
    }
    // The measurement log starts with the instance's creation.
    ASSERT_EQ(r->measureSamples, 1);
    EXPECT_EQ(r->measureList[0].event, MD_NEW);
    EXPECT_EQ(r->measureList[0].prop, 0);
    // Camera 0 is the shared default camera.
    EXPECT_STREQ(r->Cameras[0].name, "(Default)");
    // These camera values are reached through pointers, while Position and Orient are read in
    // place.
    EXPECT_EQ(*r->Cameras[0].perspective, 1);
    // The angle is a quarter of pi in radians, or 45 degrees.
    EXPECT_FLOAT_EQ(*r->Cameras[0].height, 0.785398f);
    EXPECT_FLOAT_EQ(*r->Cameras[0].focalDistance, 10.0f);
    EXPECT_FLOAT_EQ(r->Cameras[0].Position[2], 10.0f);
    EXPECT_FLOAT_EQ(r->Cameras[0].Orient[2], 1.0f);
    EXPECT_FLOAT_EQ(r->Cameras[0].Orient[3], 0.0f);
    EXPECT_EQ(NPP_Destroy(&npp, nullptr), NPERR_NO_ERROR);
    // The handle is cleared, so another NPP_Destroy on it would take the harmless path that
    // NullHandles checks.
    EXPECT_EQ(npp.pdata, nullptr);
  }
  EXPECT_EQ(qelGlobal.instances, 0);
}

TEST(Instance, StreamingDefaults) {
  StartPlugin();
  NPP_t npp;
  ASSERT_EQ(NewInstance(&npp, "application/x-quelmars"), NPERR_NO_ERROR);
  // This refers into the instance's record, so it must not be used after NPP_Destroy.
  const Connection& con = Record(&npp)->con;
  // The first nine channels share one transport, and only the tenth, index 9, uses the raw
  // variant.
  for (int i = 0; i < 9; i++) EXPECT_STREQ(con.stransport[i], "QNP/QNP/TCP") << i;
  EXPECT_STREQ(con.stransport[9], "QNP/RAW/TCP");
  for (int i = 0; i < 10; i++) {
    EXPECT_EQ(con.rendered[i], 1);
    // Frame numbers start at -1 so that frame 0 cannot be mistaken for one already seen.
    EXPECT_EQ(con.framenr[i], -1);
  }
  EXPECT_EQ(con.meta.nr, -1);
  EXPECT_EQ(con.force_speed, 1);
  EXPECT_EQ(con.reduce_complexity, 1);
  EXPECT_EQ(con.status, STREAM_STOPPED);
  // Compared with the instance's own LoopStream and not with a fixed number, so the two must agree
  // whatever the setting is.
  EXPECT_EQ(con.autorepeat, Record(&npp)->LoopStream);
  EXPECT_EQ(NPP_Destroy(&npp, nullptr), NPERR_NO_ERROR);

  // A scene document keeps a zero streaming record.
  ASSERT_EQ(NewInstance(&npp, "application/x-quelmar"), NPERR_NO_ERROR);
  EXPECT_EQ(Record(&npp)->con.force_speed, 0);
  EXPECT_STREQ(Record(&npp)->con.stransport[0], "");
  EXPECT_EQ(NPP_Destroy(&npp, nullptr), NPERR_NO_ERROR);
}

TEST(Instance, ToolFilesBesideTheConfiguration) {
  // Written before StartPlugin, because the configuration is read when the plug-in starts.
  WriteConfig("maxTool: 3\n");
  WriteFile(TestDir() + "/qeltool1.qel", "tool one bytes");
  WriteFile(TestDir() + "/qeltool2.qel", "");  // empty: skipped
  StartPlugin();
  NPP_t npp;
  ASSERT_EQ(NewInstance(&npp, "application/x-quelmar"), NPERR_NO_ERROR);
  PluginInstance* r = Record(&npp);
  // Slot i belongs to the file numbered i, so slot 0 stays empty here although other tools exist.
  EXPECT_EQ(r->tool[0].start, nullptr);
  ASSERT_NE(r->tool[1].start, nullptr);
  // The string is built from pointer and size, so the test does not rely on a terminator after the
  // bytes.
  EXPECT_EQ(std::string(r->tool[1].start, r->tool[1].size), "tool one bytes");
  // The file has exactly 14 bytes, and the recorded allocation equals that.
  EXPECT_EQ(r->tool[1].allocated, 14);
  EXPECT_EQ(r->tool[2].start, nullptr);
  // maxTool allows slot 3, but no such file was written; a missing file leaves the slot empty just
  // as an empty file does.
  EXPECT_EQ(r->tool[3].start, nullptr);
  // The tool buffers live in the shared arena, so pipe children see them.
  EXPECT_GT(MapBlockCapacity(r->tool[1].start), 0u);
  size_t blocks = MapBlockCount();
  EXPECT_EQ(NPP_Destroy(&npp, nullptr), NPERR_NO_ERROR);
  // Only a decrease is asked for here; CreateDestroyCyclesGiveEverythingBack checks the exact
  // balance.
  EXPECT_LT(MapBlockCount(), blocks);
}

// Quality 2 is asked for while mipmaps are switched off, so the instance falls back to 1.
TEST(Instance, TextureQualityNeedsMipMaps) {
  WriteConfig("textureQuality: 2\nuseMipMap: 0\n");
  StartPlugin();
  NPP_t npp;
  ASSERT_EQ(NewInstance(&npp, "application/x-quelmar"), NPERR_NO_ERROR);
  EXPECT_EQ(Record(&npp)->TextureQuality, 1);
  NPP_Destroy(&npp, nullptr);
}

TEST(Instance, SixtyFifthIsRefusedWithNothingMapped) {
  StartPlugin();
  // One handle more than the limit, for the creation that must fail.
  std::vector<NPP_t> npp(QEL_MAX_INSTANCES + 1);
  for (int i = 0; i < QEL_MAX_INSTANCES; i++)
    ASSERT_EQ(NewInstance(&npp[i], "application/x-quelmar"), NPERR_NO_ERROR) << i;
  // The literal also pins the limit: changing QEL_MAX_INSTANCES breaks this line on purpose of the
  // count, not only the loop.
  EXPECT_EQ(qelGlobal.instances, 64);
  size_t blocks = MapBlockCount();
  EXPECT_EQ(NewInstance(&npp[64], "application/x-quelmar"), NPERR_OUT_OF_MEMORY_ERROR);
  EXPECT_EQ(npp[64].pdata, nullptr);
  // A refusal must leave no block behind, including any taken before the limit was noticed.
  EXPECT_EQ(MapBlockCount(), blocks);
  EXPECT_EQ(qelGlobal.instances, 64);
  // After destroying any instance a new one can be created again.
  NPP_Destroy(&npp[17], nullptr);
  // The freed place is open to any type, not only the one that held it before.
  EXPECT_EQ(NewInstance(&npp[17], "image/tiff"), NPERR_NO_ERROR);
  // Index 64 is left out since its creation failed and it has no record.
  for (int i = 0; i < QEL_MAX_INSTANCES; i++) NPP_Destroy(&npp[i], nullptr);
  EXPECT_EQ(qelGlobal.instances, 0);
}

TEST(Instance, CreateDestroyCyclesGiveEverythingBack) {
  StartPlugin();
  // Warm up once: the first instance reads the configuration and may write it.
  NPP_t npp;
  ASSERT_EQ(NewInstance(&npp, "application/x-quelmar"), NPERR_NO_ERROR);
  NPP_Destroy(&npp, nullptr);
  const size_t blocks = MapBlockCount();
  const int fds = CountOpenFds();
  // Shared mappings are what the plug-in maps; the sanitizer's own private mappings vary.
  auto sharedMaps = [] {
    size_t n = 0;
    // In a maps line the four permission letters follow the first space, and the fourth is "s" for
    // a shared mapping or "p" for a private one. With "rw-s" the letter at sp + 4 is therefore
    // "s".
    for (const std::string& l : ProcMaps()) {
      size_t sp = l.find(' ');
      if (sp != std::string::npos && sp + 4 < l.size() && l[sp + 4] == 's') n++;
    }
    return n;
  };
  const size_t maps = sharedMaps();
  std::vector<std::string> lockFiles;
  const char* types[] = {"application/x-quelmar", "application/x-quelmars", "image/x-rgb",
                         "image/tiff"};
  // Each type is created 50 times, so even a loss that affects one type only adds up clearly in
  // the counts below.
  for (int i = 0; i < 200; i++) {
    ASSERT_EQ(NewInstance(&npp, types[i % 4], {{"TARGET", "frame1"}}), NPERR_NO_ERROR);
    PluginInstance* r = Record(&npp);
    // Something to release: a scene buffer, an owned URL and a texture table.
    r->list[0].start = static_cast<char*>(MapAlloc(100000, 0));
    // The test fills the record by hand, so the recorded sizes have to match the blocks, as
    // teardown has only the record to go by.
    r->list[0].allocated = 100000;
    r->URL = MapStrdup("http://example/scene.qel");
    r->textureAllocated = QEL_TEXTURE_SLOTS;
    r->textureMaps = static_cast<TextureMap*>(MapAlloc(sizeof(TextureMap) * QEL_TEXTURE_SLOTS, -1));
    // This block is reachable only through the texture table, so teardown must release the image
    // before it gives up the table.
    r->textureMaps[3].image = static_cast<unsigned char*>(MapAlloc(4096, -13));
    r->textureMaps[3].allocated = 4096;
    // Counts up to the highest used index plus one, so slot 3 is included although slots 0 to 2
    // hold no image.
    r->textureCount = 4;
    ASSERT_EQ(qelGlobal.instances, 1);
    // The name is copied into a string because the record holding it is gone after NPP_Destroy.
    lockFiles.push_back(r->DoubleBufferCS.LockFileName);
    ASSERT_TRUE(FileExists(lockFiles.back()));
    ASSERT_EQ(NPP_Destroy(&npp, nullptr), NPERR_NO_ERROR);
  }
  EXPECT_EQ(qelGlobal.instances, 0);
  EXPECT_EQ(MapBlockCount(), blocks);
  EXPECT_EQ(CountOpenFds(), fds);
  EXPECT_EQ(sharedMaps(), maps);
  // Each lock file existed while its instance lived, so its absence here shows that teardown
  // removed it.
  for (const std::string& f : lockFiles) EXPECT_FALSE(FileExists(f)) << f;
}

// Reads the dynamic symbol table of the built library. The sets must be equal, so an extra visible
// symbol fails the test just as a missing entry point does.
TEST(Library, ExportsExactlyTheFourEntryPoints) {
  std::string cmd = "nm -D --defined-only " QEL_BUILD_DIR "/lib/libnpqel.so";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::set<std::string> names;
  char line[512];
  while (fgets(line, sizeof line, p)) {
    char addr[64], kind[8], name[400];
    // A defined symbol has address, kind and name; lines with fewer fields are skipped. Each width
    // is one below its array's size, leaving room for the terminator.
    if (sscanf(line, "%63s %7s %399s", addr, kind, name) == 3) names.insert(name);
  }
  // Also fails when nm could not run or could not read the library, before the names are compared.
  ASSERT_EQ(pclose(p), 0);
  EXPECT_EQ(names, (std::set<std::string>{"NP_GetMIMEDescription", "NP_GetValue",
                                          "NP_Initialize", "NP_Shutdown"}));
}
