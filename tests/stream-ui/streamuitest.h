// Fixture of the streaming user-interface tests: a streaming-script instance with a real
// drawing widget (the popup-menu tests' fixture), a qnpserver on a loopback address of its
// own that writes every request and steering line into its transcript, and the Player and
// Steering dialogs looked up by their widget names.
#ifndef QEL_STREAMUITEST_H
#define QEL_STREAMUITEST_H

#include <memory>
#include <string>
#include <vector>

#include "../menu/menutest.h"
#include "../stream/streamtest.h"

class StreamUi : public MenuTest {
 protected:
  const char* DocumentType() const override { return "application/x-quelmars"; }
  void TearDown() override;
  // Builds the streaming popup as a right-button press does, without showing it.
  Widget BuildMenu();

  // Starts the server (100000 frames a stream, extra arguments as given) and parses a script of `streams` streams
  // at its address, with extra lines per stream and after the last.
  void Serve(int streams, const std::string& perStream = "", const std::string& tail = "",
             const std::vector<std::string>& args = {});
  // Parses the script into the instance as the end of its stream does.
  void Script(const std::string& text);

  // The transcript's lines that begin with prefix ("PLAY", "steering: ", ...).
  std::vector<std::string> Lines(const std::string& prefix) const;
  // Waits until the transcript has at least n lines that begin with prefix.
  bool WaitLines(const std::string& prefix, size_t n, int ms = 5000);
  // Waits until con.status is the given one.
  bool WaitStatus(int status, int ms = 10000);
  // The Sequence toggles that are set, as "play", "pause", "stop" joined by "+" ("" none).
  std::string Toggles() const;

  // A named widget below a dialog shell (XtNameToWidget path), failing the test without.
  static Widget Descendant(Widget shell, const std::string& path);
  // Types text into a text widget and presses Return in it (its activate action).
  void Enter(Widget text, const std::string& value);
  // Sets a scale and reports the change as a user's move does (its value-changed list).
  void Slide(Widget scale, int value);
  // Clicks button 1 on a point of a widget's window (fractions of its size).
  void ClickAt(Widget w, double fx, double fy);

  std::unique_ptr<Server> server;
};

#endif
