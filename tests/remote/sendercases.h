// Every sender with the message it makes from the poses SetPoses gives an instance.
#ifndef QEL_SENDERCASES_H
#define QEL_SENDERCASES_H

#include <functional>
#include <string>
#include <vector>

#include "remotetest.h"

struct SenderCase {
  const char* name;
  std::function<void(WNDPROP*)> send;
  int code;
  Bytes payload;
  bool upstreamAlone = true;  // sends while only the upstream connection is open
};

// The label features and colour the label sender uses.
extern const int32_t kFeatures[5];
extern const float kColor[3];

// A text payload: the characters and their NUL.
Bytes Text(const std::string& s);

std::vector<SenderCase> SenderCases();
// Poses of tool 3 (and camera and focal record 0) and the start position that the cases'
// payloads hold.
void SetPoses(PluginInstance* This);

#endif
