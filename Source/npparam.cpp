// The embedding tag's parameters: one table of keywords, each with the rule that reads its
// value and the fields it sets. The values come from any web page, so every value that
// later indexes or sizes something is checked here against its table or range.
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <span>
#include <string>

#include "npqel.h"
#include "qeltemplate.h"
#include "tools.h"

namespace {

// How a keyword reads its value. "No value" is a name without value (a null value);
// "empty" is a value of no characters.
enum class Rule : unsigned char {
  Int,            // needs a value; an empty or malformed one reads as 0
  IntNonEmpty,    // needs a non-empty value
  IntOr,          // without a value: v; otherwise as Int
  FlagEmpty1,     // without a value or with an empty one: 1; otherwise as Int
  Float,          // needs a value; an empty or malformed one reads as 0
  FloatNonEmpty,  // needs a non-empty value
  Size,           // a float truncated to an int; a negative one changes nothing
  Set,            // v, whatever the value
  Text,           // needs a value, which the keyword's own code reads
};

struct Value {
  const char* text;
  int i;
  float f;
};

struct Keyword {
  const char* name;
  Rule rule;
  int v;
  void (*apply)(PluginInstance*, const Value&);
};

struct Word {
  const char* word;
  int value;
};

// Limits of values that size or index something.
constexpr int kMaxPort = 65535;
constexpr int kMaxAntiAliasingSamples = 64;
// List values are read as far as a working buffer of this size holds (its last byte the
// NUL); a longer value is cut there.
constexpr size_t kListBuffer = 1024;

// atoi and atof as the rules use them: a malformed number reads as 0; one that does not
// fit (outside int, not finite) changes nothing.
bool IntValue(const char* s, int* v) {
  int x = 0;
  if (ScanInt(&s, &x) < 0) return false;
  *v = x;
  return true;
}

bool FloatValue(const char* s, float* v) {
  float x = 0.0f;
  if (ScanFloat(&s, &x) < 0) return false;
  *v = x;
  return true;
}

// Reads the value as the keyword's rule says; false when the keyword changes nothing.
bool ReadValue(const Keyword& k, const char* text, Value* a) {
  a->text = text;
  bool none = text == nullptr;
  bool empty = none || !*text;
  switch (k.rule) {
    case Rule::Int:
      return !none && IntValue(text, &a->i);
    case Rule::IntNonEmpty:
      return !empty && IntValue(text, &a->i);
    case Rule::IntOr:
      if (none) a->i = k.v;
      return none || IntValue(text, &a->i);
    case Rule::FlagEmpty1:
      if (empty) a->i = 1;
      return empty || IntValue(text, &a->i);
    case Rule::Float:
      return !none && FloatValue(text, &a->f);
    case Rule::FloatNonEmpty:
      return !empty && FloatValue(text, &a->f);
    case Rule::Size: {
      float f = 0.0f;
      if (none || !FloatValue(text, &f) || !(f >= 0.0f && f < 2147483648.0f)) return false;
      a->i = int(f);
      return true;
    }
    case Rule::Set:
      a->i = k.v;
      return true;
    case Rule::Text:
      return !none;
  }
  return false;
}

bool Lookup(std::span<const Word> words, const char* text, int* value) {
  for (const Word& w : words) {
    if (strcasecmp(w.word, text) == 0) {
      *value = w.value;
      return true;
    }
  }
  return false;
}

// Up to n blank-separated floats into v; the elements without a number keep theirs.
void ReadFloats(const char* s, float* v, int n) {
  for (int i = 0; i < n; i++)
    if (ScanFloat(&s, &v[i]) <= 0) return;
}

// Sets a pose from up to four quaternion numbers (trackball order x, y, z, w), rebuilds
// its matrix and makes it the saved home pose.
void SetPose(RotationRecord& r, RotationRecord& save, const float* q, int n) {
  memcpy(r.quat.current, q, sizeof(float) * size_t(n));
  build_rotmatrix(r.mat, r.quat.current);
  save = r;
}

void PoseValue(RotationRecord& r, RotationRecord& save, const char* text) {
  float q[4];
  memcpy(q, r.quat.current, sizeof q);
  ReadFloats(text, q, 4);
  SetPose(r, save, q, 4);
}

// Reads a list value group by group: a decimal index and N floats, all blank-separated.
// A group whose slot (index + offset) lies outside the tool slots 0 to 38, or whose
// numbers do not fit, is skipped; a group cut short ends the list. Only the first
// kListBuffer - 1 characters count: a number that goes on past them was cut, so its group
// is cut short too, never applied with the cut number.
template <int N, typename Use>
void ForEachGroup(const char* text, int offset, Use use) {
  const char* s = text;
  const char* const limit = text + strnlen(text, kListBuffer - 1);
  // The number at *s, when it ends within the limit: 1, -1 when it does not fit, 0 when
  // there is none or it was cut.
  auto take = [&](auto scan, auto* v) {
    const char* at = s;
    int r = scan(&at, v);
    if (r == 0 || at > limit) return 0;
    s = at;
    return r;
  };
  for (;;) {
    int index = 0;
    int r = take(ScanInt, &index);
    if (r == 0) return;
    bool valid = r > 0;
    float v[N > 0 ? N : 1];
    for (int i = 0; i < N; i++) {
      int rf = take(ScanFloat, &v[i]);
      if (rf == 0) return;
      valid = valid && rf > 0;
    }
    long slot = long(index) + offset;
    if (valid && slot >= 0 && slot < QEL_TOOL_SLOTS) use(int(slot), v);
  }
}

// SEQUENCE: "template;from-to,fps" adds the next sequence entry.
void AddSequence(PluginInstance* p, const char* value) {
  if (p->SceneCount < 0 || p->SceneCount >= QEL_SCENES) return;
  const char* semi = strchr(value, ';');
  std::string tmpl(value, semi ? size_t(semi - value) : strlen(value));
  if (TemplateConversions(tmpl.c_str()) < 0) {
    fprintf(stderr, "Quelmar: SEQUENCE template \"%s\" refused: it may hold one %%d "
                    "(flag 0, width up to 9) and %%%% only\n", tmpl.c_str());
    return;
  }
  int from = 0, to = 0;
  float fps = 0.0f;
  if (semi) {
    // The numbers as "%d-%d,%f" reads them: the dash and the comma follow directly.
    const char* s = semi + 1;
    bool range = false;
    if (ScanInt(&s, &from) > 0 && *s == '-') {
      s++;
      range = ScanInt(&s, &to) > 0;
      if (range && *s == ',') {
        s++;
        ScanFloat(&s, &fps);
      }
    }
    if (!range) to = from;
  }
  char* copy = MapStrdup(tmpl.c_str());
  if (!copy) return;
  SceneBuffer& b = p->list[p->SceneCount];
  MapStrFree(b.szTemplate);
  b.szTemplate = copy;
  b.nr = from;
  b.from = from;
  b.to = to;
  b.fps = fps;
  b.pending = 0;
  p->SceneCount++;
}

constexpr Word kModeWords[] = {{"seek", NP_SEEK}, {"asfile", NP_ASFILE},
                               {"asfileonly", NP_ASFILEONLY}};
constexpr Word kNavigationWords[] = {
    {"PICK", PM_PICK},
    {"ROTATE", PM_ROTATE_OBJECT},
    {"ROTATE_OBJECT", PM_ROTATE_OBJECT},
    {"ROTATE_CAMERA", PM_ROTATE_CAMERA},
    {"ROTATE_FOCAL", PM_ROTATE_FOCAL},
    {"TRANSLATE_XY", PM_TRANSLATE_XY},
    {"TRANSLATE_Z", PM_TRANSLATE_Z},
    {"SCALE", PM_SCALE_OBJECT},
    {"SCALE_OBJECT", PM_SCALE_OBJECT},
    {"SCALE_FOCAL", PM_SCALE_FOCAL},
    {"WALK", PM_WALK},
};
constexpr Word kShadingWords[] = {{"SMOOTH", GL_SMOOTH}, {"FLAT", GL_FLAT}};
constexpr Word kSphereWords[] = {{"SPHERE", 0},     {"POINT", 1},       {"TETRAHEDRON", 2},
                                 {"OCTAHEDRON", 3}, {"HEXAHEDRON", 4},  {"ICOSAHEDRON", 5},
                                 {"DODECAHEDRON", 6}};
constexpr Word kPolygonWords[] = {{"POINT", GL_POINT}, {"LINE", GL_LINE}};

#define INT_FIELD(field) [](PluginInstance* p, const Value& a) { p->field = a.i; }
#define FLOAT_FIELD(field) [](PluginInstance* p, const Value& a) { p->field = a.f; }
#define RANGED_FIELD(field, lo, hi)                   \
  [](PluginInstance* p, const Value& a) {               \
    if (a.i >= (lo) && a.i <= (hi)) p->field = a.i;   \
  }
#define WORD_FIELD(field, words)                                                \
  [](PluginInstance* p, const Value& a) {                                         \
    int v;                                                                      \
    if (Lookup(words, a.text, &v)) p->field = static_cast<decltype(p->field)>(v); \
  }

// In the order in which names are compared.
const Keyword kKeywords[] = {
    {"MODE", Rule::Text, 0, WORD_FIELD(opmode, kModeWords)},
    {"NODATA", Rule::Set, 1, INT_FIELD(nodata)},
    {"WIDTH", Rule::Size, 0, INT_FIELD(Inline.width)},
    {"HEIGHT", Rule::Size, 0, INT_FIELD(Inline.height)},
    {"FULLSCREENWIDTH", Rule::Size, 0, INT_FIELD(fullScreen.width)},
    {"FULLSCREENHEIGHT", Rule::Size, 0, INT_FIELD(fullScreen.height)},
    {"PROGRESSIVE", Rule::IntOr, 1, INT_FIELD(Progressive)},
    {"TARGET", Rule::Text, 0,
     [](PluginInstance* p, const Value& a) {
       char* copy = MapStrdup(a.text);
       if (!copy) return;
       MapStrFree(p->Target);
       p->Target = copy;
     }},
    {"FULLSCREEN", Rule::IntOr, 1, INT_FIELD(Fullscreen)},
    {"STREAMINGCONTROL", Rule::IntOr, 1, INT_FIELD(StreamingControl)},
    {"ILLUMINATELINES", Rule::IntOr, 1, INT_FIELD(IlluminateLines)},
    {"CSCW", Rule::Set, 1, INT_FIELD(CSCW)},
    {"NOCSCW", Rule::Set, 0, INT_FIELD(CSCW)},
    {"OWNPORT", Rule::Int, 0, RANGED_FIELD(Remote.Server.port, 0, kMaxPort)},
    {"SOCKETBUFFERSIZE", Rule::Int, 0, RANGED_FIELD(SocketBufferSize, 0, STREAMBUFSIZE)},
    {"NOPROGRESSIVE", Rule::Set, 0, INT_FIELD(Progressive)},
    {"SINGLEBUFFER", Rule::Set, 0, INT_FIELD(DoubleBuffer)},
    {"DOUBLEBUFFER", Rule::Set, 1, INT_FIELD(DoubleBuffer)},
    {"ANTIALIAS", Rule::Set, 1, INT_FIELD(AntiAliasing)},
    {"ANTIALIASING", Rule::Set, 1, INT_FIELD(AntiAliasing)},
    {"NOANTIALIAS", Rule::Set, 0, INT_FIELD(AntiAliasing)},
    {"NOANTIALIASING", Rule::Set, 0, INT_FIELD(AntiAliasing)},
    {"ANTIALIASINGSAMPLES", Rule::Int, 0,
     RANGED_FIELD(AntiAliasingSamples, 0, kMaxAntiAliasingSamples)},
    {"BGCOLOR", Rule::Text, 0,
     [](PluginInstance* p, const Value& a) {
       BackgroundColor(a.text, &p->BackgroundColor[0], &p->BackgroundColor[1],
                       &p->BackgroundColor[2]);
     }},
    {"NAVIGATION", Rule::Text, 0,
     [](PluginInstance* p, const Value& a) {
       int v;
       if (a.text[0] >= '0' && a.text[0] <= '9') {
         if (IntValue(a.text, &v) && v >= PM_PICK && v <= PM_WALK) p->Navigation = v;
       } else if (Lookup(kNavigationWords, a.text, &v)) {
         p->Navigation = v;
       }
     }},
    {"SHADING", Rule::Text, 0, WORD_FIELD(Shading, kShadingWords)},
    {"LIGHTING", Rule::FlagEmpty1, 0, INT_FIELD(Lighting)},
    {"NOLIGHTING", Rule::Set, 0, INT_FIELD(Lighting)},
    {"HEADLIGHT", Rule::FlagEmpty1, 0, INT_FIELD(HeadLight)},
    {"NOHEADLIGHT", Rule::Set, 0, INT_FIELD(HeadLight)},
    {"HEADLIGHTINTENSITY", Rule::Int, 0, INT_FIELD(HeadLightIntensity)},
    {"AMBIENTLIGHT", Rule::FlagEmpty1, 0, INT_FIELD(AmbientLight)},
    {"NOAMBIENTLIGHT", Rule::Set, 0, INT_FIELD(AmbientLight)},
    {"AMBIENTLIGHTINTENSITY", Rule::Int, 0, INT_FIELD(AmbientLightIntensity)},
    {"SPECULARLIGHT", Rule::FlagEmpty1, 0, INT_FIELD(SpecularLight)},
    {"NOSPECULARLIGHT", Rule::Set, 0, INT_FIELD(SpecularLight)},
    {"SPECULARLIGHTINTENSITY", Rule::Int, 0, INT_FIELD(SpecularLightIntensity)},
    {"SCENELIGHT", Rule::FlagEmpty1, 0, INT_FIELD(SceneLight)},
    {"NOSCENELIGHT", Rule::Set, 0, INT_FIELD(SceneLight)},
    {"SCENELIGHTINTENSITY", Rule::Int, 0, INT_FIELD(SceneLightIntensity)},
    {"TWOSIDE", Rule::FlagEmpty1, 0, INT_FIELD(TwoSide)},
    {"NOTWOSIDE", Rule::Set, 0, INT_FIELD(TwoSide)},
    {"ONESIDE", Rule::Set, 0, INT_FIELD(TwoSide)},
    {"TEXTURING", Rule::FlagEmpty1, 0, INT_FIELD(Texturing)},
    {"NOTEXTURING", Rule::Set, 0, INT_FIELD(Texturing)},
    {"TEXTUREMODE", Rule::Int, 0, INT_FIELD(TextureMode)},
    {"TEXTUREQUALITY", Rule::Int, 0, INT_FIELD(TextureQuality)},
    {"TEXTURELQ", Rule::Set, 0, INT_FIELD(TextureQuality)},
    {"TEXTUREHQ", Rule::Set, 2, INT_FIELD(TextureQuality)},
    {"QUADRICLQ", Rule::Set, 0,
     [](PluginInstance* p, const Value& a) {
       p->Cone.Quality = p->Cylinder.Quality = p->Disk.Quality = p->Sphere.Quality = a.i;
     }},
    {"QUADRICHQ", Rule::Set, 1,
     [](PluginInstance* p, const Value& a) {
       p->Cone.Quality = p->Cylinder.Quality = p->Disk.Quality = p->Sphere.Quality = a.i;
     }},
    {"FRONTFACE", Rule::Text, 0,
     [](PluginInstance* p, const Value& a) { p->CCWFrontFace = strcasecmp(a.text, "CW") != 0; }},
    {"CULLFACE", Rule::Text, 0,
     [](PluginInstance* p, const Value& a) { p->CullFrontface = strcasecmp(a.text, "FRONT") == 0; }},
    {"CULLING", Rule::FlagEmpty1, 0,
     [](PluginInstance* p, const Value& a) { p->Sphere.Culling = p->Culling = a.i; }},
    {"NOCULLING", Rule::Set, 0, INT_FIELD(Culling)},
    {"SPHERECULLING", Rule::FlagEmpty1, 0, INT_FIELD(Sphere.Culling)},
    {"TRANSPARENCY", Rule::FlagEmpty1, 0, INT_FIELD(Transparency)},
    {"SORTTRANSPARENCY", Rule::FlagEmpty1, 0, INT_FIELD(SortTransparency)},
    {"NOTRANSPARENCY", Rule::Set, 0, INT_FIELD(Transparency)},
    {"NORMALIZE", Rule::FlagEmpty1, 0, INT_FIELD(Normalize)},
    {"NONORMALIZE", Rule::Set, 0, INT_FIELD(Normalize)},
    {"SCALE", Rule::Float, 0, FLOAT_FIELD(Scale.Object[0].value)},
    {"TRANSLATION", Rule::Text, 0,
     [](PluginInstance* p, const Value& a) { ReadFloats(a.text, &p->Translation.Object[0].x, 3); }},
    {"QUATOBJECT", Rule::Text, 0,
     [](PluginInstance* p, const Value& a) {
       PoseValue(p->Rotation.Object[0], p->Rotation.SaveObject, a.text);
     }},
    {"QUATANIMATE", Rule::Text, 0,
     [](PluginInstance* p, const Value& a) {
       ReadFloats(a.text, p->Rotation.Object[0].quat.last, 4);
       p->AnimateObject = 1;
     }},
    {"SCALETOOL", Rule::Text, 0,
     [](PluginInstance* p, const Value& a) {
       ForEachGroup<1>(a.text, 0, [p](int t, const float* v) { p->Scale.Object[t].value = v[0]; });
     }},
    {"TRANSLATIONTOOL", Rule::Text, 0,
     [](PluginInstance* p, const Value& a) {
       ForEachGroup<3>(a.text, 0, [p](int t, const float* v) {
         TranslationRecord& r = p->Translation.Object[t];
         r.x = v[0];
         r.y = v[1];
         r.z = v[2];
       });
     }},
    {"NOBACKGROUND", Rule::Set, 0, INT_FIELD(Background)},
    {"BACKGROUNDINTENSITY", Rule::Int, 0, INT_FIELD(BackgroundIntensity)},
    {"QUATTOOL", Rule::Text, 0,
     [](PluginInstance* p, const Value& a) {
       ForEachGroup<4>(a.text, 0, [p](int t, const float* v) {
         SetPose(p->Rotation.Object[t], p->Rotation.SaveObject, v, 4);
       });
     }},
    {"PAUSEAFTERSTART", Rule::IntOr, 0, INT_FIELD(pauseAfterStart)},
    {"TOOLSON", Rule::Text, 0,
     [](PluginInstance* p, const Value& a) {
       // Tool files are numbered from 0: file n is tool scene n + 1.
       ForEachGroup<0>(a.text, 1, [p](int t, const float*) { p->ToolsOn[t] = 1; });
     }},
    {"QUATCAMERA", Rule::Text, 0,
     [](PluginInstance* p, const Value& a) {
       PoseValue(p->Rotation.Camera[0], p->Rotation.SaveCamera, a.text);
     }},
    {"QUATFOCAL", Rule::Text, 0,
     [](PluginInstance* p, const Value& a) {
       PoseValue(p->Rotation.Focal[0], p->Rotation.SaveFocal, a.text);
     }},
    {"LINEWIDTH", Rule::Float, 0, FLOAT_FIELD(LineWidth)},
    {"POINTWIDTH", Rule::Float, 0, FLOAT_FIELD(PointWidth)},
    {"POLYGONMODE", Rule::Text, 0,
     [](PluginInstance* p, const Value& a) {
       int v = GL_FILL;
       Lookup(kPolygonWords, a.text, &v);
       p->PolygonMode = v;
     }},
    {"SPHEREMODE", Rule::Text, 0, WORD_FIELD(Sphere.Rendering, kSphereWords)},
    {"ASPECTPIXEL", Rule::Float, 0, FLOAT_FIELD(aspectPixel)},
    {"VIDEOPAL", Rule::Set, 0, [](PluginInstance* p, const Value&) { p->aspectPixel = 0.9375f; }},
    // The scene's cameras are not known yet: the number is clamped to the table's 5000 now
    // and to the scene's cameras once the scene has been walked.
    {"CAMERA", Rule::Int, 0,
     [](PluginInstance* p, const Value& a) {
       if (a.i >= 0) p->Camera = std::min(a.i, QEL_MAX_CAMERAS);
     }},
    {"NEARDISTANCE", Rule::FloatNonEmpty, 0, FLOAT_FIELD(nearDistance)},
    {"NEARDIST", Rule::FloatNonEmpty, 0, FLOAT_FIELD(nearDistance)},
    {"FARDISTANCE", Rule::FloatNonEmpty, 0, FLOAT_FIELD(farDistance)},
    {"FARDIST", Rule::FloatNonEmpty, 0, FLOAT_FIELD(farDistance)},
    {"MAXSUBCAMERA", Rule::IntNonEmpty, 0, INT_FIELD(MaxSubCamera)},
    {"INTERPOLATE", Rule::Set, 1, INT_FIELD(InterpolateCameras)},
    {"LOOP", Rule::Set, 1,
     [](PluginInstance* p, const Value&) {
       if (p->SceneCount > 1) p->LoopSequence = 1;
       else p->LoopCameras = 1;
     }},
    {"LOOPCAMERAS", Rule::FlagEmpty1, 0, INT_FIELD(LoopCameras)},
    {"SYNCCAMERAS", Rule::FlagEmpty1, 0, INT_FIELD(SynchronizeCameras)},
    {"LOOPSEQUENCE", Rule::FlagEmpty1, 0, INT_FIELD(LoopSequence)},
    {"LOOPSTREAM", Rule::FlagEmpty1, 0, INT_FIELD(LoopStream)},
    {"PLAY", Rule::Set, 1,
     [](PluginInstance* p, const Value&) {
       if (p->SceneCount > 1) p->PlaySequence = 1;
       else p->PlayCameras = 1;
     }},
    {"PLAYCAMERAS", Rule::FlagEmpty1, 0, INT_FIELD(PlayCameras)},
    {"PLAYSEQUENCE", Rule::FlagEmpty1, 0, INT_FIELD(PlaySequence)},
    {"SEQUENCE", Rule::Text, 0, [](PluginInstance* p, const Value& a) { AddSequence(p, a.text); }},
    {"BAR", Rule::Set, 0, INT_FIELD(NoBar)},
    {"NOBAR", Rule::Set, 1, INT_FIELD(NoBar)},
};

#undef INT_FIELD
#undef FLOAT_FIELD
#undef RANGED_FIELD
#undef WORD_FIELD

}  // namespace

void ApplyEmbedParameters(PluginInstance* This, int argc, char* argn[], char* argv[]) {
  if (!This || !argn || argc <= 0) return;
  // From the last to the first: the first occurrence of a keyword in the tag wins.
  for (int i = argc - 1; i >= 0; i--) {
    if (!argn[i]) continue;
    const char* value = argv ? argv[i] : nullptr;
    for (const Keyword& k : kKeywords) {
      if (strcasecmp(k.name, argn[i]) != 0) continue;
      Value a{};
      if (ReadValue(k, value, &a)) k.apply(This, a);
      break;
    }
  }
}
