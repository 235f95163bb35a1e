// A document that has arrived but can be drawn neither as a scene nor as an image: the frame
// shows the configured background, in the window read back with XGetImage, instead of
// leaving the widget's colour.
#include "frametest.h"

#include <string.h>

#include <algorithm>
#include <string>

#include "npdraw.h"
#include "pictures.h"
#include "qelwrite.h"

namespace {

int Count(const std::vector<int>& v, int x) { return int(std::count(v.begin(), v.end(), x)); }

TEST_F(FrameTest, AnArrivedDocumentThatCannotBeDrawnShowsTheBackground) {
  SetWindow(100, 80);
  qelwrite::SceneWriter noHeader;
  noHeader.Cube(1, 1, 1);
  noHeader.Header();
  struct Case {
    const char* what;
    std::string doc;
    float colour[3];
    int r, g, b;
  } cases[] = {
      {"no document", "", {1.0f, 0.5f, 0.0f}, 255, 128, 0},
      {"a document of one byte", std::string(1, '\0'), {0.0f, 0.0f, 0.6f}, 0, 0, 153},
      {"no Header first", noHeader.str(), {0.2f, 0.8f, 0.2f}, 51, 204, 51},
      {"text", "<html>moved</html>", {0.6f, 0.2f, 0.4f}, 153, 51, 102},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Forget();
    if (c.doc.empty()) rec->transferInProgress = 0;  // the intake ends an empty transfer
    else Deliver(c.doc, -1, true);
    memcpy(rec->BackgroundColor, c.colour, sizeof c.colour);
    rec->Background = 0;
    // Twice: the first paint after the transfer, then an exposed frame.
    for (int frame = 0; frame < 2; frame++) {
      int mark = Mark();
      PaintInline();
      EXPECT_EQ(Props(MD_REDRAW, mark).size(), 1u);
      for (int code : Props(MD_REDRAW, mark)) EXPECT_GE(code, 0) << "an early exit";
      EXPECT_EQ(Count(Events(mark), MD_PAINT_START), 1);
      ExpectUniform(Shown(), c.r, c.g, c.b, 1);
    }
    EXPECT_EQ(rec->transferedAndExposed, 1);
  }
}

}  // namespace
