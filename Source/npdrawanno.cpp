// Annotation labels: the label table that cooperation peers fill (code 31), and its drawing
// after the marker geometry of label tools 16 to 23.
// Owns qelxTheOverlayInfo (written only by AddAugmentedInfo and by expiry) and the label
// fonts' descriptors; both are process memory, so a forked pipe child keeps its own copy.
#include "npdrawanno.h"

#include <GL/gl.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <bit>

#include "GLquat.h"
#include "glf.h"
#include "npdraw.h"
#include "tools.h"

QELX_NPDRAW_OVERLAY_INFO qelxTheOverlayInfo;
int qelxLinkToPrimary = 0;

namespace {

time_t SystemClock() { return time(nullptr); }
time_t (*gClock)() = SystemClock;

// ---- Label fonts ----

constexpr const char* kFontFiles[3] = {"times_new1.glf", "arial1.glf", "courier1.glf"};

struct LabelFonts {
  bool loaded = false;
  int descriptor[3] = {-1, -1, -1};
};
LabelFonts gFonts;

// On the first label in the process: the fonts from the configuration file's directory,
// thin letters, no texturing, opaque black outlines.
void SetUpFonts() {
  if (gFonts.loaded) return;
  glfInit();
  for (int f = 0; f < 3; f++) {
    char path[512];
    gFonts.descriptor[f] = ConfigDirPath(path, sizeof path, kFontFiles[f]) ? glfLoadFont(path) : -1;
  }
  glfSetSymbolDepth(0.1f);
  glfDisable(GLF_TEXTURING);
  glfSetContourColor(0, 0, 0, 1);
  gFonts.loaded = true;
}

// The parameter block of cbAsciiTextGLF.
enum LabelWord { kSymbolSpace = 0, kSize = 3, kFamily = 4, kStyle = 5, kLabelWords = 6 };

void MultiplyInverse(const float* m) {
  float inverse[16];
  if (invert_matrix(m, inverse)) glMultMatrixf(inverse);
}

}  // namespace

void SetLabelClock(time_t (*clock)()) { gClock = clock ? clock : SystemClock; }

void ForgetLabelFonts() { gFonts.loaded = false; }

bool AddAugmentedInfo(WNDPROP* pWndProp, int type, int subid, const char* szData,
                      const int32_t* features, const float* color) {
  // The slot and the text come from a peer: both are checked before anything changes.
  if (subid < 0 || subid >= QELX_LABELS) {
    log_msg_to_logarea(pWndProp, "AddAugmentedInfo: label slot %d out of range, ignored\n", subid);
    return false;
  }
  const char* text = szData ? szData : "";
  if (strnlen(text, QELX_LABEL_TEXT) >= size_t(QELX_LABEL_TEXT)) {
    log_msg_to_logarea(pWndProp, "AddAugmentedInfo: label text over %d characters, ignored\n",
                       QELX_LABEL_TEXT - 1);
    return false;
  }
  CloneTool(pWndProp, subid, QELX_LABEL_TOOL);
  if (type != 1 || !features || !color) return true;
  QELX_NPDRAW_OVERLAY_INFO& o = qelxTheOverlayInfo;
  CopyString(o.label[subid], sizeof o.label[subid], text);
  o.timeStamp[subid] = gClock();
  o.maxTime[subid] = features[0];
  o.family[subid] = features[1];
  o.size[subid] = features[2];
  o.style[subid] = features[3];
  o.options[subid] = features[4];
  std::copy_n(color, 3, o.color[subid]);
  return true;
}

void ShowAugmentedInfo(WNDPROP* pWndProp, int i) {
  if (!pWndProp || !pWndProp->This || i < 0 || i >= QELX_LABELS) return;
  QELX_NPDRAW_OVERLAY_INFO& o = qelxTheOverlayInfo;
  PluginInstance* This = pWndProp->This;
  const float colour[4] = {o.color[i][0], o.color[i][1], o.color[i][2],
                           (o.options[i] & 1) ? 0.0f : 1.0f};

  glPushMatrix();
  // A label facing the viewer takes back the rotations its tool was drawn with. They are
  // taken back next to where they were applied, before the label's own turn below; after
  // it they would turn the letters about other axes instead of cancelling.
  if (o.options[i] & 4) {
    MultiplyInverse(&This->Rotation.Object[QELX_LABEL_TOOL + i].mat[0][0]);
    if (qelxLinkToPrimary > 0) {
      const float* orient = pWndProp->Orient;
      glRotatef(orient[3] * 180.0f / float(M_PI), orient[0], orient[1], orient[2]);
      MultiplyInverse(&This->Rotation.Object[0].mat[0][0]);
    }
  }
  glRotatef(180.0f, 0.0f, 0.0f, 1.0f);
  glRotatef(90.0f, 0.0f, 1.0f, 0.0f);
  for (GLenum face : {GL_FRONT, GL_BACK})
    for (GLenum p : {GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR, GL_EMISSION})
      glMaterialfv(face, p, colour);
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 0.0f);

  if (o.maxTime[i] != 0 && double(gClock()) - double(o.timeStamp[i]) > double(o.maxTime[i]))
    o.label[i][0] = '\0';

  int32_t block[kLabelWords] = {};
  block[kSymbolSpace] = std::bit_cast<int32_t>(0.0f);
  block[kSize] = std::bit_cast<int32_t>(float(o.size[i]) / 10.0f);
  block[kFamily] = o.family[i];
  block[kStyle] = o.style[i];

  // The label's text is the target's current text only while it is drawn, so a later
  // AsciiText record still draws its own.
  char* text = pWndProp->asciiText;
  pWndProp->asciiText = o.label[i];
  cbAsciiTextGLF(pWndProp, nullptr, block, 0);
  pWndProp->asciiText = text;
  glPopMatrix();
}

void cbAsciiTextGLF(WNDPROP* pWndProp, RecordHeader*, int32_t* m, int) {
  if (!pWndProp || !pWndProp->This || !pWndProp->This->RenderingActive || !pWndProp->asciiText ||
      !m)
    return;
  SetUpFonts();
  const float space = std::bit_cast<float>(m[kSymbolSpace]);
  const float size = std::bit_cast<float>(m[kSize]);
  const int32_t style = m[kStyle];
  if (style & 8)
    glfEnable(GLF_CONTOURING);
  else
    glfDisable(GLF_CONTOURING);
  const float k = size / 0.8f, r = (style & 1) ? 1.4f : 1.0f;
  glScalef(k * r, k / r, k);
  glfSetCurrentFont(gFonts.descriptor[uint32_t(m[kFamily]) % 3]);
  glfSetSymbolSpace(space);
  glfDraw3DSolidString(pWndProp->asciiText);
}
