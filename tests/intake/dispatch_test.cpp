// Stream intake, binding and the end of a stream: which slot a stream fills, texture and
// image documents decoded into the arena, progressive redraw and sequence swap timing under
// a real Xt application context, the streaming script's end, the measurement log, and the
// document's URL and transfer time.
#include <string.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../images/imagetest.h"
#include "intaketest.h"
#include "timeouts.h"
#include "npmeasure.h"
#include "npmimage.h"
#include "qelwrite.h"
#include "testutil.h"
#include "tools.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;

namespace {

// A file made by an outside tool from a test picture.
struct ImageFile {
  std::string path;
  std::string bytes;
};

ImageFile Make(const std::string& name, int channels, const std::vector<std::string>& tool,
               bool toStdout = false) {
  Picture p = TestPicture(37, 23, channels);
  const std::string src = TestDir() + (channels == 1 ? "/src.pgm" : "/src.ppm");
  WritePicture(src, p);
  const std::string out = TestDir() + "/" + name;
  std::vector<std::string> argv = tool;
  for (std::string& a : argv) {
    if (a == "IN") a = src;
    if (size_t at = a.find("OUT"); at != std::string::npos) a.replace(at, 3, out);
  }
  if (toStdout) MakeWith(argv, out);
  else MakeWith(argv);
  return {out, ReadFile(out)};
}

// The decoded image of a slot, as a reader's result, for comparison with a reference.
void CopyOut(Decoded& d, const unsigned char* image, int components, int width, int height) {
  size_t n = size_t(components) * size_t(width) * size_t(height);
  d.p = static_cast<unsigned char*>(malloc(n));
  memcpy(d.p, image, n);
  d.components = components;
  d.width = width;
  d.height = height;
}

std::vector<int> ChannelMap(int components) {
  if (components == 1) return {0};
  if (components == 3) return {0, 1, 2};
  return {0, 1, 2, 3};
}

timeval MsAgo(int ms) {
  timeval t;
  gettimeofday(&t, nullptr);
  long us = t.tv_usec - long(ms) * 1000;
  t.tv_sec += us / 1000000;
  us %= 1000000;
  if (us < 0) {
    us += 1000000;
    t.tv_sec -= 1;
  }
  t.tv_usec = us;
  return t;
}

}  // namespace

// Which slot a stream fills, by the end of its URL: the first slot whose name's base name
// occurs first at the very end of the URL; otherwise the main document's buffer.
TEST_F(IntakeTest, TextureBindingTable) {
  New("image/x-rgb");
  TextureTable({nullptr, nullptr, "images/wood.rgb", "wood.rgb", "C:\\tex\\stone.tif", "isl0:",
                "scene/isl0:"});
  struct Case {
    const char* url;
    int slot;  // -1: the main document's buffer
  };
  const std::vector<Case> cases = {
      {"http://h/t/wood.rgb", 2},
      {"http://h/t/oakwood.rgb", 2},
      {"http://h/t/wood.rgb.old", -1},
      {"http://h/wood.rgb/t/wood.rgb", -1},
      {"file:///textures/stone.tif", 4},
      {"http://h/scene/isl0:", 6},  // never the reserved illumination slot
      {"http://h/doc.qel", -1},
      {"", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    int from = This->measureSamples;
    char* document = This->list[0].start;
    Stream s(npp(), c.url);
    ASSERT_NE(s.binding(), nullptr);
    EXPECT_EQ(s.binding()->texture, c.slot + 1);
    ASSERT_EQ(s.Write(0, Noise(64)), 64);
    if (c.slot >= 0) {
      EXPECT_NE(Slot(c.slot).start, nullptr);
      EXPECT_EQ(This->list[0].start, document) << "the document is left alone";
    } else {
      EXPECT_NE(This->list[0].start, nullptr);
      for (int i = 0; i < This->textureCount; i++) EXPECT_EQ(Slot(i).start, nullptr) << i;
    }
    EXPECT_THAT(Measures(from), ElementsAre(Pair(int(MD_NEW), c.slot + 2)));
    s.End();
  }
}

// Texture names are read where they stand in the scene, after conversion; a new main
// document releases that buffer, and the name with it.
TEST_F(IntakeTest, TextureNamesAreMatchedInTheirConvertedForm) {
  New();
  TextureTable({nullptr, nullptr, nullptr});
  qelwrite::SceneWriter w;
  w.Header();
  size_t at = w.TextureName("images/wood.rgb");
  w.Cube(1, 1, 1);
  const std::string doc = w.str();
  Stream main(npp(), "http://h/scene.qel");
  main.Send(doc, {5});
  char* name = This->list[0].start + at + 8;
  EXPECT_STREQ(name, "images/wood.rgb") << "converted in place as it arrived";
  if constexpr (std::endian::native == std::endian::little) {
    EXPECT_NE(doc.substr(at + 8, 4), "imag") << "the file holds the text in another order";
  }
  CopyString(Slot(2).name, sizeof Slot(2).name, name);
  main.End();

  Stream tex(npp(), "http://h/t/wood.rgb");
  ASSERT_NE(tex.binding(), nullptr);
  EXPECT_EQ(tex.binding()->texture, 3);
  tex.End();
  Stream next(npp(), "http://h/next.qel");
  next.Send(w.str(), {w.str().size()});
  EXPECT_STREQ(Slot(2).name, "images/wood.rgb") << "the entry's copy outlives the scene buffer";
  Stream again(npp(), "http://h/t/wood.rgb");
  ASSERT_NE(again.binding(), nullptr);
  EXPECT_EQ(again.binding()->texture, 3);
}

// At the end of a texture stream the reader chosen by the first bytes decodes it into an
// arena block of components x width x height bytes; the raw data go, and the slot's former
// image goes when the stream opens.
TEST_F(IntakeTest, TextureDecodeAtStreamEndLeavesNoRawBlock) {
  struct Case {
    const char* name;
    int channels;  // of the source picture
    std::vector<std::string> tool;
    bool toStdout;
    const char* magic;
    int components;  // of the decoded image
    int tolerance;
  };
  const std::vector<Case> cases = {
      {"tex.tif", 3, {"/usr/bin/convert", "IN", "-define", "tiff:endian=lsb", "OUT"}, false,
       "II", 3, 0},
      {"tex-msb.tif", 1, {"/usr/bin/convert", "IN", "-define", "tiff:endian=msb", "OUT"}, false,
       "MM", 3, 0},
      {"tex.jpg", 1, {"/usr/bin/cjpeg", "-grayscale", "IN"}, true, "\xFF\xD8", 1, 3},
      {"tex.rgb", 3, {"/usr/bin/convert", "IN", "sgi:OUT"}, false, "\x01\xDA", 3, 0},
  };
  New();
  TextureTable({nullptr, nullptr, "tex/tex.tif", "tex-msb.tif", "tex.jpg", "tex.rgb"});
  for (size_t k = 0; k < cases.size(); k++) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.name);
    ImageFile f = Make(c.name, c.channels, c.tool, c.toStdout);
    ASSERT_EQ(f.bytes.substr(0, 2), std::string(c.magic, 2));
    TextureMap& t = Slot(int(k) + 2);
    // A former image of the slot, already uploaded by pipe 0.
    t.image = static_cast<unsigned char*>(MapAlloc(64, 0));
    t.allocated = 64;
    t.loaded[0] = 1;
    unsigned char* former = t.image;
    size_t blocks = MapBlockCount();

    Stream s(npp(), std::string("http://h/t/") + c.name, uint32(f.bytes.size()));
    EXPECT_EQ(t.image, nullptr);
    EXPECT_EQ(MapBlockCapacity(former), 0u) << "the former image is released";
    s.Send(f.bytes, {777});
    char* raw = t.start;
    ASSERT_NE(raw, nullptr);
    s.End();

    EXPECT_EQ(t.start, nullptr);
    EXPECT_EQ(MapBlockCapacity(raw), 0u) << "the raw data are released";
    ASSERT_NE(t.image, nullptr);
    EXPECT_EQ(MapBlockCount(), blocks) << "one image block in place of the former one";
    EXPECT_EQ(t.components, c.components);
    EXPECT_EQ(t.width, 37);
    EXPECT_EQ(t.height, 23);
    EXPECT_EQ(t.allocated, c.components * 37 * 23);
    EXPECT_GE(MapBlockCapacity(t.image), size_t(t.allocated));
    EXPECT_EQ(t.loaded[0], 0) << "the new image is uploaded again";
    EXPECT_NE(t.type[0], '\0') << "the reader's description";
    Decoded d;
    CopyOut(d, t.image, t.components, t.width, t.height);
    ExpectPixels(d, ReferenceDecode(f.path), ChannelMap(c.components), c.tolerance);
  }
}

// An image that no reader takes is released and leaves no image; when the last outstanding
// image of the table is decoded, the whole scene is drawn again from its first record.
TEST_F(IntakeTest, LastDecodedTextureRequestsAFullRedraw) {
  New();
  UseTimers();
  TextureTable({"isl0:", "isl1:", "a.tif", "b.tif", "c.tif"});
  for (int i : {0, 1}) {
    Slot(i).image = static_cast<unsigned char*>(MapAlloc(16384, 0));
    Slot(i).allocated = 16384;
  }
  ImageFile tif = Make("pic.tif", 3, {"/usr/bin/convert", "IN", "OUT"});
  std::string doc = SceneDocument(4);
  Stream main(npp(), "http://h/doc.qel");
  main.Send(doc, {doc.size()});
  main.End();
  ASSERT_GE(MsUntilCleared(This->DelayedRedrawTimer), 0);
  char* after = This->list[0].start + RecordOffsets(doc)[2];

  struct Step {
    const char* url;
    std::string bytes;
    bool image;
    bool redraw;
  };
  const std::vector<Step> steps = {
      {"http://h/a.tif", tif.bytes, true, false},
      {"http://h/c.tif", Noise(5000), false, false},  // no reader takes it
      {"http://h/c.tif", tif.bytes, true, false},
      {"http://h/b.tif", tif.bytes, true, true},  // the last one
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.url);
    This->Inline.resume[0] = after;
    size_t blocks = MapBlockCount();
    Stream s(npp(), st.url);
    s.Send(st.bytes, {4096});
    s.End();
    int slot = st.url[9] - 'a' + 2;
    EXPECT_EQ(Slot(slot).start, nullptr);
    EXPECT_EQ(Slot(slot).image != nullptr, st.image);
    if (!st.image) {
      EXPECT_EQ(Slot(slot).allocated, 0);
      EXPECT_EQ(MapBlockCount(), blocks);
    }
    EXPECT_EQ(This->Inline.resume[0], nullptr) << "the next paint starts from the first record";
    EXPECT_EQ(This->DelayedRedrawTimer != 0, st.redraw);
  }
}

// An image document: the main document's pixels are decoded into the arena at its end and
// drawn in 1 ms; nothing is drawn while it arrives; the file itself is left as it came. A
// second image document replaces the first one's pixels.
TEST_F(IntakeTest, ImageDocumentPixelsGoIntoTheArena) {
  New("image/tiff");
  UseTimers();
  ImageFile tif = Make("doc.tif", 3, {"/usr/bin/convert", "IN", "-compress", "lzw", "OUT"});
  ImageFile jpg = Make("doc.jpg", 1, {"/usr/bin/cjpeg", "-grayscale", "IN"}, true);
  for (const ImageFile* f : {&tif, &jpg}) {
    SCOPED_TRACE(f->path);
    size_t blocks = MapBlockCount();
    Stream s(npp(), "http://h/" + f->path.substr(f->path.rfind('/') + 1));
    s.Send(f->bytes, {1000}, [&](size_t) { EXPECT_EQ(This->DelayedRedrawTimer, 0u); });
    s.End();
    auto& rgb = This->rgbImage;
    ASSERT_NE(rgb.data, nullptr);
    EXPECT_GE(MapBlockCapacity(rgb.data), size_t(rgb.components) * rgb.width * rgb.height);
    EXPECT_TRUE(std::string(This->list[0].start, size_t(This->list[0].size)) == f->bytes);
    EXPECT_NE(rgb.type[0], '\0');
    Decoded d;
    CopyOut(d, rgb.data, rgb.components, rgb.width, rgb.height);
    ExpectPixels(d, ReferenceDecode(f->path), ChannelMap(rgb.components), f == &jpg ? 3 : 0);
    EXPECT_EQ(ArmedInterval(This->DelayedRedrawTimer), 1);
    double ms = MsUntilCleared(This->DelayedRedrawTimer);
    EXPECT_GE(ms, 0);
    if (f == &jpg) {
      EXPECT_EQ(MapBlockCount(), blocks) << "the first document's pixels are released";
    }
  }
}

// While a scene arrives, the first complete record is drawn after 1 ms; once something was
// drawn, further complete records after 200 ms; a pending request absorbs later ones, and
// the end of the document replaces it by one in 1 ms.
TEST_F(IntakeTest, ProgressiveRedrawTiming) {
  New();
  UseTimers();
  const std::string doc = SceneDocument(40);
  const std::vector<size_t> rec = RecordOffsets(doc);
  XtIntervalId& timer = This->DelayedRedrawTimer;
  auto send = [&](Stream& s, size_t from, size_t to) {
    ASSERT_EQ(s.Write(int64_t(from), doc.substr(from, to - from)), int32(to - from));
  };
  Stream s(npp(), "http://h/p.qel");
  send(s, 0, 5);
  EXPECT_EQ(timer, 0u) << "no complete record yet";
  send(s, 5, rec[1]);
  ASSERT_NE(timer, 0u);
  EXPECT_EQ(ArmedInterval(timer), 1);
  double first = MsUntilCleared(timer);
  EXPECT_GE(first, 0);

  This->Inline.resume[0] = This->list[0].start + rec[1];  // the first record was drawn
  send(s, rec[1], rec[1] + 3);
  EXPECT_EQ(timer, 0u) << "the next record is not complete";
  send(s, rec[1] + 3, rec[3]);
  ASSERT_NE(timer, 0u);
  EXPECT_EQ(ArmedInterval(timer), 200);
  double later = MsUntilCleared(timer);
  EXPECT_GE(later, 180);

  send(s, rec[3], rec[5]);
  XtIntervalId pending = timer;
  ASSERT_NE(pending, 0u);
  send(s, rec[5], rec[7]);
  EXPECT_EQ(timer, pending) << "absorbed by the pending request";
  send(s, rec[7], doc.size());
  s.End();
  EXPECT_EQ(ArmedInterval(timer), 1);
  double atEnd = MsUntilCleared(timer);
  EXPECT_GE(atEnd, 0);
}

// A sequence frame goes to the entry's back buffer, converted, and is swapped in after what
// is left of its frame period since the last swap (at least 1 ms).
TEST_F(IntakeTest, SequenceFrameSwapDelay) {
  struct Case {
    const char* name;
    int play;
    float fps;
    int sinceSwapMs;
    long delay;  // what is left of the frame period when the frame ends, in ms
  };
  const std::vector<Case> cases = {
      {"10 fps, 30 ms after the swap", 1, 10.0f, 30, 70},
      {"10 fps, 150 ms after the swap", 1, 10.0f, 150, 1},
      {"not playing", 0, 10.0f, 0, 1},
      {"no pacing", 1, 0.0f, 0, 1},
  };
  const std::string frame = SceneDocument(10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    New();
    UseTimers();
    This->CurrentScene = 1;
    This->list[1].fps = c.fps;
    This->list[1].pending = 1;
    This->PlaySequence = c.play;
    Stream s(npp(), "http://h/frames/f0001.qel");
    s.Send(frame, {333});
    EXPECT_TRUE(std::string(This->list1[1].start, size_t(This->list1[1].size)) ==
                Converted(frame));
    EXPECT_EQ(This->list[0].start, nullptr);
    timeval before, after;
    gettimeofday(&before, nullptr);
    This->Transfer.SwapScenes.t = MsAgo(c.sinceSwapMs);
    s.End();
    gettimeofday(&after, nullptr);
    // The time that passed since the swap was dated counts too.
    long spent = long(GetTimeDiff(before, after) * 1000.0) + 1;
    EXPECT_EQ(This->list[1].pending, 0);
    EXPECT_EQ(This->URL, nullptr) << "a frame is not the document";
    EXPECT_EQ(This->DelayedRedrawTimer, 0u);
    ASSERT_NE(This->DelayedSwapScenesTimer, 0u);
    long armed = ArmedInterval(This->DelayedSwapScenesTimer);
    EXPECT_LE(armed, c.delay);
    EXPECT_GE(armed, std::max(1L, c.delay - spent));
    EXPECT_GE(MsUntilCleared(This->DelayedSwapScenesTimer), 0);
    NPP_Destroy(npp(), nullptr);
    This = nullptr;
  }
}

// The end of a streaming script runs only the parser and the session start: no pending flag,
// no swap timer, no image reader. Once the session's buffers exist, a further stream has
// nowhere to go and leaves them alone.
TEST_F(IntakeTest, ScriptEndRunsOnlyTheParser) {
  New("application/x-quelmars");
  UseTimers();
  This->list[0].pending = 1;
  {
    Stream s(npp(), "http://h/bad.qels", 0, "application/x-quelmars");
    s.Send(std::string("II*\0 no script here", 19), {4});
    testing::internal::CaptureStderr();
    s.End();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("Quelmar: Illegal MED-Type"));
    EXPECT_THAT(err, ::testing::Not(HasSubstr("TIFF"))) << "no image reader ran";
  }
  EXPECT_EQ(This->transferInProgress, 0);
  EXPECT_EQ(This->list[0].pending, 1);
  EXPECT_EQ(This->rgbImage.data, nullptr);
  EXPECT_EQ(This->DelayedRedrawTimer, 0u);
  EXPECT_EQ(This->DelayedSwapScenesTimer, 0u);

  Stream ok(npp(), "http://h/good.qels", 0, "application/x-quelmars");
  ok.Send("SCENES=1\nMED=TCP\nADR=rtsp://127.0.0.1/none\nSCENEEND\n", {10});
  testing::internal::CaptureStderr();  // the session cannot reach its server
  ok.End();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(This->SceneCount, 1);
  char* session = This->list1[0].start;
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(This->list[0].start, session);

  testing::internal::CaptureStderr();
  Stream late(npp(), "http://h/late.qel", 0, "application/x-quelmar");
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("Quelmar: http://h/late.qel ignored"));
  EXPECT_EQ(late.binding(), nullptr);
  EXPECT_EQ(late.Write(0, "data"), 4);
  EXPECT_EQ(This->list[0].start, session);
  EXPECT_GT(MapBlockCapacity(session), 0u);
}

// The log: a new stream with its slot number plus 1, and the end of a non-empty stream with
// its byte count and its slot code; an empty stream ends without entries.
TEST_F(IntakeTest, MeasurementEventsOfStreams) {
  New();
  TextureTable({nullptr, nullptr, "a.rgb", "b.rgb"});
  int from = This->measureSamples;
  const std::string doc = SceneDocument(3);
  Stream scene(npp(), "http://h/doc.qel");
  Stream tex(npp(), "http://h/a.rgb");
  Stream empty(npp(), "http://h/b.rgb");
  scene.Send(doc, {10});
  tex.Send(Noise(300), {100});
  scene.End();
  tex.End();
  empty.End();
  EXPECT_THAT(Measures(from),
              ElementsAre(Pair(int(MD_NEW), 1), Pair(int(MD_NEW), 4), Pair(int(MD_NEW), 5),
                          Pair(int(MD_DATA_READ), int(doc.size())), Pair(int(MD_DESTROY), 0),
                          Pair(int(MD_DATA_READ), 300), Pair(int(MD_DESTROY), 3)));
}

// What a browser delivers for a missing file is refused with the file's name on standard
// error; a very long name is cut.
TEST_F(IntakeTest, MissingFileIsRefused) {
  New();
  int from = This->measureSamples;
  for (const std::string& url : {std::string("http://h/t/wood.rgb"), "http://h/" + std::string(5000, 'x')}) {
    testing::internal::CaptureStderr();
    Stream s(npp(), url, 0, "text/html");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(s.opened(), NPERR_INVALID_URL);
    EXPECT_EQ(s.binding(), nullptr);
    if (url.size() < 100) EXPECT_EQ(err, "Quelmar: " + url + " not found.\n");
    else EXPECT_EQ(err, "Quelmar: " + url.substr(0, 1023) + "\n");
  }
  EXPECT_EQ(This->list[0].start, nullptr);
  EXPECT_EQ(This->measureSamples, from);
  NPStream raw{};
  EXPECT_EQ(NPP_NewStream(nullptr, const_cast<char*>("text/html"), &raw, 0, nullptr),
            NPERR_INVALID_INSTANCE_ERROR);
}

// Each stream is timed from its own start; a texture stream changes neither the document's
// URL nor its start time.
TEST_F(IntakeTest, EachStreamTimesItselfAndOnlyTheDocumentSetsTheUrl) {
  New();
  TextureTable({nullptr, nullptr, "wood.rgb"});
  Stream main(npp(), "http://h/doc.qel");
  main.Send(SceneDocument(5), {7});
  timeval start = This->Transfer.Start.t;
  EXPECT_STREQ(This->URL, "http://h/doc.qel");
  usleep(80000);
  timeval texBegin, texEnd;
  gettimeofday(&texBegin, nullptr);
  Stream tex(npp(), "http://h/t/wood.rgb");
  tex.Send(Noise(100), {100});
  EXPECT_STREQ(This->URL, "http://h/doc.qel");
  EXPECT_EQ(This->Transfer.Start.t.tv_sec, start.tv_sec);
  EXPECT_EQ(This->Transfer.Start.t.tv_usec, start.tv_usec);
  tex.End();
  gettimeofday(&texEnd, nullptr);
  // Within the texture stream's own life, which began 80 ms after the document's.
  EXPECT_LE(This->TransferTime, float(GetTimeDiff(texBegin, texEnd)) + 0.001f);
  main.End();
  EXPECT_GE(This->TransferTime, 0.08f) << "timed from the document's own start";
  EXPECT_EQ(This->transferInProgress, 0);
}
