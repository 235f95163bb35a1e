// Cameras in the frame loop of a real drawing widget: replay takes one step per painted
// frame, and a camera chosen before the scene's cameras were known ends at the last one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frametest.h"
#include "npcamera.h"
#include "npdraw.h"
#include "qelwrite.h"

namespace {

std::string ThreeCameras() {
  qelwrite::SceneWriter w;
  w.Header();
  for (float z : {10.0f, 12.0f, 14.0f}) {
    qelwrite::Camera c;
    c.position = {0, 0, z};
    c.focalDistance = z;
    w.Camera(c);
  }
  w.Cube(1, 1, 1);
  return w.str();
}

class CameraFrameTest : public FrameTest {
 protected:
  // The cameras and steps after each of `frames` painted frames.
  std::vector<std::pair<int, int>> Replay(int frames) {
    std::vector<std::pair<int, int>> seen;
    for (int i = 0; i < frames; i++) {
      PaintInline();
      seen.push_back({rec->Camera, rec->SubCamera});
    }
    return seen;
  }
};

}  // namespace

TEST_F(CameraFrameTest, ReplayStepsOncePerPaintedFrame) {
  SetWindow(80, 60);
  Deliver(ThreeCameras());
  PaintInline();  // the first complete picture registers the cameras
  ASSERT_EQ(rec->MaxCamera, 3);
  ASSERT_EQ(rec->Camera, 1);
  rec->PlayCameras = 1;
  rec->LoopCameras = 0;
  rec->InterpolateCameras = 0;
  using Seen = std::vector<std::pair<int, int>>;
  EXPECT_EQ(Replay(3), (Seen{{2, 0}, {3, 0}, {3, 0}}));
  EXPECT_EQ(rec->PlayCameras, 0) << "replay ends at the last camera";

  rec->PlayCameras = 1;
  rec->LoopCameras = 1;
  rec->InterpolateCameras = 1;
  rec->MaxSubCamera = 2;
  EXPECT_EQ(Replay(4), (Seen{{3, 1}, {1, 0}, {1, 1}, {2, 0}})) << "a loop of flights";
  EXPECT_EQ(rec->PlayCameras, 1);
  rec->PlayCameras = 0;
}

TEST_F(CameraFrameTest, ACameraBeyondTheSceneEndsAtItsLast) {
  SetWindow(80, 60);
  rec->Camera = QEL_MAX_CAMERAS;  // as CAMERA=99999 leaves it
  Deliver(ThreeCameras());
  PaintInline();
  EXPECT_EQ(rec->Camera, 3);
}
