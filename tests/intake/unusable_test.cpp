// Documents that arrive but cannot be drawn: one "Quelmar: " line naming the document on
// standard error and in the status line, once per stream, and the transfer ends (so the
// frame loop shows the background); documents that can be drawn say nothing.
#include "intaketest.h"  // GoogleTest before the X headers

#include <string>

#include "../core/coretest.h"
#include "qelwrite.h"
#include "testutil.h"

namespace {

struct Case {
  const char* name;
  const char* type;
  std::string doc;
  const char* why;  // null: nothing is said
};

TEST_F(IntakeTest, ADocumentThatCannotBeDrawnIsNamedOnce) {
  qelwrite::SceneWriter noHeader;
  noHeader.Cube(1, 1, 1);
  noHeader.Header();
  const std::string scene = SceneDocument(5);
  const Case cases[] = {
      {"a first record that is no Header", "application/x-quelmar", noHeader.str(),
       "not a scene document"},
      {"text", "application/x-quelmar", "<html><body>moved</body></html>\n", "not a scene document"},
      {"an empty document", "application/x-quelmar", "", "holds no complete record"},
      {"a Header cut short", "application/x-quelmar", scene.substr(0, 5), "holds no complete record"},
      {"a Header whose payload is missing", "application/x-quelmar",
       std::string("\0\0\0\0\0\0\0\x64", 8) + std::string(20, '\0'), "holds no complete record"},
      {"bytes no image reader knows", "image/tiff", Noise(300, 4), "not an image the plug-in reads"},
      {"an empty image document", "image/x-rgb", "", "not an image the plug-in reads"},
      {"a scene", "application/x-quelmar", scene, nullptr},
      {"a Header alone", "application/x-quelmar", scene.substr(0, 8), nullptr},
      {"a scene cut inside its second record", "application/x-quelmar", scene.substr(0, 13), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    New(c.type);
    UseTimers();
    StatusLines().clear();
    const std::string url = "http://h/doc/" + std::string(c.name).substr(0, 5) + ".x";
    testing::internal::CaptureStderr();
    {
      Stream s(npp(), url);
      if (!c.doc.empty()) s.Send(c.doc, {7});
      EXPECT_EQ(s.End(), NPERR_NO_ERROR);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(This->transferInProgress, 0);
    int said = 0;
    for (const std::string& line : StatusLines()) said += line.rfind("Quelmar: ", 0) == 0;
    if (c.why) {
      const std::string line = "Quelmar: " + url + ": " + c.why;
      EXPECT_EQ(err, line + "\n");
      EXPECT_EQ(said, 1);
      EXPECT_EQ(StatusLines().empty() ? "" : StatusLines().back(), line);
    } else {
      EXPECT_EQ(err, "");
      EXPECT_EQ(said, 0);
    }
    // The picture is requested, so the area changes from the widget's colour.
    EXPECT_NE(This->DelayedRedrawTimer, 0u);
    EXPECT_GE(MsUntilCleared(This->DelayedRedrawTimer), 0);
    EXPECT_EQ(NPP_Destroy(npp(), nullptr), NPERR_NO_ERROR);
    This = nullptr;
  }
}

}  // namespace
