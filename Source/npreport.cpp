// The report pages and the measurement file.
// Pages are built whole in growing strings (the extension list alone is longer than any
// fixed buffer) and then handed to the browser until it has taken all. Every text that comes
// from outside (document names, configuration texts, driver strings) goes through
// HtmlEscape; only our own constant formats are ever printf formats.
#include "npreport.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "npqel.h"
#include "nptexture.h"
#include "symqel.h"
#include "tools.h"

namespace {

// ---- Building text ----

const char* Enabled(int on) { return on ? "Enabled" : "Disabled"; }

// Length of the valid UTF-8 sequence at p (n bytes left) and its code point; 0 when none.
size_t Utf8Sequence(const unsigned char* p, size_t n, unsigned* cp) {
  unsigned c = p[0];
  // Lead bytes pick the length. C0 and C1 could only start overlong forms and get 0, as do
  // continuation bytes. The test for E0 and above also catches F5 to FF, which the next line turns
  // away.
  size_t len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
  if (c >= 0xF5 || len == 0 || len > n) return 0;
  // The shift leaves just the payload bits of the lead byte: five for two bytes, four for three,
  // three for four. For E2 82 AC, v starts as 2, becomes 0x82 after the second byte and 0x20AC
  // after the third.
  unsigned v = c & (0xFF >> (len + 1));
  for (size_t i = 1; i < len; i++) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    v = (v << 6) | (p[i] & 0x3F);
  }
  // Smallest code point that needs each length, indexed by len. E0 9F BF decodes to 0x7FF, below
  // 0x800, so it is refused as overlong. Surrogates and values above 0x10FFFF are no characters
  // either.
  static const unsigned kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (v < kMin[len] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  *cp = v;
  return len;
}

// ---- Handing a page to the browser ----

// Writes until the browser has taken everything or refuses; false when it refused.
bool WriteAll(NPP instance, NPStream* stream, const std::string& page) {
  size_t done = 0;
  while (done < page.size()) {
    // NPN_Write takes its length as an int32, so a longer page is offered in slices that fit.
    size_t left = std::min(page.size() - done, size_t(INT32_MAX));
    int32 n = NPN_Write(instance, stream, int32(left), const_cast<char*>(page.data() + done));
    // Zero counts as a refusal too; retrying on it could loop forever.
    if (n <= 0) return false;
    // Capped at what was offered, so done cannot pass page.size() and the unsigned subtraction
    // above cannot wrap.
    done += std::min(size_t(n), left);
  }
  return true;
}

// Opens a new text/html stream aimed at the browser window named by `window` and pushes the whole
// page through it. If the browser gives no stream, the page is dropped without a message.
void ShowPage(PluginInstance* This, const char* window, const std::string& page) {
  NPStream* stream = nullptr;
  if (NPN_NewStream(This->instance, const_cast<char*>("text/html"), window, &stream) !=
          NPERR_NO_ERROR ||
      !stream)
    return;
  bool ok = WriteAll(This->instance, stream, page);
  // The stream is ended on failure as well, since a successful NPN_NewStream must be matched by a
  // destroy; the reason code tells the browser whether the page is complete.
  NPN_DestroyStream(This->instance, stream, ok ? NPRES_DONE : NPRES_NETWORK_ERR);
}

// ---- Configuration page ----

// Pieces passed as %s arguments: their percent signs are text.
constexpr const char* kRow = "<tr><td width=\"50%\">";
// Holds a bare percent sign, so it is appended with += or passed for a %s. Used as a format itself
// it would need the sign doubled, as the literal table tags in the formats below have.
constexpr const char* kTable = "<table width=100% border=1 cellpadding=3>\n";
constexpr const char* kNotSupported = ",<br><em>but not supported in this version!</em>";
// Indexed by the first subscript of Primitives.FaceSet; the empty entries keep the other names at
// their own numbers.
constexpr const char* kTopologyName[8] = {"",      "Polygon",    "Triangles", "Triangle Strip",
                                          "Quads", "Quad Strip", "",          ""};

std::string Esc(const char* s) { return HtmlEscape(s); }
// A fixed-size text field of a record: never read past its end.
template <size_t N>
std::string Esc(const char (&field)[N]) {
  return HtmlEscape(field, N);
}

// The renderer summary is our own text with line breaks around the driver's strings: those
// are escaped, the breaks stay breaks.
std::string EscKeepBreaks(const char* s) {
  // Everything is escaped first and only the exact escaped form of a line break is turned back, so
  // no other tag gets through. Text that already spelled out the escaped form has had its
  // ampersands escaped and no longer matches.
  std::string e = HtmlEscape(s);
  std::string o;
  for (size_t at = 0;;) {
    size_t br = e.find("&lt;br&gt;", at);
    o.append(e, at, br == std::string::npos ? std::string::npos : br - at);
    if (br == std::string::npos) return o;
    o += "<br>";
    // Ten is the length of the escaped line break: four characters for each bracket and two for
    // its name.
    at = br + 10;
  }
}

// Opens the html and body elements, which QelConfigPage closes after the last summary.
void ConfigHead(std::string& o, PluginInstance* This) {
  const QelGlobalRecord& G = qelGlobal;
  StringAppendf(o, "<html><head><title>QEL Configuration</title></head>\n");
  StringAppendf(o, "<body bgcolor=\"#ffffff\">");
  StringAppendf(o, "<h1>QEL Configuration</h1>\n");
  // The product and version macros are pasted into the format at compile time, so they must be
  // string literals without a bare percent sign. The credit line goes in as an argument and has no
  // such limit.
  StringAppendf(o, "<dl><dt>Your QEL plugin version: <dd>" QEL_PRODUCT " " QEL_VERSION
         " for linux/OpenGL, 16.10.2008, %s<p>\n",
      QEL_CREDIT_LINE);
  StringAppendf(o, "<dt>Your OpenGL renderer: <dd>%s<p>\n", EscKeepBreaks(This->OpenglRenderer).c_str());
  StringAppendf(o, "<dt>Your OpenGL extensions: <dd>%s<p>\n", Esc(This->OpenglExtensions.text).c_str());
  StringAppendf(o, "<dt>Your active configuration file: <dd><a target=\"_blank\" href=\"");
  // Appended directly because the URL contains percent signs: a blank in the path arrives here as
  // %20, which a format would take for a conversion.
  o += HtmlEscape(FileUrl(G.fname).c_str());
  StringAppendf(o, "\">%s</a><p></dl>\n", Esc(G.fname).c_str());
}

void StereoRow(std::string& o) {
  const QelGlobalRecord& G = qelGlobal;
  StringAppendf(o, "<tr><td width=\"50%%\">Stereo viewing </td><td> %s mode,<br> %s used for embedded windows\n",
      G.stereoOldStyle ? "Old-style" : "Quad-buffer", G.stereoEmbed ? "" : "not");
  // Pipes and walls are listed only for several pipes or a dual head; with a single pipe, walls
  // that were given stay out of the page.
  if (G.pipeCount > 1 || G.dualHead) {
    StringAppendf(o, "%s", G.dualHead ? "<br>Dual head graphics:\n" : "<br>Multiple graphics pipes:\n");
    // Keeps the loop inside pipeNames whatever pipeCount holds. A null name prints as empty
    // quotes, because HtmlEscape returns an empty text for null.
    int pipes = std::clamp(G.pipeCount, 0, QEL_MAX_PIPE_NAMES);
    for (int i = 0; i < pipes; i++) StringAppendf(o, " \"%s\"\n", Esc(G.pipeNames[i]).c_str());
    for (int i = 0; i < QEL_MAX_WALLS; i++) {
      const qelWallCoord& w = G.wall[i];
      if (!w.set) continue;
      StringAppendf(o, "<br>Wall %d: bottom_left (%g %g %g) bottom_right (%g %g %g) top_left (%g %g %g)\n",
          i, w.bottom_left[0], w.bottom_left[1], w.bottom_left[2], w.bottom_right[0],
          w.bottom_right[1], w.bottom_right[2], w.top_left[0], w.top_left[1], w.top_left[2]);
    }
  }
  if (G.stereoOldStyle)
    StringAppendf(o, "<br>Old-style stereo on: \"%s\"<br>Old-style stereo off: \"%s\"\n",
        Esc(G.setmonStereo).c_str(), Esc(G.setmonDefault).c_str());
  StringAppendf(o, "</td></tr>");
}

// Must be the last row: it closes the table that SettingsTable opened. It shows entry 0 of the
// object, camera and focal records, and the animation quaternion is the object's `last` value.
void NavigationRow(std::string& o, PluginInstance* This) {
  const float* q = This->Rotation.Object[0].quat.current;
  const float* a = This->Rotation.Object[0].quat.last;
  const float* c = This->Rotation.Camera[0].quat.current;
  const float* f = This->Rotation.Focal[0].quat.current;
  const TranslationRecord& t = This->Translation.Object[0];
  StringAppendf(o, "%sNavigation</td><td>", kRow);
  StringAppendf(o, "quatobject: %g %g %g %g<br>\n", q[0], q[1], q[2], q[3]);
  StringAppendf(o, "quatanimate: %g %g %g %g<br>\n", a[0], a[1], a[2], a[3]);
  StringAppendf(o, "quatcamera: %g %g %g %g<br>\n", c[0], c[1], c[2], c[3]);
  StringAppendf(o, "quatfocal: %g %g %g %g<br>\n", f[0], f[1], f[2], f[3]);
  StringAppendf(o, "translation: %g %g %g<br>\n", t.x, t.y, t.z);
  StringAppendf(o, "scale: %g\n", This->Scale.Object[0].value);
  StringAppendf(o, "</td></tr></table>\n");
}

// Mixes two sources: most rows show the process-wide qelGlobal, while rendering optimization,
// display list, socket buffer size and navigation come from this instance and can differ between
// instances.
void SettingsTable(std::string& o, PluginInstance* This) {
  const QelGlobalRecord& G = qelGlobal;
  static const char* const kTracking[] = {"None", "Logitech", "Fastrak"};
  // The index is checked before use, so a value outside 0 to 2 prints question marks instead of
  // reading past the table.
  const char* tracking = G.headTracking >= 0 && G.headTracking <= 2 ? kTracking[G.headTracking]
                                                                      : "???";
  o += kTable;
  StringAppendf(o, "%sScreen size </td><td> %g cm (width) x %g cm (height)</td></tr>\n", kRow, G.projWidth,
      G.projHeight);
  StringAppendf(o, "%sView distance, View shift, Eye distance</td><td> %g cm, %g cm, %g cm</td></tr>\n",
      kRow, G.viewDist, G.viewShift, G.eyeDist);
  StringAppendf(o, "%sLive connect </td><td> %s</td></tr>\n", kRow, Enabled(G.liveConnect));
  StringAppendf(o, "%sQuadric resolution </td><td> High quality: %d<br>Low quality: %d</td></tr>\n", kRow,
      G.quadricResolution.HQ, G.quadricResolution.LQ);
  StringAppendf(o, "%sTexture modulation </td><td>%s</td></tr>\n", kRow, TextureModeName(G.textureMode));
  StringAppendf(o, "%sProgressive rendering </td><td> %s</td></tr>\n", kRow,
      G.progressiveForeground ? "Foreground" : "Background");
  StringAppendf(o, "%sDefault background colour </td><td>%s</td></tr>\n", kRow,
      Esc(G.backgroundColor).c_str());
  StringAppendf(o, "%sOptimized rendering routines </td><td> %s</td></tr>\n", kRow,
      Enabled(This->RenderingOptimization));
  // This row and the texture object row read the fields without the "use" prefix, which are
  // separate from the use... settings next to them in the record.
  StringAppendf(o, "%sOpenGL 1.1 vertex array </td><td> %s</td></tr>\n", kRow,
      Enabled(G.OpenglVertexArray));
  StringAppendf(o, "%sVertex array extension </td><td> %s</td></tr>\n", kRow, Enabled(G.ExtVertexArray));
  StringAppendf(o, "%sDisplay list </td><td> %s</td></tr>\n", kRow, Enabled(This->DisplayList));
  StringAppendf(o, "%sOpenGL 1.1 texture object </td><td> %s</td></tr>\n", kRow,
      Enabled(G.OpenglTextureObject));
  StringAppendf(o, "%sTexture object extension </td><td> %s</td></tr>\n", kRow,
      Enabled(G.ExtTextureObject));
  StereoRow(o);
  StringAppendf(o, "%sCMS (<em>not supported in this version</em>)</td><td>%s</td></tr>\n", kRow,
      Enabled(G.useCMS));
  StringAppendf(o, "%sVideo texturing</td><td>%s,<br>Video device: %d%s</td></tr>\n", kRow,
      Enabled(G.useVl), G.vlDevice, kNotSupported);
  StringAppendf(o, "%sHead tracking</td><td> %s</td></tr>\n", kRow, tracking);
  StringAppendf(o, "%sLogitech tracking device</td><td> %s%s</td></tr>\n", kRow, Esc(G.logiDevice).c_str(),
      kNotSupported);
  StringAppendf(o, "%sFastrak tracking device </td><td> %s%s</td></tr>\n", kRow,
      Esc(G.fastrakDevice).c_str(), kNotSupported);
  StringAppendf(o,
      "%sCSCW - Computer supported cooperative work</td><td> Destination: %s:%d<br>Local port: "
      "%d</td></tr>\n",
      kRow, Esc(G.RemoteDestinationHost[0]).c_str(), G.RemoteDestinationPort[0], G.RemoteOwnPort);
  StringAppendf(o, "%sStreaming socket buffer size</td><td>%d bytes %s</td></tr>\n", kRow,
      This->SocketBufferSize, This->SocketBufferSize == 0 ? " (default)" : "");
  StringAppendf(o, "%sMonitor ICC profile</td><td>%s</td></tr>\n", kRow, Esc(G.monitorProfile).c_str());
  NavigationRow(o, This);
}

// The nested table of the FaceSet row: one line per topology and bindings pair in use.
void FaceSetTable(std::string& o, const WNDPROP* w) {
  StringAppendf(o, "<table width=100%% border=1 cellpadding=3><tr><th width=20%%>Topology</th><th "
         "width=20%%>Bindings</th><th width=20%%>Count</th><th width=20%%>Size (bytes)</th><th "
         "width=20%%>Primitives</th></tr>\n");
  for (int t = 0; t < 8; t++) {
    // The number of lines has to be known before the first row is written, since the topology cell
    // spans all of them. A topology without counts writes no row.
    int lines = 0;
    for (int b = 0; b < 256; b++) lines += w->Primitives.FaceSet[t][b].count != 0;
    bool first = true;
    for (int b = 0; b < 256; b++) {
      const PrimitiveCount& c = w->Primitives.FaceSet[t][b];
      if (!c.count) continue;
      StringAppendf(o, "<tr>");
      if (first) StringAppendf(o, "<td rowspan=%d>%s</td>", lines, kTopologyName[t]);
      first = false;
      // The binding index b packs four two-bit fields, with n in the lowest bits, then m, t and e.
      // For b = 27 the cell reads n:3 m:2 t:1 e:0.
      StringAppendf(o, "<td>n:%d m:%d t:%d e:%d</td><td>%d</td><td>%d</td><td>%d</td></tr>", b & 3,
          (b >> 2) & 3, (b >> 4) & 3, (b >> 6) & 3, c.count, c.size, c.rendered);
    }
  }
  StringAppendf(o, "</table>\n");
}

void ObjectSummary(std::string& o, PluginInstance* This, const WNDPROP* w) {
  // Summed in a long long so that many large scenes do not overflow an int. The scene count is
  // clamped to the size QEL_SCENES before it is used as a bound.
  long long bytes = 0;
  for (int i = 0; i < std::clamp(This->SceneCount, 0, QEL_SCENES); i++) bytes += This->list[i].size;
  StringAppendf(o, "<h3>Object summary (%lld bytes, %d primitives)</h3>\n", bytes, w->Primitives.sum);
  o += kTable;
  StringAppendf(o, "<tr><th width=\"20%%\">Record type</th><th width=\"10%%\">Count</th><th "
         "width=\"10%%\">Size (bytes)</th><th width=\"60%%\">Primitives</th></tr>\n");
  for (unsigned r = 0; r < 25; r++) {
    const PrimitiveCount& c = w->Primitives.Records[r];
    const char* name = RecordTypeName(r);
    StringAppendf(o, "<tr><td>%s</td><td>%d</td><td>%d</td>", name ? name : "", c.count, c.size);
    // Record 5 is the FaceSet row. Its last cell stays open after the primitive count so that the
    // nested table can go inside it, and only when there is something to list.
    if (r != 5) {
      StringAppendf(o, "<td>%d</td></tr>\n", c.rendered);
      continue;
    }
    StringAppendf(o, "<td>%d<br>", c.rendered);
    if (c.count) FaceSetTable(o, w);
    StringAppendf(o, "</td></tr>\n");
  }
  StringAppendf(o, "</table>\n");
}

void CameraSummary(std::string& o, PluginInstance* This) {
  int last = std::clamp(This->MaxCamera, 0, QEL_MAX_CAMERAS);
  StringAppendf(o, "<h3>Camera summary (%d cameras, current camera: %d)</h3>\n", This->MaxCamera,
      This->Camera);
  o += kTable;
  StringAppendf(o, "<tr><th width=\"20%%\">Name</th><th width=\"5%%\">Perspective</th><th "
         "width=\"30%%\">Position</th><th width=\"40%%\">Orientation</th><th "
         "width=\"10%%\">focalDistance</th><th width=\"10%%\">Height</th></tr>\n");
  static const float kZero[4] = {0, 0, 0, 0};
  // The bound is inclusive, so entry `last` is visited too. Entries without a name are skipped but
  // still use up their number, so the printed i + 1 identifies the slot and can have gaps.
  for (int i = 0; i <= last; i++) {
    const CameraEntry& c = This->Cameras[i];
    if (!c.name) continue;
    // The camera's values are reached through pointers that may be null; a missing position or
    // orientation shows as zeros, a missing perspective as "no", a missing distance or height as
    // 0.
    const float* pos = c.Position ? c.Position : kZero;
    const float* ori = c.Orient ? c.Orient : kZero;
    std::string name = c.name[0] ? HtmlEscape(c.name) : "&nbsp;";
    StringAppendf(o, "<tr><td>%d. %s</td><td>%s</td><td>%g %g %g</td><td>%g %g %g %g</td><td>%g</td><td>%g</td>\n",
        i + 1, name.c_str(), c.perspective && *c.perspective ? "yes" : "no", pos[0], pos[1],
        pos[2], ori[0], ori[1], ori[2], ori[3], c.focalDistance ? *c.focalDistance : 0.0,
        c.height ? *c.height : 0.0);
  }
  StringAppendf(o, "</table>\n");
}

// Leaves its table open; TimeSensorSummary begins by closing it, so the two must be called one
// after the other.
void TextureSummary(std::string& o, PluginInstance* This) {
  StringAppendf(o, "<h3>Texture summary (%d texture images)</h3>\n", This->textureCount);
  o += kTable;
  StringAppendf(o, "<tr><th width=\"20%%\">Name</th><th width=\"10%%\">Type</th><th width=\"10%%\">Size "
         "(bytes)</th></tr>\n");
  static const char* const kComponents[] = {"???", "Grayscale", "???", "RGB", "RGBA"};
  // The rows run up to TextureEntryCount, while the heading prints textureCount, so the two
  // numbers need not agree.
  int count = TextureEntryCount(This);
  for (int i = 0; i < count; i++) {
    const TextureMap& t = This->textureMaps[i];
    std::string type;
    if (!t.loaded[0])
      type = "&nbsp";
    else if (t.type[0])
      type = Esc(t.type);
    else
      StringAppendf(type, "%dx%d %s", t.width, t.height,
          kComponents[t.components >= 0 && t.components <= 4 ? t.components : 0]);
    StringAppendf(o, "<tr><td>%s</td><td>%s</td><td>%d</td>", Esc(t.name).c_str(), type.c_str(), t.size);
  }
}

// Closes the texture table first and leaves its own open for QelConfigPage to close.
void TimeSensorSummary(std::string& o, PluginInstance* This) {
  StringAppendf(o, "</table><h3>TimeSensor summary (%d time sensors)</h3>\n", This->MaxTimeSensor);
  o += kTable;
  StringAppendf(o, "<tr><th width=\"10%%\">Nr</th><th width=\"10%%\">cycle interval</th><th "
         "width=\"20%%\">loop</th><th width=\"20%%\">forwards</th></tr>\n");
  int count = std::clamp(This->MaxTimeSensor, 0, QEL_MAX_TIMESENSORS);
  for (int i = 0; i < count; i++) {
    const TimeSensorEntry& s = This->TimeSensor[i];
    // Only registered sensors point at their record's direction word.
    std::string forwards = s.forwards ? std::to_string(*s.forwards) : "-";
    StringAppendf(o, "<tr><td>%d</td><td>%g</td><td>%s</td><td>%s</td>\n", i + 1, s.cycleInterval,
        s.loop ? "yes" : "no", forwards.c_str());
  }
}

// ---- Measurement page ----

struct Span {
  // A time difference kept so that usec is always from 0 to 999999 and only sec carries the sign.
  // Half a second backwards is sec -1 and usec 500000, which Seconds turns into -0.5.
  long long sec;
  long usec;
};

Span Minus(const struct timeval& a, const struct timeval& b) {
  Span s{(long long)a.tv_sec - (long long)b.tv_sec, long(a.tv_usec) - long(b.tv_usec)};
  // One borrow is enough because both usec parts are below a million. 10.2 s minus 8.7 s gives 2
  // and -500000, then 1 and 500000, that is 1.5 s.
  if (s.usec < 0) {
    s.sec--;
    s.usec += 1000000;
  }
  return s;
}

Span Minus(Span a, Span b) {
  Span s{a.sec - b.sec, a.usec - b.usec};
  if (s.usec < 0) {
    s.sec--;
    s.usec += 1000000;
  }
  return s;
}

double Seconds(Span s) { return double(s.sec) + double(s.usec) * 1e-6; }

// Stream start times are kept for slot codes 0 to 100 (texture slot 99 has code 100).
constexpr int kStreamSlots = 101;

// The running values of the measurement table.
struct MeasureRun {
  // Size from the latest redraw or data-read sample, not a running total; the rates in RemarksCell
  // use it.
  long long bytes = 0;
  // Result of the latest polygon sample, set back to 0 by a polygon reset.
  long long polygons = 0;
  Span previous{0, 0};
  // Time of the latest sample of each event, valid only where `seen` is set. A time of zero is a
  // real value, the first sample's, so it cannot stand for "none".
  Span latest[MD_LAST]{};
  bool seen[MD_LAST]{};
  int counted[MD_LAST]{};
  // Indexed by stream slot code, with streamSeen telling which entries were set; a new stream in
  // the same slot overwrites the start time.
  Span streamStart[kStreamSlots]{};
  bool streamSeen[kStreamSlots]{};
};

// Finishes the event cell and writes the property cell. It also records byte counts, polygon
// counts and stream starts in `run`, so it has to be called before RemarksCell for the same
// sample. An event of -1 falls to the default case.
void PropertyCell(std::string& o, MeasureRun& run, int e, int p, Span T) {
  switch (e) {
    case MD_NEW:
      // For a new event, 0 means the plugin itself and any other value is the stream slot plus
      // one. A destroy event carries the slot directly, so new with 4 and destroy with 3 belong to
      // the same stream.
      if (p == 0) {
        StringAppendf(o, "Plugin<td>&nbsp;");
      } else {
        StringAppendf(o, "Stream<td>%d", p - 1);
        if (p - 1 >= 0 && p - 1 < kStreamSlots) {
          run.streamStart[p - 1] = T;
          run.streamSeen[p - 1] = true;
        }
      }
      break;
    case MD_DESTROY: StringAppendf(o, "Stream<td>%d", p); break;
    case MD_REDRAW:
      StringAppendf(o, "<td bgcolor=#ffa0a0>%d bytes", p);
      run.bytes = p;
      break;
    case MD_DATA_READ:
      StringAppendf(o, "<td bgcolor=#a0a0ff>%d bytes", p);
      run.bytes = p;
      break;
    case MD_RENDERING_OPTIMIZATION:
    case MD_VERTEXARRAY_OPENGL:
    case MD_VERTEXARRAY_EXT:
    case MD_TEXTUREOBJECT_OPENGL:
    case MD_TEXTUREOBJECT_EXT: StringAppendf(o, "<td>%s", p ? "Yes" : "No"); break;
    case MD_DISPLAYLIST:
      StringAppendf(o, "<td>%s", p == 0 ? "No" : p == 1 ? "Compile" : "Compile and Execute");
      break;
    case MD_PAINT_INIT:
    case MD_PAINT_START:
    case MD_PAINT_END:
    case MD_PAINT_SWAPPED:
      if (p <= 1)
        StringAppendf(o, "<td>%d. eye", p + 1);
      else
        StringAppendf(o, "<td>Display list");
      break;
    case MD_POLYGONS:
      // Stores the sample minus the value held before. After a reset, samples of 1000 and then
      // 1500 show 1000 and then 500 polygons.
      run.polygons = (long long)p - run.polygons;
      StringAppendf(o, "<td>%lld polygons", run.polygons);
      break;
    case MD_DATA_INPUT:
      StringAppendf(o, "<td>%s", p == 0 ? "Initialization" : p == 1 ? "Frame Start" : "Exit");
      break;
    case MD_NEWFRAME: StringAppendf(o, "<td>%d. frame", p); break;
    default: StringAppendf(o, "<td>&nbsp;"); break;
  }
}

void RemarksCell(std::string& o, MeasureRun& run, int e, int p, Span T) {
  // Both events are measured from the latest paint start. For a start that is the one before it,
  // because MeasureRows updates `latest` only afterwards, so the figure is the time from frame to
  // frame. The very first start has nothing to compare with and gets a blank cell.
  if ((e == MD_PAINT_START || e == MD_PAINT_END) && run.seen[MD_PAINT_START]) {
    Span d = Minus(T, run.latest[MD_PAINT_START]);
    double s = Seconds(d);
    StringAppendf(o, "<td>%lld.%06ld s since PaintStart\n", d.sec, d.usec);
    // Two samples can carry the same time, and the clock may step back; no rate is printed then,
    // which also avoids dividing by zero. For a paint end 0.05 s after its start with 100000
    // polygons and 250000 bytes, the lines read 20 frames/s, 2000000 polygons/s and 40 Mbit/s.
    if (s > 0) {
      StringAppendf(o, "<br>%.3f frames/s\n", 1 / s);
      if (e == MD_PAINT_END) {
        StringAppendf(o, "<br>%.1f polygons/s\n", double(run.polygons) / s);
        StringAppendf(o, "<br>%.3f Mbit/s rendering rate\n", double(run.bytes) * 8e-6 / s);
      }
    }
  } else if (e == MD_PAINT_SWAPPED && run.seen[MD_PAINT_SWAPPED]) {
    Span d = Minus(T, run.latest[MD_PAINT_SWAPPED]);
    StringAppendf(o, "<td>%lld.%06ld s since PaintSwap\n", d.sec, d.usec);
    if (Seconds(d) > 0) StringAppendf(o, "<br>%.3f frames/s\n", 1 / Seconds(d));
  } else if (e == MD_DESTROY && p >= 0 && p < kStreamSlots && run.streamSeen[p] &&
             Seconds(Minus(T, run.streamStart[p])) > 0) {
    // With 1000000 bytes and a stream that lasted 2 s this gives 4 Mbit/s. A stream whose start
    // was not logged, or that took no measurable time, falls to the blank cell below.
    StringAppendf(o, "<td>%.3f Mbit/s transfer rate\n",
        double(run.bytes) * 8e-6 / Seconds(Minus(T, run.streamStart[p])));
  } else {
    StringAppendf(o, "<td>&nbsp;\n");
    // A reset matches none of the branches above, so it always arrives here.
    if (e == MD_POLYGON_RESET) run.polygons = 0;
  }
}

// Writes one row per sample and closes the table that QelMeasurePage opened. Entry 0 is read
// before the loop, so the caller must pass at least one sample.
void MeasureRows(std::string& o, const PluginInstance* This, int samples) {
  MeasureRun run;
  const struct timeval first = This->measureList[0].t;
  for (int k = 0; k < samples; k++) {
    const MeasureData& m = This->measureList[k];
    int e = m.event >= 0 && m.event < MD_LAST ? m.event : -1;  // outside: no name, no count
    Span T = Minus(m.t, first);
    Span diff = k ? Minus(T, run.previous) : Span{0, 0};
    if (e >= 0) run.counted[e]++;
    StringAppendf(o, "  <tr><td align=right>%lld.%06ld<td align=right>%lld.%06ld", T.sec, T.usec, diff.sec,
        diff.usec);
    StringAppendf(o, "<td>%s ", MeasureEventName(m.event));
    PropertyCell(o, run, e, m.prop, T);
    RemarksCell(o, run, e, m.prop, T);
    // Done after both cells are written, so that the remarks compare this sample with the earlier
    // one and not with itself.
    if (e >= 0) {
      run.latest[e] = T;
      run.seen[e] = true;
    }
    run.previous = T;
  }
  StringAppendf(o, "</table>\n");
  StringAppendf(o, "<p>NewFrame: %d, Redraw: %d.\n", run.counted[MD_NEWFRAME], run.counted[MD_REDRAW]);
}

// Entries in use, within the log.
int Samples(const PluginInstance* This) {
  // measureSamples is not trusted as an array bound; a negative count becomes 0 and one past the
  // log becomes MD_MAX_SAMPLES.
  return std::clamp(This->measureSamples, 0, MD_MAX_SAMPLES);
}

}  // namespace

// ---- Texts ----

std::string HtmlEscape(const char* text, size_t maxBytes) {
  std::string o;
  if (!text) return o;
  // Stops at the terminator or at maxBytes, whichever comes first, so a full field without a
  // terminator can be passed with its size.
  size_t n = strnlen(text, maxBytes);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  for (size_t i = 0; i < n;) {
    unsigned c = p[i];
    unsigned cp = 0;
    size_t len = 0;
    // Both kinds of quote are replaced too, so the result also fits inside an attribute value.
    // Control characters other than tab and newline, and DEL, become the replacement character.
    if (c == '<') o += "&lt;";
    else if (c == '>') o += "&gt;";
    else if (c == '&') o += "&amp;";
    else if (c == '"') o += "&quot;";
    else if (c == '\'') o += "&#39;";
    else if (c == '\t' || c == '\n' || (c >= 0x20 && c < 0x7F)) o += char(c);
    else if (c < 0x80) o += "&#xFFFD;";
    else if ((len = Utf8Sequence(p + i, n - i, &cp)) > 0) {
      // Characters beyond ASCII are written as numeric references, so the page does not depend on
      // the character set the browser assumes. C3 A9 becomes a reference to E9, and all its bytes
      // are skipped at once.
      StringAppendf(o, "&#x%X;", cp);
      i += len;
      continue;
    } else {
      // Only this one byte is used up, so decoding resumes at the next byte and a valid sequence
      // after a stray byte is still recognised. A lone E9 gives the same reference as C3 A9.
      StringAppendf(o, "&#x%X;", c);  // the byte read as Latin-1
    }
    i++;
  }
  return o;
}

std::string FileUrl(const char* path) {
  std::string abs;
  // A relative path is put behind the working directory, since a file URL needs an absolute one.
  // If getcwd fails the path is used as it stands; a null path gives just the scheme.
  if (path && path[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) abs = std::string(cwd) + "/";
  }
  if (path) abs += path;
  std::string o = "file://";
  // Read as unsigned char so that a byte above 7F prints as two hex digits and not as a
  // sign-extended int. Slashes are kept as separators; "a b" becomes "a%20b".
  for (unsigned char c : abs) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
        strchr("-._~/", c))
      o += char(c);
    else
      StringAppendf(o, "%%%02X", c);
  }
  return o;
}

const char* TextureModeName(int mode) {
  static const char* const kNames[] = {"Modulate", "Decal", "Replace", "Diffuse"};
  return mode >= 0 && mode <= 3 ? kNames[mode] : "???";
}

// Builds the page in a fixed order, because some tables are opened by one step and closed by a
// later one. Without a window record or its instance the result is empty.
std::string QelConfigPage(WNDPROP* WndProp) {
  std::string o;
  if (!WndProp || !WndProp->This) return o;
  PluginInstance* This = WndProp->This;
  ConfigHead(o, This);
  SettingsTable(o, This);
  ObjectSummary(o, This, WndProp);
  CameraSummary(o, This);
  TextureSummary(o, This);
  TimeSensorSummary(o, This);
  StringAppendf(o, "</table><hr><em>%s</body></html>\n", QEL_CREDIT_LINE);
  return o;
}

std::string QelMeasurePage(const PluginInstance* This) {
  std::string o;
  if (!This) return o;
  StringAppendf(o, "<html><head><title>QEL Measurement</title></head>\n");
  StringAppendf(o, "<body bgcolor=\"#ffffff\">");
  StringAppendf(o, "<h1>QEL Measurement</h1>\n");
  int samples = Samples(This);
  // An empty log still yields a complete page, with the heading and the credit line only.
  if (samples > 0) {
    time_t start = This->measureList[0].t.tv_sec;
    struct tm tm;
    // ctime_r needs room for at least 26 characters. If either conversion fails, only the start
    // line is left out and the table still follows.
    char when[64] = "";
    if (localtime_r(&start, &tm) && ctime_r(&start, when)) {
      StringAppendf(o, "Start: %02d.%02d.%04d %02d:%02d:%02d (%s)\n<p>\n", tm.tm_mday, tm.tm_mon + 1,
          tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec, when);
    }
    StringAppendf(o, "%d samples:<p>\n%s<tr><th>Time [s]<th>Diff. [s]<th>Event<th>Property<th>Remarks\n",
        samples, kTable);
    MeasureRows(o, This, samples);
  }
  StringAppendf(o, "<hr><em>%s\n", QEL_CREDIT_LINE);
  StringAppendf(o, "</body></html>\n");
  return o;
}

// Plain text form of the log: the first line holds two zeros and the absolute start time, and each
// further line the microseconds since then, the event number and its property. The result is empty
// for a null instance or an empty log, which SaveQelMeasure relies on.
std::string QelMeasureText(const PluginInstance* This) {
  std::string o;
  int samples = This ? Samples(This) : 0;
  if (samples == 0) return o;
  const struct timeval first = This->measureList[0].t;
  StringAppendf(o, "0 0 %lld %ld\n", (long long)first.tv_sec, long(first.tv_usec));
  for (int k = 0; k < samples; k++) {
    const MeasureData& m = This->measureList[k];
    // Widened before multiplying, so long runs do not overflow. From 100.9 s to 101.1 s this is
    // 1000000 + 100000 - 900000 = 200000.
    long long us = ((long long)m.t.tv_sec - (long long)first.tv_sec) * 1000000 +
                   (long long)m.t.tv_usec - (long long)first.tv_usec;
    StringAppendf(o, "%lld %d %d\n", us, m.event, m.prop);
  }
  return o;
}

// ---- Pages and file ----

void ShowQelConfig(WNDPROP* WndProp) {
  if (!WndProp || !WndProp->This) return;
  ShowPage(WndProp->This, "qel_configuration", QelConfigPage(WndProp));
}

void ShowQelMeasure(PluginInstance* This) {
  if (!This) return;
  ShowPage(This, "qel_measurement", QelMeasurePage(This));
}

void SaveQelMeasure(PluginInstance* This, const char* fname) {
  if (!fname || !*fname) return;
  // The text is made before the file is opened, so an empty log neither creates a file nor wipes
  // an existing one.
  std::string text = QelMeasureText(This);
  if (text.empty()) return;
  // Never through a planted link, never into anything but a regular file (a FIFO would
  // block the browser: O_NONBLOCK), and the old contents go only once that is known.
  int fd = open(fname, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return;
  struct stat st;
  // The checks use the open descriptor, so they apply to the very file that will be written. The
  // order counts: ftruncate runs only once the file is known to be regular.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ftruncate(fd, 0) != 0) {
    close(fd);
    return;
  }
  size_t done = 0;
  while (done < text.size()) {
    // write may take less than it was given, so the loop continues from `done`. On an error the
    // file keeps what was written so far, and the caller gets no sign of it.
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  close(fd);
}
