// Fixtures of the sequence and time-sensor tests: the intake's instance and browser streams,
// a browser that records the URLs the plug-in asks for (and answers as the test says),
// instances made with embed parameters, documents placed in scene buffers as the intake
// leaves them, and walks of the instance's scenes without a window.
#ifndef QEL_SEQUENCETEST_H
#define QEL_SEQUENCETEST_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "../intake/intaketest.h"
#include "npdraw.h"

class SequenceTest : public IntakeTest {
 protected:
  void SetUp() override;

  // A scene instance with these embed parameters (name, value; a null value: none).
  PluginInstance* Open(const std::vector<std::pair<const char*, const char*>>& params = {});
  // The URLs asked for since the last call, in order.
  std::vector<std::string> Requested();
  // The browser's answer to the following requests.
  void Answer(NPError e);
  // The frame asked for last arrives whole through the intake, at "http://h/seq/<url>".
  void Arrive(const std::string& doc);
  // Arrive, then the swap the timer would run.
  void ArriveAndSwap(const std::string& doc);
  // Walks every scene from its first record, as each full frame does.
  void Walk();

  std::string last_;  // the URL asked for last
};

// The URLs the recording browser was asked for since the last call, in order; whether any
// are waiting.
std::vector<std::string> TakeRequests();
bool RequestsWaiting();

// Puts a whole document into buffer b as the intake leaves it: in the arena, converted, no
// stream filling it.
void Place(SceneBuffer& b, const std::string& doc);

// A frame document: a Header record and a cube of side `size`.
std::string CubeFrame(float size);

// Reads `count` floats at byte `offset` of a buffer.
std::vector<float> FloatsAt(const char* data, size_t offset, int count);

#endif
