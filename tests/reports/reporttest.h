// Fixture of the report and snapshot tests: the popup-menu fixture (a real drawing widget on
// the private X server, entries chosen with XTest) whose browser also takes written pages
// and URL requests, a document sent through the real stream intake, and the outside tools
// that check what the plug-in wrote (headless Chromium, libtiff's tools, ImageMagick).
#ifndef QEL_REPORTTEST_H
#define QEL_REPORTTEST_H

#include <map>
#include <string>
#include <vector>

#include "../menu/menutest.h"

// What the browser was given: finished pages by window name, URL requests, streams ended
// with an error.
struct BrowserRecord {
  std::map<std::string, std::string> pages;
  std::vector<std::pair<std::string, std::string>> requests;  // URL, target
  int failedPages = 0;
  int writeLimit = 0;  // > 0: NPN_Write takes at most this many bytes per call
};
BrowserRecord& Browser();

// Runs a command; its standard output, and its exit status in *status (when given).
std::string RunCommand(const std::string& command, int* status = nullptr);
// Headless Chromium: the DOM of a page after loading, and a screenshot of it.
std::string ChromiumDom(const std::string& url);
bool ChromiumScreenshot(const std::string& url, const std::string& png, int width, int height);

class ReportTest : public MenuTest {
 protected:
  void SetUp() override;
  // The configuration written before the instance is made (antialiasing off, so the front
  // buffer and the window show the same pixels).
  virtual std::string Config() const { return "antiAliasing: 0\n"; }
  // Sends a document through the intake as a browser does, under url, and waits until it
  // has been painted whole.
  void Load(const std::string& doc, const std::string& url = "file:///doc/scene.qel");
};

#endif
