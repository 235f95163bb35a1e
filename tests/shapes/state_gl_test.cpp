// The state records in a real Mesa context: Info records (camera names, text lines, anchors,
// the background colour), AsciiText, Billboard, Transform and Texture2Matrix, with records
// whose strings or words do not fit.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <array>
#include <deque>
#include <string>
#include <vector>

#include "mat4test.h"
#include "npdrawcb.h"
#include "nptext.h"
#include "shapestest.h"

namespace {

class StateRecordTest : public ShapesTest {
 protected:
  // Runs a record the writer made, as the walker hands it over.
  // The records stay for the test: the target keeps pointers into their payloads.
  Rec& Run(QelRecordProc cb, const std::function<void(qelwrite::SceneWriter&)>& write) {
    qelwrite::SceneWriter w;
    write(w);
    Rec& rec = records.emplace_back(FirstRecord(w));
    Call(cb, rec);
    return rec;
  }
  Rec& Info(const std::function<void(qelwrite::SceneWriter&)>& write) { return Run(cbInfo, write); }
  Rec& Keep(Rec rec) { return records.emplace_back(std::move(rec)); }
  std::deque<Rec> records;
};

// An Info record whose only string runs to the end of its payload without a NUL.
Rec Unterminated(uint8_t topology, uint8_t bindings) {
  qelwrite::Words w;
  w.u(0x41414141u).u(0x41414141u);
  return Make(QEL_INFO, topology, bindings, w);
}

M4 TurnY(double a) { return Rotation(0, 1, 0, a); }
M4 ModelView() {
  M4 m;
  glGetDoublev(GL_MODELVIEW_MATRIX, m.data());
  return m;
}

}  // namespace

TEST_F(StateRecordTest, CameraNamesAndTextLines) {
  Info([](auto& w) { w.CameraName("front"); });
  EXPECT_STREQ(t->cameraName, "front");
  Info([](auto& w) { w.TextLine("main"); });
  for (int i = 0; i < QEL_APPEND_TEXTS + 5; i++)
    Info([i](auto& w) { w.TextLine("line " + std::to_string(i), true); });
  EXPECT_STREQ(t->asciiText, "main");
  EXPECT_EQ(t->numAppendText, QEL_APPEND_TEXTS) << "lines beyond 1000 are dropped";
  EXPECT_STREQ(t->appendText[QEL_APPEND_TEXTS - 1], "line 999");
  Info([](auto& w) { w.TextLine("next"); });
  EXPECT_STREQ(t->asciiText, "next");
  EXPECT_EQ(t->numAppendText, 0) << "a main line starts again";
  // On a graphics-pipe child every line is a main line.
  t->pipe = 3;
  Info([](auto& w) { w.TextLine("appended", true); });
  EXPECT_STREQ(t->asciiText, "appended");
  t->pipe = 0;
  // Strings that do not end inside their record change nothing.
  for (uint8_t kind : {1, 2}) Call(cbInfo, Keep(Unterminated(kind, 0)));
  EXPECT_STREQ(t->cameraName, "front");
  EXPECT_STREQ(t->asciiText, "appended");
}

// Anchors take selection names only while a pick runs; the closing record pops the
// innermost. Only whole records store a link; every anchor takes its number.
TEST_F(StateRecordTest, AnchorsDuringAPick) {
  Info([](auto& w) { w.Anchor("ignored.html"); });
  EXPECT_EQ(r->Anchor, 0) << "no pick: nothing";
  static GLuint select[64];
  glSelectBuffer(64, select);
  glRenderMode(GL_SELECT);
  glInitNames();
  glPushName(~0u);
  r->Pick.active = 1;
  r->Anchor = 0;
  auto depth = [] {
    GLint d = 0;
    glGetIntegerv(GL_NAME_STACK_DEPTH, &d);
    return d;
  };
  Info([](auto& w) { w.Anchor("outer.html"); });
  Info([](auto& w) { w.Anchor("inner.html", "frame"); });
  EXPECT_EQ(depth(), 3);
  Call(cbInfo, Keep(Unterminated(3, 1)));
  EXPECT_EQ(depth(), 4) << "a broken anchor still nests";
  Info([](auto& w) { w.AnchorEnd(); });
  Info([](auto& w) { w.AnchorEnd(); });
  EXPECT_EQ(depth(), 2);
  glRenderMode(GL_RENDER);
  r->Pick.active = 0;
  EXPECT_EQ(r->Anchor, 3);
  EXPECT_STREQ(r->Anchors[0].url, "outer.html");
  EXPECT_EQ(r->Anchors[0].target, nullptr);
  EXPECT_STREQ(r->Anchors[1].url, "inner.html");
  EXPECT_STREQ(r->Anchors[1].target, "frame");
  EXPECT_EQ(r->Anchors[2].url, nullptr) << "the broken anchor stores no link";
}

// "BackgroundColor": the colour of later frames, and at once the colour buffer while no
// complete picture is shown; a value that is not three numbers changes nothing.
TEST_F(StateRecordTest, BackgroundColor) {
  auto pixel = [] {
    unsigned char p[4];
    glFinish();
    glReadBuffer(GL_BACK);
    glReadPixels(3, 3, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  glDrawBuffer(GL_BACK);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  r->Background = 0;
  r->transferedAndExposed = 0;
  Info([](auto& w) { w.Keyword("BackgroundColor", "1 0.5 0"); });
  EXPECT_FLOAT_EQ(r->BackgroundColor[1], 0.5f);
  EXPECT_EQ(pixel(), (std::array<int, 3>{255, 128, 0})) << "cleared at once";

  r->transferedAndExposed = 1;
  Info([](auto& w) { w.Keyword("BackgroundColor", "0 0 1"); });
  EXPECT_FLOAT_EQ(r->BackgroundColor[2], 1.0f);
  EXPECT_EQ(pixel(), (std::array<int, 3>{255, 128, 0})) << "a complete picture is not cleared";

  r->transferedAndExposed = 0;
  for (const char* value : {"0.2 0.4", "red", ""}) {
    Info([value](auto& w) { w.Keyword("BackgroundColor", value); });
    EXPECT_FLOAT_EQ(r->BackgroundColor[0], 0.0f) << value;
  }
  Info([](auto& w) { w.Keyword("Colour", "0.3 0.3 0.3"); });
  Info([](auto& w) { w.Info(7, 0, {"BackgroundColor", "0.3 0.3 0.3"}); });
  EXPECT_EQ(pixel(), (std::array<int, 3>{255, 128, 0})) << "other keywords, and bindings 0";
  EXPECT_FLOAT_EQ(r->BackgroundColor[0], 0.0f);
  // The second eye of old-style stereo in one view keeps the first eye's picture.
  qelGlobal.stereoOldStyle = 1;
  t->Eye = 1;
  Info([](auto& w) { w.Keyword("BackgroundColor", "0 1 0"); });
  qelGlobal.stereoOldStyle = 0;
  t->Eye = 0;
  EXPECT_FLOAT_EQ(r->BackgroundColor[1], 1.0f);
  EXPECT_EQ(pixel(), (std::array<int, 3>{255, 128, 0}));
}

// The text attributes of an AsciiText record: size, family (7 is family 0), justification;
// appended lines one spacing below each other.
TEST_F(StateRecordTest, AsciiTextSetsTheTextAttributes) {
  Rec text = FirstRecord([] {
    qelwrite::SceneWriter w;
    w.AsciiText(1.2f, 2, 0.5f, 7);
    return w;
  }());
  TextAttr.Height = 0.2f;
  Call(cbAsciiText, text);
  EXPECT_EQ(TextAttr.Height, 0.2f) << "no text line: nothing";
  Info([](auto& w) { w.TextLine("main"); });
  Info([](auto& w) { w.TextLine("one", true); });
  Info([](auto& w) { w.TextLine("two", true); });
  Call(cbAsciiText, text);
  EXPECT_EQ(TextAttr.Height, 0.5f);
  EXPECT_EQ(TextAttr.Fontindex, 0);
  EXPECT_EQ(TextAttr.HorAlign, RightAlign);
  EXPECT_NEAR(TextAttr.Position[1], -1.2f, 1e-6) << "the last line, two spacings down";
  EXPECT_EQ(TextAttr.Expansion, 1.0f);
  EXPECT_EQ(TextAttr.Up[1], 1.0f);
  Rec centred = FirstRecord([] {
    qelwrite::SceneWriter w;
    w.AsciiText(1, 1, 0.3f, 2);
    return w;
  }());
  Call(cbAsciiText, centred);
  EXPECT_EQ(TextAttr.Fontindex, 2);
  EXPECT_EQ(TextAttr.HorAlign, Ctr);
  Rec shortText = Make(QEL_ASCIITEXT, 0, 0, Floats({1, 1, 0, 9}));
  Call(cbAsciiText, shortText);
  EXPECT_EQ(TextAttr.Height, 0.3f) << "a record of four words changes nothing";
}

// A Billboard record copies its axis and matrix: the record's buffer may go afterwards.
TEST_F(StateRecordTest, BillboardOnAndOff) {
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();  // the pass's saved level, which the record returns to
  qelwrite::Matrix m{};
  for (int i = 0; i < 16; i++) m[size_t(i)] = float(i + 1);
  Rec on = FirstRecord([&] {
    qelwrite::SceneWriter w;
    w.Billboard({0, 1, 0}, m);
    return w;
  }());
  Call(cbBillboard, on);
  on.words.assign(on.words.size(), 0);
  EXPECT_EQ(t->Billboard.active, 1);
  EXPECT_EQ(t->Billboard.axis[1], 1.0f);
  EXPECT_EQ(t->Billboard.matrix[15], 16.0f);
  Rec partial = Make(QEL_BILLBOARD, 0, 0, Floats({1, 0, 0, 5, 5}));
  Call(cbBillboard, partial);
  EXPECT_EQ(t->Billboard.active, 1);
  EXPECT_EQ(t->Billboard.matrix[0], 1.0f) << "a record of 5 words changes nothing";
  Rec off = Make(QEL_BILLBOARD, 0, 0, qelwrite::Words());
  Call(cbBillboard, off);
  EXPECT_EQ(t->Billboard.active, 0);
  glPopMatrix();
}

TEST_F(StateRecordTest, Texture2MatrixIsCopied) {
  qelwrite::Matrix m{};
  for (int i = 0; i < 16; i++) m[size_t(i)] = float(i) / 2;
  Rec rec = FirstRecord([&] {
    qelwrite::SceneWriter w;
    w.Texture2Matrix(m);
    return w;
  }());
  Call(cbTexture2Matrix, rec);
  rec.words.assign(rec.words.size(), 0);
  EXPECT_EQ(t->TextureMatrix[13], 6.5f);
  Rec fifteen = Make(QEL_TEXTURE2MATRIX, 0, 0, Floats({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
  Call(cbTexture2Matrix, fifteen);
  EXPECT_EQ(t->TextureMatrix[0], 0.0f) << "15 words change nothing";
}

// The Transform save stack of the target: nested starts and ends, an end at depth 0, and
// levels beyond 1024 that are counted but save nothing.
TEST_F(StateRecordTest, TransformRecordsSaveAndRestoreTheModelView) {
  auto start = [&](const qelwrite::Transform& tr) {
    Run(cbTransform, [&](auto& w) { w.Transform(tr); });
  };
  RecordHeader end{QEL_TRANSFORM, 0, 0, QEL_FLAG_TRANSFORM_END | QEL_FLAG_CONVERTED, 0};
  auto expect = [&](const M4& want, const char* what) {
    M4 m = ModelView();
    for (int i = 0; i < 16; i++) EXPECT_NEAR(m[size_t(i)], want[size_t(i)], 1e-4) << what << " " << i;
  };
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glTranslatef(1, 2, 3);
  M4 base = ModelView();
  qelwrite::Transform moveX;
  moveX.translation = qelwrite::Vec3{1, 0, 0};
  qelwrite::Transform turn;
  turn.rotation = qelwrite::Vec4{0, 1, 0, float(M_PI / 2)};

  r->InterpolatorTransform = 0;
  start(moveX);
  expect(base, "no animation has run: the record changes nothing");
  EXPECT_EQ(t->TransformSave.depth, 0);

  r->InterpolatorTransform = 1;
  BeginWalk(t, true);
  start(moveX);
  M4 moved = Mul(base, Translation(1, 0, 0));
  expect(moved, "start");
  start(turn);
  expect(Mul(moved, TurnY(M_PI / 2)), "nested start");
  cbTransform(t, &end, nullptr, 0);
  expect(moved, "the inner end restores the outer transform");
  cbTransform(t, &end, nullptr, 0);
  expect(base, "the outer end restores the pass's matrix");
  cbTransform(t, &end, nullptr, 0);
  expect(base, "an end without a start does nothing");
  EXPECT_EQ(t->TransformSave.depth, 0);

  for (int i = 0; i < QEL_TRANSFORM_LEVELS + 1; i++) start(moveX);
  EXPECT_EQ(t->TransformSave.depth, QEL_TRANSFORM_LEVELS + 1);
  M4 deepest = Mul(base, Translation(QEL_TRANSFORM_LEVELS + 1, 0, 0));
  expect(deepest, "1025 levels");
  cbTransform(t, &end, nullptr, 0);
  expect(deepest, "the level beyond the stack saved nothing, and restores nothing");
  cbTransform(t, &end, nullptr, 0);
  expect(Mul(base, Translation(QEL_TRANSFORM_LEVELS - 1, 0, 0)), "level 1024 restores");
  for (int i = 0; i < QEL_TRANSFORM_LEVELS - 1; i++) cbTransform(t, &end, nullptr, 0);
  expect(base, "all the way back");
  start(moveX);
  BeginWalk(t, true);
  EXPECT_EQ(t->TransformSave.depth, 0) << "a walk from the first record empties the stack";
  r->InterpolatorTransform = 0;
}
