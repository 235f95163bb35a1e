/*
 * Holds a table that pairs a call of each remote sender with the message code and payload bytes
 * expected from it, plus the instance state those bytes depend on. SetPoses has to fill the
 * instance before a case's send function runs, because the pose and stream senders take no values
 * as arguments and their expected payloads repeat the numbers stored there. The two must be
 * changed together.
 */
#include "sendercases.h"

#include <string.h>

#include "npdraw.h"
#include "npdrawcb.h"
#include "remote.h"

// These values also stand as literal text in the AnnotateWithTextRemote payload, so a change here
// needs the same change there.
const int32_t kFeatures[5] = {10, 1, 80, 9, 6};
// All three are exact in binary, so their eight-decimal form in the expected text has no rounding
// digits.
const float kColor[3] = {0.5f, 0.25f, 1.0f};

Bytes Text(const std::string& s) {
  // The iterators stop before the string's terminator, so it is added by hand: "ab" becomes 61 62
  // 00, three bytes.
  Bytes b(s.begin(), s.end());
  b.push_back(0);
  return b;
}

std::vector<SenderCase> SenderCases() {
  auto i1 = [](int v) { return IntWords({v}); };
  // Fields are positional: name, call, code, payload. A case that leaves out the fifth keeps
  // upstreamAlone true; only FrameNumberRemote sets it false.
  return {
      {"SetQuatObjectRemote", [](WNDPROP* w) { SetQuatObjectRemote(w, 3); }, 1,
       FloatWords({0.1f, 0.2f, 0.3f, 0.4f, 3})},
      {"SetQuatCameraRemote sends record 0", [](WNDPROP* w) { SetQuatCameraRemote(w, 3); }, 2,
       FloatWords({0.5f, 0.6f, 0.7f, 0.8f})},
      {"SetQuatFocalRemote sends record 0", [](WNDPROP* w) { SetQuatFocalRemote(w, 3); }, 3,
       FloatWords({-1, -2, -3, -4})},
      {"SetTranslationRemote", [](WNDPROP* w) { SetTranslationRemote(w, 3); }, 4,
       FloatWords({7, 8, 9, 3})},
      {"SetScaleRemote", [](WNDPROP* w) { SetScaleRemote(w, 3); }, 5, FloatWords({2.5f, 3})},
      {"ViewHomeRemote", ViewHomeRemote, 6, {}},
      {"ViewNextCamRemote", ViewNextCamRemote, 7, {}},
      {"ViewNextSubCamRemote", ViewNextSubCamRemote, 8, {}},
      {"ViewPrevCamRemote", ViewPrevCamRemote, 9, {}},
      {"ViewCamRemote", [](WNDPROP* w) { ViewCamRemote(w, 4); }, 10, i1(4)},
      {"ToggleLightingRemote", [](WNDPROP* w) { ToggleLightingRemote(w, 1); }, 11, i1(1)},
      {"ToggleHeadLightRemote", [](WNDPROP* w) { ToggleHeadLightRemote(w, 0); }, 12, i1(0)},
      {"HeadLightIntensityRemote", [](WNDPROP* w) { HeadLightIntensityRemote(w, 37); }, 13,
       i1(37)},
      {"ToggleSceneLightRemote", [](WNDPROP* w) { ToggleSceneLightRemote(w, 1); }, 14, i1(1)},
      {"SceneLightIntensityRemote", [](WNDPROP* w) { SceneLightIntensityRemote(w, 99); }, 15,
       i1(99)},
      {"ToggleAmbientLightRemote", [](WNDPROP* w) { ToggleAmbientLightRemote(w, 1); }, 16, i1(1)},
      {"AmbientLightIntensityRemote", [](WNDPROP* w) { AmbientLightIntensityRemote(w, 5); }, 17,
       i1(5)},
      {"LoopCamerasRemote", [](WNDPROP* w) { LoopCamerasRemote(w, 1); }, 18, i1(1)},
      {"InterpolateCamerasRemote", [](WNDPROP* w) { InterpolateCamerasRemote(w, 1); }, 19, i1(1)},
      {"ToggleBackgroundRemote", [](WNDPROP* w) { ToggleBackgroundRemote(w, 1); }, 21, i1(1)},
      {"BackgroundIntensityRemote", [](WNDPROP* w) { BackgroundIntensityRemote(w, 64); }, 22,
       i1(64)},
      {"PlayStreamRemote sends the start position", PlayStreamRemote, 23, FloatWords({12.5f})},
      {"StopStreamRemote", StopStreamRemote, 24, {}},
      {"PauseStreamRemote", PauseStreamRemote, 25, {}},
      {"ToggleComplexityRemote", [](WNDPROP* w) { ToggleComplexityRemote(w, 1); }, 26, i1(1)},
      {"FramerateRemote", [](WNDPROP* w) { FramerateRemote(w, 2, 30); }, 27, IntWords({2, 30})},
      {"ToggleForceSpeedRemote", [](WNDPROP* w) { ToggleForceSpeedRemote(w, 1); }, 28, i1(1)},
      {"ToggleSpecularLightRemote", [](WNDPROP* w) { ToggleSpecularLightRemote(w, 0); }, 29,
       i1(0)},
      {"SpecularLightIntensityRemote", [](WNDPROP* w) { SpecularLightIntensityRemote(w, 100); },
       30, i1(100)},
      {"AnnotateWithTextRemote",
       [](WNDPROP* w) { AnnotateWithTextRemote(w, 3, "hello world", kFeatures, kColor); }, 31,
       Text("3 10 1 80 9 6 0.50000000 0.25000000 1.00000000 hello world")},
      {"FrameNumberRemote", [](WNDPROP* w) { FrameNumberRemote(w, 17); }, 32, i1(17), false},
  };
}

void SetPoses(PluginInstance* This) {
  const float obj[4] = {0.1f, 0.2f, 0.3f, 0.4f}, cam[4] = {0.5f, 0.6f, 0.7f, 0.8f},
              foc[4] = {-1, -2, -3, -4};
  memcpy(This->Rotation.Object[3].quat.current, obj, sizeof obj);
  // Record 0, although the cases pass 3 to the camera and focal senders: a sender that used its
  // argument as the index would miss these values.
  memcpy(This->Rotation.Camera[0].quat.current, cam, sizeof cam);
  memcpy(This->Rotation.Focal[0].quat.current, foc, sizeof foc);
  // The stored fourth component is 0 while the expected payload ends in 3, the tool number, so
  // sending the stored one would show up as a mismatch.
  This->Translation.Object[3] = {7, 8, 9, 0};
  This->Scale.Object[3].value = 2.5f;
  This->con.npt_from = 12.5f;
}

