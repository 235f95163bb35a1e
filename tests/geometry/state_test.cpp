// Material, ProjectionMatrix, Light and MaxLight records and colour material, checked
// against the state they leave in a real Mesa context.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "coretest.h"
#include "gltestutil.h"
#include "npdraw.h"
#include "npdrawanno.h"
#include "npdrawcb.h"
#include "nplight.h"
#include "npmaterial.h"
#include "npview.h"
#include "qelwrite.h"
#include "symqel.h"

namespace {

// A column-major 4x4 product a * b.
std::vector<float> Mul(const std::vector<float>& a, const std::vector<float>& b) {
  // The sum below adds into these elements, so they must start at zero. Element (row, c) sits at
  // index 4 * c + row, the order glLoadMatrixf and glGetFloatv use.
  std::vector<float> r(16, 0.0f);
  for (int c = 0; c < 4; c++)
    for (int row = 0; row < 4; row++)
      for (int k = 0; k < 4; k++) r[4 * c + row] += a[4 * k + row] * b[4 * c + k];
  return r;
}
// In column-major order the offsets are elements 12 to 14, which is why the billboard check
// further down compares just those three.
std::vector<float> Translation(float x, float y, float z) {
  return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}
std::vector<float> Scaling(float s) { return {s, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0, 0, 0, 0, 1}; }
// A quarter turn about z.
std::vector<float> QuarterTurnZ() { return {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

// Reads the top of the model view stack, so it shows what a handler has multiplied on but not how
// deep the stack is.
std::vector<float> Modelview() {
  std::vector<float> m(16);
  glGetFloatv(GL_MODELVIEW_MATRIX, m.data());
  return m;
}

void ExpectMatrix(const std::vector<float>& got, const std::vector<float>& want) {
  for (int i = 0; i < 16; i++) EXPECT_NEAR(got[i], want[i], 1e-5) << "element " << i;
}

// Four floats hold the longest material property. For GL_SHININESS OpenGL writes one, and
// ExpectVec then compares just that one.
std::vector<float> Get(GLenum face, GLenum what) {
  std::vector<float> v(4);
  glGetMaterialfv(face, what, v.data());
  return v;
}
// Elements that OpenGL does not write stay at -1: a cut-off or an attenuation fills one float, a
// spot direction three.
std::vector<float> Light(int light, GLenum what) {
  std::vector<float> v(4, -1.0f);
  glGetLightfv(GLenum(GL_LIGHT0 + light), what, v.data());
  return v;
}
// The length of want decides how much is compared, so a one-element list checks a scalar property
// and ignores the rest of got.
void ExpectVec(const std::vector<float>& got, std::vector<float> want, const char* what) {
  for (size_t i = 0; i < want.size(); i++) EXPECT_NEAR(got[i], want[i], 1e-5) << what << " " << i;
}

// The length is stored in bytes and byte-swapped: 17 words are 68 bytes, 0x00000044, kept as
// 0x44000000 on a little-endian machine. The handlers also get the word count as a separate
// argument.
RecordHeader Header(uint8_t type, uint8_t topology, uint8_t bindings, size_t words) {
  return RecordHeader{type, topology, bindings, QEL_FLAG_CONVERTED,
                      __builtin_bswap32(uint32_t(words * 4))};
}

// Gives each test a window with its own context and a fresh plug-in instance. The handlers are
// then called directly on t, and the tests read back both the OpenGL state and the fields of t
// that mirror it.
class StateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gl.ok());
    StartPlugin();
    ASSERT_EQ(NewInstance(&npp, "application/x-quelmar"), NPERR_NO_ERROR);
    r = Record(&npp);
    t = &r->Inline;
    // These three fields mirror OpenGL state. The colour material values are those of a new
    // context (ambient and diffuse, switched off), so the mirror and the context agree before the
    // first call.
    t->CurrentMaterial = const_cast<float*>(default_material);
    t->CurrentColorMaterial = GL_AMBIENT_AND_DIFFUSE;
    t->CurrentEnableColorMaterial = 0;
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
  }
  void TearDown() override {
    // The link is a global and outlives the instance. Left set, it would add a label's navigation
    // to the matrices of the next test.
    qelxLinkToPrimary = 0;
    // Every test must also end without an OpenGL error, so a handler that passes a bad light
    // number or enum fails here even when the state looks right.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    if (r) NPP_Destroy(&npp, nullptr);
  }

  GLTestWindow gl{64, 64};
  NPP_t npp{};
  PluginInstance* r = nullptr;
  WNDPROP* t = nullptr;
};

// The four colours differ from each other, so a handler that mixes up two groups of the record is
// noticed. The diffuse alpha of 0.5 makes the material a transparent one for the walker.
const qelwrite::Material kMaterial{{0.1f, 0.2f, 0.3f, 0.4f},
                                   {0.5f, 0.6f, 0.7f, 0.5f},
                                   {0.9f, 0.8f, 0.7f, 1.0f},
                                   {0.05f, 0.1f, 0.15f, 1.0f},
                                   42.0f};

// Lays the material out as the record has it: four colours of four floats and the shininess, 17
// words in all.
std::vector<uint32_t> MaterialWords(const qelwrite::Material& m) {
  qelwrite::Words w;
  w.floats(m.ambient).floats(m.diffuse).floats(m.specular).floats(m.emission).f(m.shininess);
  return w.words();
}

}  // namespace

// Each case starts from the default material with colour material on, sends one record and checks
// three results separately: the properties in OpenGL, the remembered pointer, and whether colour
// material was switched off.
TEST_F(StateTest, MaterialRecord) {
  struct Case {
    const char* what;
    int changeMaterial, texturing, textureMode;
    size_t words;
    bool applied, current;
  };
  // In each row, applied tells whether OpenGL gets the values and current whether the record
  // becomes the current material. The third row has them differ: the pointer moves while the
  // properties stay.
  const Case cases[] = {
      {"applied", 1, 0, 0, 17, true, true},
      {"ChangeMaterial off: nothing", 0, 0, 0, 17, false, false},
      {"texture mode 3 while texturing: only the pointer", 1, 1, 3, 17, false, true},
      {"texturing in another mode: applied", 1, 1, 1, 17, true, true},
      {"a record shorter than a material: nothing", 1, 0, 0, 16, false, false},
  };
  std::vector<uint32_t> words = MaterialWords(kMaterial);
  // One byte off a float boundary, as a record after an odd-length one lies.
  std::vector<unsigned char> bytes(words.size() * 4 + 1);
  // The buffer has 69 bytes for the 68 of the record, so the shifted copy ends exactly at its end.
  memcpy(bytes.data() + 1, words.data(), words.size() * 4);
  auto* ml = reinterpret_cast<int32_t*>(bytes.data() + 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Puts the default values back, so that a case which should change nothing cannot pass or fail
    // on what the case before it left.
    ApplyMaterial(default_material);
    t->CurrentMaterial = const_cast<float*>(default_material);
    r->ChangeMaterial = c.changeMaterial;
    r->TextureMode = c.textureMode;
    t->CurrentTexturing = c.texturing;
    // Colour material is on when the record arrives. While it is on, OpenGL ignores glMaterial for
    // the tracked ambient and diffuse, so a handler that applies a material has to switch it off
    // first.
    ChangeColorMaterial(t, 1, 0);
    RecordHeader h = Header(QEL_MATERIAL, 0, 0, c.words);
    // The short case passes 16 although 17 words lie in the buffer: the handler has to go by the
    // count it is given.
    cbMaterial(t, &h, ml, int(c.words));
    EXPECT_EQ(t->CurrentMaterial == reinterpret_cast<float*>(ml), c.current);
    bool touched = c.applied || c.current;
    EXPECT_EQ(bool(glIsEnabled(GL_COLOR_MATERIAL)), !touched) << "colour material off first";
    // Switches off both OpenGL's state and its mirror. If the mirror stayed at 1, the
    // ChangeColorMaterial call of the next case would see nothing to do and leave colour material
    // off.
    glDisable(GL_COLOR_MATERIAL);
    t->CurrentEnableColorMaterial = 0;
    const qelwrite::Material& m = kMaterial;
    const float* d = default_material;
    for (GLenum face : {GL_FRONT, GL_BACK}) {
      if (c.applied) {
        ExpectVec(Get(face, GL_AMBIENT), {m.ambient.begin(), m.ambient.end()}, "ambient");
        ExpectVec(Get(face, GL_DIFFUSE), {m.diffuse.begin(), m.diffuse.end()}, "diffuse");
        ExpectVec(Get(face, GL_SPECULAR), {m.specular.begin(), m.specular.end()}, "specular");
        ExpectVec(Get(face, GL_EMISSION), {m.emission.begin(), m.emission.end()}, "emission");
        ExpectVec(Get(face, GL_SHININESS), {42.0f}, "shininess");
      } else {
        // Offsets into the 17 floats: the diffuse colour is floats 4 to 7 and the shininess float
        // 16.
        ExpectVec(Get(face, GL_DIFFUSE), {d + 4, d + 8}, "diffuse kept");
        ExpectVec(Get(face, GL_SHININESS), {d[16]}, "shininess kept");
      }
    }
    if (c.applied) {
      // glMaterial never sets the current colour, so finding the emission there shows that the
      // handler issued a colour of its own.
      std::vector<float> colour(4);
      glGetFloatv(GL_CURRENT_COLOR, colour.data());
      ExpectVec(colour, {m.emission.begin(), m.emission.end()}, "current colour = emission");
    }
  }
  // The material in force is applied again, or the default one when the release hook
  // dropped it.
  t->CurrentMaterial = reinterpret_cast<float*>(ml);
  // OpenGL is set to the default first, so the record's diffuse can come back only through the
  // remembered pointer.
  ApplyMaterial(default_material);
  ApplyCurrentMaterial(t);
  ExpectVec(Get(GL_FRONT, GL_DIFFUSE), {0.5f, 0.6f, 0.7f, 0.5f}, "current");
  t->CurrentMaterial = nullptr;
  ApplyCurrentMaterial(t);
  ExpectVec(Get(GL_BACK, GL_DIFFUSE), {0.8f, 0.8f, 0.8f, 1.0f}, "default");
}

// The walker's transparency passes follow the diffuse alpha that Material records set,
// unless ChangeMaterial is off.
TEST_F(StateTest, MaterialAlphaChoosesThePass) {
  // One scene with a half transparent material and a single face set is walked four times. The
  // count of that face set tells whether the pass drew it.
  qelwrite::SceneWriter w;
  w.Header();
  qelwrite::Material half = kMaterial;
  half.diffuse[3] = 0.5f;
  w.Material(half);
  qelwrite::Words tri;
  tri.n(0, 0, 1).v(0, 0, 0).v(1, 0, 0).v(0, 1, 0);
  w.FaceSet(2, 0, tri);
  // The writer's data is copied because the conversion works on the buffer itself, and the walks
  // below read the converted records from it.
  std::vector<char> doc(w.data().begin(), w.data().end());
  ConvertRecords(doc.data(), doc.size(), 0);
  r->RenderingActive = 1;
  r->RenderingOptimization = 1;
  struct Case {
    int changeMaterial, pass, drawn;
  };
  // With materials on, alpha 0.5 keeps the face out of pass 1 and puts it into pass 2. With
  // ChangeMaterial off the record is passed over, the default material with alpha 1 stays in
  // force, and the face moves to pass 1.
  for (Case c : {Case{1, 1, 0}, Case{1, 2, 1}, Case{0, 1, 1}, Case{0, 2, 0}}) {
    SCOPED_TRACE("ChangeMaterial " + std::to_string(c.changeMaterial) + " pass " +
                 std::to_string(c.pass));
    r->ChangeMaterial = c.changeMaterial;
    t->CurrentMaterial = const_cast<float*>(default_material);
    // The counts are kept in the window record, so they are cleared to make each one belong to a
    // single walk.
    memset(&t->Primitives, 0, sizeof t->Primitives);
    WalkRecords(t, doc.data(), doc.size(), 0, c.pass, qelxCb);
    // Indexed by topology 2 and bindings 0, the values the face set was written with.
    EXPECT_EQ(t->Primitives.FaceSet[2][0].count, c.drawn);
  }
}

// Each step of colour material from the state a pass starts with; two-sided lighting is
// on while the instance's TwoSide is, except while colours drive the emission.
TEST_F(StateTest, ColourMaterialSwitch) {
  // The first two fields are the arguments of ChangeColorMaterial, the other three the OpenGL
  // state expected after the call.
  struct Step {
    int enable, e;
    bool enabled;
    GLint property;
    GLint twoSide;
  };
  struct Sequence {
    const char* what;
    int twoSide;
    std::vector<Step> steps;
  };
  // Switching off leaves the tracked property as it was. In the first sequence step 2 sets
  // GL_EMISSION and lights one side; step 3 switches off, brings two-sided lighting back, and
  // still reports GL_EMISSION. Step 4 must then go one-sided again although the property does not
  // change.
  const Sequence sequences[] = {
      {"two-sided instance",
       1,
       {{1, 0, true, GL_AMBIENT_AND_DIFFUSE, 1},
        {0, 0, false, GL_AMBIENT_AND_DIFFUSE, 1},
        {1, 1, true, GL_EMISSION, 0},
        {0, 0, false, GL_EMISSION, 1},
        {1, 1, true, GL_EMISSION, 0},  // emission again: still lit one-sided
        {0, 0, false, GL_EMISSION, 1},
        {1, 0, true, GL_AMBIENT_AND_DIFFUSE, 1}}},
      {"one-sided instance",
       0,
       {{1, 1, true, GL_EMISSION, 0},
        {0, 0, false, GL_EMISSION, 0},
        {1, 0, true, GL_AMBIENT_AND_DIFFUSE, 0}}},
  };
  for (const Sequence& s : sequences) {
    SCOPED_TRACE(s.what);
    r->TwoSide = s.twoSide;
    // OpenGL and the mirrored fields are put into the same state. The function decides by the
    // mirror, so a difference left by the previous sequence would make it skip calls this one
    // needs.
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glDisable(GL_COLOR_MATERIAL);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, s.twoSide);
    t->CurrentColorMaterial = GL_AMBIENT_AND_DIFFUSE;
    t->CurrentEnableColorMaterial = 0;
    int k = 0;
    for (const Step& step : s.steps) {
      SCOPED_TRACE("step " + std::to_string(k++));
      ChangeColorMaterial(t, step.enable, step.e);
      EXPECT_EQ(bool(glIsEnabled(GL_COLOR_MATERIAL)), step.enabled);
      GLint property = 0, twoSide = -1;
      glGetIntegerv(GL_COLOR_MATERIAL_PARAMETER, &property);
      glGetIntegerv(GL_LIGHT_MODEL_TWO_SIDE, &twoSide);
      EXPECT_EQ(property, step.property);
      EXPECT_EQ(twoSide, step.twoSide);
      // The mirror has to follow each step, since the next call compares with it.
      EXPECT_EQ(t->CurrentEnableColorMaterial, step.enable);
      EXPECT_EQ(t->CurrentColorMaterial, step.property);
    }
  }
  // Asked twice for the same state, the second call changes nothing.
  ChangeColorMaterial(t, 1, 0);
  // Changes OpenGL without telling the mirror, which still says on. A second call that did any
  // work would enable colour material again, and the check below would see it.
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 0);
  glDisable(GL_COLOR_MATERIAL);
  ChangeColorMaterial(t, 1, 0);
  EXPECT_FALSE(glIsEnabled(GL_COLOR_MATERIAL));
}

// Each ProjectionMatrix record replaces the previous one's matrix over the model view the
// pass pushed; a linked label tool adds its own navigation; Billboard records call in
// without a matrix.
TEST_F(StateTest, ProjectionMatrixRecord) {
  // A shift followed by a turn, so the base does not commute with the matrices multiplied onto it
  // and a wrong order gives different elements.
  const std::vector<float> base = Mul(Translation(0, 0, -10), QuarterTurnZ());
  glLoadMatrixf(base.data());
  glPushMatrix();  // as InitView leaves the stack
  // A scales and B does not, so any part of A left under B shows up in the diagonal.
  const std::vector<float> A = Mul(Translation(1, 2, 3), Scaling(2));
  const std::vector<float> B = Translation(-4, 5, 0.5f);
  r->ChangeMatrix = 1;
  r->InterpolatorTransform = 0;
  // Passes the vector's own floats as the payload, so the remembered pointer can be compared with
  // the address of A or B.
  auto call = [&](const std::vector<float>& m, size_t words) {
    RecordHeader h = Header(QEL_PROJECTIONMATRIX, 0, 0, words);
    cbProjectionMatrix(t, &h, reinterpret_cast<int32_t*>(const_cast<float*>(m.data())), int(words));
  };
  call(A, 16);
  ExpectMatrix(Modelview(), Mul(base, A));
  // The handler keeps the address of the payload, not a copy, so a record has to stay in memory as
  // long as its matrix is current.
  EXPECT_EQ(t->CurrentMatrix, A.data());
  call(B, 16);
  ExpectMatrix(Modelview(), Mul(base, B));

  struct Ignored {
    const char* what;
    int changeMatrix, interpolator;
    size_t words;
  };
  // Each case offers A while B is in force. A record that was not ignored would change both the
  // model view and the pointer.
  for (Ignored c :
       {Ignored{"ChangeMatrix off", 0, 0, 16}, Ignored{"Transform records in force", 1, 1, 16},
        Ignored{"a record of 15 words", 1, 0, 15}}) {
    SCOPED_TRACE(c.what);
    r->ChangeMatrix = c.changeMatrix;
    r->InterpolatorTransform = c.interpolator;
    call(A, c.words);
    ExpectMatrix(Modelview(), Mul(base, B));
    EXPECT_EQ(t->CurrentMatrix, B.data());
  }
  r->ChangeMatrix = 1;
  r->InterpolatorTransform = 0;

  // A linked label: its translation (unscaled), rotation and uniform scale, then the matrix.
  const int tool = 35;
  // The tool's navigation is stored per object, and the link selects which object is used. The
  // three parts are all different from the identity, so leaving one out is noticed.
  r->Translation.Object[tool] = TranslationRecord{1.5f, -2, 0.25f, 0};
  memcpy(r->Rotation.Object[tool].mat, QuarterTurnZ().data(), 16 * sizeof(float));
  r->Scale.Object[tool].value = 3;
  qelxLinkToPrimary = tool;
  call(A, 16);
  // A point passes through A first and the base last. The origin goes to (1, 2, 3) by A, to (3, 6,
  // 9) by the scale, to (-6, 3, 9) by the turn and to (-4.5, 1, 9.25) by the translation, before
  // the base applies.
  ExpectMatrix(
      Modelview(),
      Mul(Mul(Mul(Mul(base, Translation(1.5f, -2, 0.25f)), QuarterTurnZ()), Scaling(3)), A));
  qelxLinkToPrimary = 0;

  // Billboard: its matrix first; without a record matrix nothing else is applied but the
  // billboard's turn, which leaves the translation of base * billboard.
  std::vector<float> bb = Translation(4, 5, 6);
  t->Billboard.active = 1;
  memcpy(t->Billboard.matrix, bb.data(), sizeof t->Billboard.matrix);
  // No header, no payload and no words: the form in which a Billboard record calls this handler.
  cbProjectionMatrix(t, nullptr, nullptr, 0);
  std::vector<float> m = Modelview(), want = Mul(base, bb);
  // The base turns (4, 5, 6) into (-5, 4, 6) and moves it to (-5, 4, -4), the expected
  // translation. The other elements are left out because the billboard's turn replaces the
  // rotation there.
  for (int i = 12; i < 15; i++) EXPECT_NEAR(m[i], want[i], 1e-4) << "translation " << i;
  EXPECT_EQ(t->CurrentMatrix, A.data()) << "no matrix is remembered";
  t->Billboard.active = 0;
  // Matches the push at the start of the test.
  glPopMatrix();
}

TEST_F(StateTest, InitLights) {
  // All lights are switched on first, so those found off below were switched off by InitLights.
  for (int i = 0; i < MaxGLLights(); i++) glEnable(GLenum(GL_LIGHT0 + i));
  // The arguments come in pairs of a switch and a percentage: head light 80, ambient 30, scene
  // 100, specular 50; the last one is two-sided lighting.
  InitLights(r, 1, 80, 1, 30, 1, 100, 1, 50, 1);
  std::vector<float> ambient(4);
  glGetFloatv(GL_LIGHT_MODEL_AMBIENT, ambient.data());
  ExpectVec(ambient, {0.3f, 0.3f, 0.3f, 1}, "global ambient");
  // Both start at the opposite of the expected value, so a query that wrote nothing would fail.
  GLint twoSide = 0, local = 1;
  glGetIntegerv(GL_LIGHT_MODEL_TWO_SIDE, &twoSide);
  glGetIntegerv(GL_LIGHT_MODEL_LOCAL_VIEWER, &local);
  EXPECT_EQ(twoSide, 1);
  EXPECT_EQ(local, 0);
  EXPECT_TRUE(glIsEnabled(GL_LIGHT0));
  for (int i = 1; i < MaxGLLights(); i++) EXPECT_FALSE(glIsEnabled(GLenum(GL_LIGHT0 + i))) << i;
  ExpectVec(Light(0, GL_AMBIENT), {0, 0, 0, 1}, "head ambient");
  ExpectVec(Light(0, GL_DIFFUSE), {0.8f, 0.8f, 0.8f, 1}, "head diffuse");
  // The specular share is taken of the head light's own intensity: 0.8 * 0.5 = 0.4.
  ExpectVec(Light(0, GL_SPECULAR), {0.4f, 0.4f, 0.4f, 1}, "head specular");

  // Ambient and specular are off here while their percentages stay at 30 and 50, so the switch has
  // to win over the intensity.
  InitLights(r, 1, 100, 0, 30, 1, 100, 0, 50, 0);
  glGetFloatv(GL_LIGHT_MODEL_AMBIENT, ambient.data());
  ExpectVec(ambient, {0, 0, 0, 1}, "ambient off");
  ExpectVec(Light(0, GL_SPECULAR), {0, 0, 0, 1}, "specular off");
  glGetIntegerv(GL_LIGHT_MODEL_TWO_SIDE, &twoSide);
  EXPECT_EQ(twoSide, 0);

  InitLights(r, 0, 100, 1, 20, 1, 100, 1, 100, 1);
  EXPECT_FALSE(glIsEnabled(GL_LIGHT0)) << "head light off";
}

// Light records: the OpenGL light a scene light number uses, its colours scaled by the
// scene and specular settings, its kind; numbers that name no light do nothing.
TEST_F(StateTest, LightRecord) {
  // Written in the order of the record: 4 + 4 + 4 + 4 + 2 = 18 words, which the assertion below
  // compares with QEL_LIGHT_WORDS.
  qelwrite::Words w;
  w.f(1).f(0.5f).f(0.25f).f(0.75f);   // colour
  w.f(0.8f).f(0.6f).f(0.4f).f(0.9f);  // specular colour
  w.f(1).f(2).f(3).f(0);              // position
  w.f(0).f(0.6f).f(-0.8f).f(0);       // spot direction
  w.f(0.5f).f(30);                    // attenuation, cut-off
  std::vector<uint32_t> words = w.words();
  ASSERT_EQ(words.size(), size_t(QEL_LIGHT_WORDS));
  const int lights = MaxGLLights();
  ASSERT_GE(lights, 8);
  // A diffuse colour that the record cannot produce, put on all lights to tell which of them a
  // record has touched.
  const std::vector<float> marker = {0.123f, 0.123f, 0.123f, 0.5f};

  struct Case {
    const char* what;
    int headLight, sceneLight, number, kind;
    size_t words;
    int light;  // the OpenGL light set, -1 none
  };
  // The OpenGL light is number - 1, plus 1 while the head light occupies light 0. With eight
  // lights, number 8 is light 7 with the head light off, but would be light 8, which does not
  // exist, with it on.
  const Case cases[] = {
      {"head light on: light 1", 1, 1, 1, 1, 18, 1},
      {"head light off: light 0", 0, 1, 1, 1, 18, 0},
      {"spot light", 1, 1, 2, 3, 18, 2},
      {"number 0 with the head light on would take the head light", 1, 1, 0, 1, 18, -1},
      {"number 0 with the head light off", 0, 1, 0, 1, 18, -1},
      {"beyond the lights OpenGL has", 1, 1, lights, 1, 18, -1},
      {"the last light with the head light off", 0, 1, lights, 1, 18, lights - 1},
      {"scene lights off", 1, 0, 1, 1, 18, -1},
      {"a record shorter than a light", 1, 1, 1, 1, 17, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int i = 0; i < lights; i++) {
      glDisable(GLenum(GL_LIGHT0 + i));
      glLightfv(GLenum(GL_LIGHT0 + i), GL_DIFFUSE, marker.data());
    }
    r->HeadLight = c.headLight;
    r->SceneLight = c.sceneLight;
    r->SceneLightIntensity = 50;
    r->SpecularLight = 1;
    r->SpecularLightIntensity = 40;
    t->MaxLight = 0;
    // The topology byte of a Light record carries the kind and the bindings byte the scene light
    // number.
    RecordHeader h = Header(QEL_LIGHT, uint8_t(c.kind), uint8_t(c.number), c.words);
    cbLight(t, &h, reinterpret_cast<int32_t*>(words.data()), int(c.words));
    for (int i = 0; i < lights; i++) {
      EXPECT_EQ(bool(glIsEnabled(GLenum(GL_LIGHT0 + i))), i == c.light) << "light " << i;
      if (i != c.light) ExpectVec(Light(i, GL_DIFFUSE), marker, "untouched");
    }
    // MaxLight holds the scene light number, not the OpenGL index; the two differ when the head
    // light is off.
    EXPECT_EQ(t->MaxLight, c.light >= 0 ? c.number : 0);
    if (c.light < 0) continue;
    // The scene intensity of 50 percent halves the colour (1, 0.5, 0.25) and leaves the alpha of
    // 0.75 alone.
    ExpectVec(Light(c.light, GL_DIFFUSE), {0.5f, 0.25f, 0.125f, 0.75f}, "diffuse");
    // Specular colours take both settings: 0.8 * 0.5 * 0.4 = 0.16. The alpha is again the record's
    // own.
    ExpectVec(Light(c.light, GL_SPECULAR), {0.16f, 0.12f, 0.08f, 0.9f}, "specular");
    // OpenGL transforms a light's position and spot direction by the model view when they are set.
    // SetUp loaded the identity, so the record's numbers come back unchanged.
    ExpectVec(Light(c.light, GL_POSITION), {1, 2, 3, 0}, "position");
    bool spot = c.kind == 3;
    // A cut-off of 180 is OpenGL's value for a light that is no spot, so other kinds must not use
    // the record's 30 degrees.
    ExpectVec(Light(c.light, GL_SPOT_CUTOFF), {spot ? 30.0f : 180.0f}, "cut-off");
    ExpectVec(Light(c.light, GL_LINEAR_ATTENUATION), {spot ? 0.5f : 0.0f}, "attenuation");
    if (spot) ExpectVec(Light(c.light, GL_SPOT_DIRECTION), {0, 0.6f, -0.8f}, "direction");
  }

  // Specular light off: black specular with the record's alpha. An unknown kind switches
  // the light on and leaves its parameters.
  r->HeadLight = 1;
  r->SceneLight = 1;
  r->SpecularLight = 0;
  RecordHeader h = Header(QEL_LIGHT, 1, 3, 18);
  cbLight(t, &h, reinterpret_cast<int32_t*>(words.data()), 18);
  ExpectVec(Light(3, GL_SPECULAR), {0, 0, 0, 0.9f}, "specular off");
  // Light 4 gets the marker and is switched off, so the two effects can be told apart: being
  // enabled and having its parameters set.
  glLightfv(GL_LIGHT4, GL_DIFFUSE, marker.data());
  glDisable(GL_LIGHT4);
  RecordHeader odd = Header(QEL_LIGHT, 9, 4, 18);
  cbLight(t, &odd, reinterpret_cast<int32_t*>(words.data()), 18);
  EXPECT_TRUE(glIsEnabled(GL_LIGHT4));
  ExpectVec(Light(4, GL_DIFFUSE), marker, "kind 9 leaves the parameters");
}

TEST_F(StateTest, MaxLightRecord) {
  // Zeros are enough, since this test looks at which lights are on and not at their colours.
  std::vector<uint32_t> words(QEL_LIGHT_WORDS, 0);
  const int lights = MaxGLLights();
  for (int headLight : {1, 0}) {
    SCOPED_TRACE(headLight ? "head light on" : "head light off");
    r->HeadLight = headLight;
    r->SceneLight = 1;
    InitLights(r, headLight, 100, 1, 20, 1, 100, 1, 100, 1);
    t->MaxLight = 0;
    // Switches on scene lights 1 to 4: OpenGL lights 1 to 4 beside the head light, 0 to 3 without
    // it.
    for (int number = 1; number <= 4; number++) {
      RecordHeader h = Header(QEL_LIGHT, 1, uint8_t(number), words.size());
      cbLight(t, &h, reinterpret_cast<int32_t*>(words.data()), int(words.size()));
    }
    EXPECT_EQ(t->MaxLight, 4);
    // The new maximum of 2 travels in the topology byte and the record has no payload. Scene
    // lights 3 and 4, up to the old maximum, have to go off.
    RecordHeader m = Header(QEL_MAXLIGHT, 2, 0, 0);
    cbMaxLight(t, &m, nullptr, 0);
    EXPECT_EQ(t->MaxLight, 2);
    for (int number = 1; number <= 4; number++)
      EXPECT_EQ(bool(glIsEnabled(GLenum(GL_LIGHT0 + number - 1 + headLight))), number <= 2)
          << "scene light " << number;
    EXPECT_EQ(bool(glIsEnabled(GL_LIGHT0)), true) << "the head light or scene light 1";
  }
  // A MaxLight far above the lights OpenGL has only touches lights that exist.
  r->HeadLight = 1;
  // Set by hand, as no Light record could raise it this far. Disabling a light OpenGL does not
  // have would raise an error, which TearDown would report.
  t->MaxLight = 200;
  RecordHeader m = Header(QEL_MAXLIGHT, 0, 0, 0);
  cbMaxLight(t, &m, nullptr, 0);
  for (int i = 1; i < lights; i++) EXPECT_FALSE(glIsEnabled(GLenum(GL_LIGHT0 + i)));
  EXPECT_TRUE(glIsEnabled(GL_LIGHT0)) << "never the head light";
  EXPECT_EQ(t->MaxLight, 0);
  // Scene lights off: nothing changes.
  r->SceneLight = 0;
  // Light 2 lies within the maximum of 3 and is on, so a handler that ignored the SceneLight
  // switch would turn it off.
  glEnable(GL_LIGHT2);
  t->MaxLight = 3;
  cbMaxLight(t, &m, nullptr, 0);
  EXPECT_TRUE(glIsEnabled(GL_LIGHT2));
  EXPECT_EQ(t->MaxLight, 3);
}
