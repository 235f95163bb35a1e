// The dialogs of an instance on the private X server: their trees as the cooperation
// receiver and the menu commands look them up, one window each however often they are
// opened, hiding on the window manager's close, the figures of the Information dialog and
// its log area, the message dialog, the media-button images, and the fields of the Sequence
// Control and Remote Configuration dialogs typed with XTest.
// clang-format off
#include "dialogtest.h"  // GoogleTest before the X headers
// clang-format on

#include <arpa/inet.h>
#include <errno.h>
#include <signal.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <GL/glx.h>
#include <X11/Shell.h>
#include <X11/Xatom.h>
#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/LabelG.h>
#include <Xm/List.h>
#include <Xm/MessageB.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Scale.h>
#include <Xm/ScrolledW.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include "coretest.h"
#include "hostcoop.h"
#include "hosttest.h"
#include "npdraw.h"
#include "npxdialog.h"
#include "npxwin.h"
#include "qelwrite.h"
#include "remote.h"
#include "testutil.h"
#include "tools.h"

// A loopback port with nothing listening on it right now; also the one with which the
// nphost helpers start a cooperation server.
int FreePort() {
  // The port is free only at the moment of return, since the socket that held it is closed again.
  // Another process may take it before the caller binds, which is why the tests that start a
  // server ask for a new port and try again, up to 20 times.
  int s = socket(AF_INET, SOCK_STREAM, 0);
  // Zeroing the address leaves sin_port 0, and binding to port 0 makes the kernel pick an unused
  // port.
  struct sockaddr_in a {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  // Reads back the port the kernel chose. It arrives in network byte order, hence the ntohs on
  // return.
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

namespace {

// A widget expected below a shell. The path is in XtNameToWidget form: a dot steps to a direct
// child, a star skips any number of levels. The kind is compared with XtClass for identity, so a
// subclass of the expected class does not pass.
struct Node {
  std::string path;
  WidgetClass kind;
};

// What one dialog must look like: its window title, the class of its shell and its nodes. The
// nodes must not be empty, because the reopening test takes the last one as its sample widget.
struct Tree {
  Dialog dialog;
  const char* title;
  WidgetClass shell;
  std::vector<Node> nodes;
};

// Every path that the menu commands, the cooperation code and the Part's trees name.
std::vector<Tree> Trees() {
  // The fixed paths stand in the initializer; the numbered buttons and the ten nodes of the
  // Intensities dialog, which starts with an empty list, are appended by the loop further down.
  std::vector<Tree> trees = {
      {Dialog::Info,
       "QEL-Info",
       topLevelShellWidgetClass,
       {{"info_form0", xmFormWidgetClass},
        {"info_form0.info_frame", xmFrameWidgetClass},
        {"info_form0.info_frame.Infos", xmLabelGadgetClass},
        {"info_form0.info_frame.info_rowcol", xmRowColumnWidgetClass},
        {"info_form0.info_frame.info_rowcol.info_form", xmFormWidgetClass},
        {"info_form0.info_frame.info_rowcol.info_form.info_label", xmLabelWidgetClass},
        {"info_form0.info_frame.info_rowcol.info_form.info_text", xmTextWidgetClass},
        {"info_form0*Log Messages", xmLabelGadgetClass},
        {"info_form0*logarea", xmTextWidgetClass}}},
      {Dialog::Views,
       "Quelmar - Camera Parameters",
       topLevelShellWidgetClass,
       {{"views_col", xmRowColumnWidgetClass},
        {"views_col.views1_rowcol", xmRowColumnWidgetClass},
        {"views_col.views_rowcol.LoopCameras", xmToggleButtonWidgetClass},
        {"views_col.views_rowcol.InterpolateCameras", xmToggleButtonWidgetClass}}},
      {Dialog::Sequence,
       "Quelmar - Sequence Control",
       topLevelShellWidgetClass,
       {{"sequence_col", xmRowColumnWidgetClass},
        {"sequence_col.sequence_rowcol.sequence_scale", xmScaleWidgetClass},
        {"sequence_col*Loop", xmToggleButtonWidgetClass},
        {"sequence_col*text1", xmTextFieldWidgetClass},
        {"sequence_col*text2", xmTextFieldWidgetClass}}},
      {Dialog::Remote,
       "Quelmar - Remote Configuration",
       topLevelShellWidgetClass,
       {{"remote_form", xmFormWidgetClass},
        {"remote_form.remote_frame0.Connected Clients", xmLabelGadgetClass},
        {"remote_form.remote_frame0.remote_rowcol0*remote_list0", xmListWidgetClass},
        {"remote_form.remote_frame1.Remote Server", xmLabelGadgetClass},
        {"remote_form.remote_frame1.remote_rowcol1.Active", xmToggleButtonWidgetClass},
        {"remote_form.remote_frame1.remote_rowcol1.remote_rowcol1a.remote_server_port",
         xmTextFieldWidgetClass},
        {"remote_form.remote_client_frame.Remote Client", xmLabelGadgetClass},
        {"remote_form.remote_client_frame.remote_rowcol2.Connected", xmToggleButtonWidgetClass},
        {"remote_form.remote_client_frame.remote_rowcol2.remote_client_port",
         xmTextFieldWidgetClass},
        {"remote_form.remote_close_frame.remote_form3.Close", xmPushButtonWidgetClass}}},
      {Dialog::Intensities,
       "Quelmar - Light and Background Intensities",
       transientShellWidgetClass,
       {}},
  };
  auto add = [](Tree& t, const std::string& path, WidgetClass kind) {
    t.nodes.push_back({path, kind});
  };
  for (Tree& t : trees) {
    // The prefix of the media-button row, or null for the dialogs that have none. The null ends
    // the button loop below before its first pass.
    const char* row = t.dialog == Dialog::Views      ? "views_col.views1_rowcol."
                      : t.dialog == Dialog::Sequence ? "sequence_col.sequence_rowcol."
                                                     : nullptr;
    // Adds image_button0 to image_button5, so for Views the first path becomes
    // views_col.views1_rowcol.image_button0.
    for (int i = 0; row && i < 6; i++)
      add(t, row + std::string("image_button") + std::to_string(i), xmPushButtonWidgetClass);
    // What follows belongs to the Intensities dialog: five toggles and five scales, all direct
    // children of one row-column.
    if (t.dialog != Dialog::Intensities) continue;
    for (const char* n : {"headlight", "scenelight", "ambientlight", "specularlight", "background"})
      add(t, std::string("intensities_rowcol0.") + n, xmToggleButtonWidgetClass);
    for (const char* n : {"HeadlightScale", "ScenelightScale", "AmbientlightScale",
                          "SpecularlightScale", "BackgroundScale"})
      add(t, std::string("intensities_rowcol0.") + n, xmScaleWidgetClass);
  }
  return trees;
}

// Indexes by the enumerator's value, so the names must stand in the order in which Dialog declares
// its enumerators. The result labels failures through SCOPED_TRACE.
const char* Name(Dialog d) {
  static const char* kNames[] = {"Info", "Views", "Sequence", "Remote", "Intensities"};
  return kNames[int(d)];
}

// A triangle, so the document has a few records and a known size.
std::string Triangle() {
  qelwrite::SceneWriter w;
  w.Header();
  w.FaceSet(2, 0, qelwrite::Words().n(0, 0, 1).v(-1, -1, 0).v(1, -1, 0).v(0, 1, 0));
  return w.str();
}

// The rows of the Information dialog: label (without ": ") and value.
std::vector<std::pair<std::string, std::string>> InfoRows(Widget shell) {
  // Each child of the row-column is the form of one row, so the result keeps the order in which
  // the rows were made and a comparison also notices missing, extra or swapped rows.
  std::vector<std::pair<std::string, std::string>> rows;
  Widget rowcol = XtNameToWidget(shell, "info_form0.info_frame.info_rowcol");
  // Without the row-column the result is empty, so a comparison fails in the test rather than Xt
  // being asked about a null widget.
  if (!rowcol) return rows;
  WidgetList kids = nullptr;
  Cardinal n = 0;
  // For XmNchildren the toolkit hands out its own array, not a copy: it must not be freed, and it
  // holds only until the children change.
  XtVaGetValues(rowcol, XmNchildren, &kids, XmNnumChildren, &n, NULL);
  for (Cardinal i = 0; i < n; i++) {
    // The label is a direct child of the row's form, but the text is looked up with a star,
    // because a long value sits one level deeper inside a scrolled window.
    std::string label = DialogTest::LabelOf(XtNameToWidget(kids[i], "info_label"));
    // Cuts one trailing colon and space and nothing else: "Bytes: " has 7 characters and becomes
    // the 5 of "Bytes". A label without that ending stays as it is.
    if (label.size() >= 2 && label.compare(label.size() - 2, 2, ": ") == 0)
      label.resize(label.size() - 2);
    rows.push_back({label, DialogTest::TextOf(XtNameToWidget(kids[i], "*info_text"))});
  }
  return rows;
}

// Takes the first row with the label. A missing row yields a text that names the label, so a
// failed comparison says what was sought.
std::string RowValue(Widget shell, const std::string& label) {
  for (auto& r : InfoRows(shell))
    if (r.first == label) return r.second;
  return "(no row " + label + ")";
}

// Replaces the instance's document URL.
void SetURL(PluginInstance* This, const std::string& url) {
  // The old string goes back through MapStrFree and the new one comes from MapStrdup, so the field
  // keeps holding a string of the same allocator. Pointers to the old URL are invalid afterwards.
  MapStrFree(const_cast<char*>(This->URL));
  This->URL = MapStrdup(url.c_str());
}

// Standard error while f runs.
template <class F>
std::string StderrOf(F f) {
  // The redirection works on descriptor 2, not on the stream, so it also catches output that
  // libraries write. This first flush sends earlier buffered text to the real standard error
  // instead of into the file.
  fflush(stderr);
  // The name is fixed and the file is truncated on opening, so it holds the output of the latest
  // call.
  std::string path = TestDir() + "/stderr.txt";
  int saved = dup(2);
  FILE* out = fopen(path.c_str(), "w");
  dup2(fileno(out), 2);
  f();
  // Must come before descriptor 2 is put back, or text still buffered from f would miss the file.
  fflush(stderr);
  // Points descriptor 2 at the original again. The duplicate kept for this is then closed, and so
  // is the file, before it is read.
  dup2(saved, 2);
  close(saved);
  fclose(out);
  return ReadFile(path);
}

// A blocking connect to the loopback port: the descriptor, or -1 when it is refused.
int ConnectTo(int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in a {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  // Success means that the kernel completed the connection from the listen backlog. The server may
  // not have accepted yet, so callers that need the accept still have to run the event loop and
  // wait for it.
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  // The caller owns the descriptor. Closing it is also how the tests play a peer that leaves.
  return s;
}

// A missing widget counts as unset, so the Motif call is not made on null.
bool Set(Widget toggle) { return toggle && XmToggleButtonGetState(toggle); }

// ---- Trees, windows and lifetimes ----

TEST_F(DialogTest, EachDialogHasItsTitleAndTree) {
  for (const Tree& t : Trees()) {
    SCOPED_TRACE(Name(t.dialog));
    Widget shell = Open(t.dialog);
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(Title(shell), t.title);
    EXPECT_EQ(XtClass(shell), t.shell);
    // The parent decides how long the dialog lives: destroying the drawing widget takes its
    // dialogs along, which the end of the instance and the end of full screen rely on.
    EXPECT_EQ(XtParent(shell), rec->Inline.widget) << "made under the drawing widget";
    for (const Node& n : t.nodes) {
      Widget w = At(shell, n.path.c_str());
      // XtClass needs a widget, so the class is compared only for a path that was found.
      if (w) {
        EXPECT_EQ(XtClass(w), n.kind) << n.path;
      }
    }
  }
}

TEST_F(DialogTest, OpenedTwiceOneWindowClosedAndReopenedTheSameWidgets) {
  for (const Tree& t : Trees()) {
    SCOPED_TRACE(Name(t.dialog));
    Widget shell = Open(t.dialog);
    ASSERT_NE(shell, nullptr);
    // One widget from inside the tree is remembered. Finding the same pointer after closing and
    // reopening shows that the contents were kept, not rebuilt under the same shell.
    Widget deep = At(shell, t.nodes.back().path.c_str());
    EXPECT_EQ(Open(t.dialog), shell);
    // The second request must have raised or shown the existing window; a dialog built twice would
    // give two windows with this title.
    EXPECT_EQ(WindowsTitled(t.title), 1);

    // The close request travels as an X event, so the hiding becomes visible only after events
    // have been pumped.
    CloseByWindowManager(shell);
    EXPECT_TRUE(PumpUntil([&] { return !IsShown(shell); })) << "closing hides the window";
    EXPECT_EQ(ShellOf(t.dialog), shell) << "and keeps the dialog";
    EXPECT_EQ(Open(t.dialog), shell);
    EXPECT_EQ(XtNameToWidget(shell, t.nodes.back().path.c_str()), deep);
    EXPECT_EQ(WindowsTitled(t.title), 1);
  }
}

// Each destroy callback clears the fields that name the dialog's widgets; the next request
// builds it anew.
TEST_F(DialogTest, DestroyedDialogsClearTheirFields) {
  for (const Tree& t : Trees()) Open(t.dialog);
  // The fields must be set before the destruction; otherwise the null checks below would pass
  // without a destroy callback having done anything.
  for (Widget w : {rec->InfoDialog.Primitives, rec->InfoDialog.Bytes, rec->InfoDialog.RenderTime,
                   rec->InfoDialog.TransferTime, rec->InfoDialog.LogArea,
                   rec->SequenceDialog.FrameText, rec->SequenceDialog.FrameSlider,
                   rec->RemoteDialog.List})
    EXPECT_NE(w, nullptr);
  // The shells are destroyed directly, not through a dialog's own close path, so the fields can be
  // cleared only by what the destruction itself triggers.
  for (const Tree& t : Trees()) XtDestroyWidget(ShellOf(t.dialog));
  Pump();
  EXPECT_EQ(rec->InfoDialog.Shell, nullptr);
  EXPECT_EQ(rec->InfoDialog.Primitives, nullptr);
  EXPECT_EQ(rec->InfoDialog.Bytes, nullptr);
  EXPECT_EQ(rec->InfoDialog.RenderTime, nullptr);
  EXPECT_EQ(rec->InfoDialog.TransferTime, nullptr);
  EXPECT_EQ(rec->InfoDialog.LogArea, nullptr);
  EXPECT_EQ(rec->ViewsDialog.Shell, nullptr);
  EXPECT_EQ(rec->SequenceDialog.Shell, nullptr);
  EXPECT_EQ(rec->SequenceDialog.FrameText, nullptr);
  EXPECT_EQ(rec->SequenceDialog.FrameSlider, nullptr);
  EXPECT_EQ(rec->RemoteDialog.Shell, nullptr);
  EXPECT_EQ(rec->RemoteDialog.List, nullptr);
  EXPECT_EQ(rec->IntensitiesDialog.Shell, nullptr);
  // A stale field would show here, as the request would find a shell that no longer exists instead
  // of building one.
  for (const Tree& t : Trees()) EXPECT_NE(Open(t.dialog), nullptr) << Name(t.dialog);
}

// The instance's end destroys its open dialogs: their windows go from the server.
TEST_F(DialogTest, TheInstancesEndDestroysItsDialogs) {
  std::vector<Window> windows;
  // The window ids are taken now, because the widgets they belong to are gone after Recreate.
  for (const Tree& t : Trees()) windows.push_back(XtWindow(Open(t.dialog)));
  Recreate({});
  // Waits until the server has handled the requests sent so far, the destruction of the windows
  // included.
  XSync(display, False);
  for (Window w : windows) {
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    // Asking about a destroyed window raises BadWindow, and Xlib's default handler ends the
    // process on that. The handler here swallows the error and leaves the verdict to the return
    // value of XQueryTree.
    XErrorHandler old = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    bool exists = XQueryTree(display, w, &root, &parent, &kids, &n);
    // Lets any outstanding error arrive while the quiet handler is still installed; after the old
    // one is back it would end the test program.
    XSync(display, False);
    XSetErrorHandler(old);
    // The list is allocated only when the query succeeds, and it starts as null for the expected
    // failure.
    if (kids) XFree(kids);
    EXPECT_FALSE(exists) << "window " << w;
  }
}

// In full screen the dialogs live on the full-screen target and stay above its window;
// leaving full screen takes them with that target, and they come back on the embedded one.
TEST_F(DialogTest, FullScreenDialogsStayAboveTheFullScreenWindow) {
  // The menu callback is called directly, with the instance as its client data.
  FullScreenMonoCB(nullptr, rec, nullptr);
  ASSERT_TRUE(rec->FullScreen);
  ASSERT_NE(rec->fullScreen.shell, nullptr);
  Pump();
  // The popup of the full-screen window is another test's matter: the dialogs' commands here.
  for (Dialog d : {Dialog::Views, Dialog::Intensities}) {
    Widget shell = Open(d, false);
    ASSERT_NE(shell, nullptr);
    // Same request, different parent: while full screen is on, the dialog hangs below the
    // full-screen drawing widget and not the embedded one.
    EXPECT_EQ(XtParent(shell), rec->fullScreen.widget);
    Window owner = 0;
    // The window manager keeps a window above the one named in its transient-for property. Without
    // the property a dialog could vanish behind the full-screen window.
    ASSERT_TRUE(XGetTransientForHint(display, XtWindow(shell), &owner)) << Name(d);
    EXPECT_EQ(owner, XtWindow(rec->fullScreen.shell)) << Name(d);
  }
  FullScreenEnd(rec);
  Pump();
  // Null fields show that the shells were destroyed with the full-screen target. Had they stayed
  // set, the next request would reuse a widget below a parent that is gone.
  EXPECT_EQ(rec->ViewsDialog.Shell, nullptr);
  EXPECT_EQ(rec->IntensitiesDialog.Shell, nullptr);
  Widget views = Open(Dialog::Views);
  ASSERT_NE(views, nullptr);
  EXPECT_EQ(XtParent(views), rec->Inline.widget);
  Window owner = 0;
  // On the embedded target the Views dialog is a plain top-level shell, so its window carries no
  // transient-for property and the query returns zero.
  EXPECT_FALSE(XGetTransientForHint(display, XtWindow(views), &owner));
}

// ---- Information dialog ----

TEST_F(DialogTest, InfoShowsTheFiguresOfTheDocument) {
  const std::string doc = Triangle();
  Deliver(doc);
  SetURL(rec, "http://example.invalid/triangle.qel");
  // With a transfer time of zero there is no rate to compute, so the row must show the bare
  // seconds.
  rec->TransferTime = 0.0f;
  Widget shell = Open(Dialog::Info);
  ASSERT_NE(shell, nullptr);

  // The expected texts are computed from the instance's own visual, so the test holds whatever
  // visual the X server offers.
  XVisualInfo* vi = &rec->Inline.visualInfo;
  int dbl = 0, rgba = 0, red = 0, green = 0, blue = 0, depth = 0, samples = 0;
  glXGetConfig(display, vi, GLX_DOUBLEBUFFER, &dbl);
  glXGetConfig(display, vi, GLX_RGBA, &rgba);
  glXGetConfig(display, vi, GLX_RED_SIZE, &red);
  glXGetConfig(display, vi, GLX_GREEN_SIZE, &green);
  glXGetConfig(display, vi, GLX_BLUE_SIZE, &blue);
  glXGetConfig(display, vi, GLX_DEPTH_SIZE, &depth);
  glXGetConfig(display, vi, GLX_SAMPLES, &samples);
  char visual[96], z[32];
  // A double-buffered RGBA visual with 8 bits each of red, green and blue gives "OpenGL,
  // DoubleBuffered, TrueColor, 24 bit". The depth buffer is not part of this sum and has its own
  // row.
  snprintf(visual, sizeof visual, "OpenGL, %sBuffered, %sColor, %d bit", dbl ? "Double" : "Single",
           rgba ? "True" : "Pseudo", red + green + blue);
  snprintf(z, sizeof z, "%d bit", depth);
  // Zero samples read as "None"; four would read as "4 samples/pixel".
  const std::string aa = samples ? std::to_string(samples) + " samples/pixel" : "None";

  // The rendering time cannot be predicted, so that row is compared with itself; its presence and
  // its place in the order are still checked.
  std::vector<std::pair<std::string, std::string>> want = {
      {"Location", "http://example.invalid/triangle.qel"},
      {"Bytes", std::to_string(doc.size())},
      {"Primitives", std::to_string(rec->Inline.Primitives.sum)},
      {"Transfer", "0.000000 s"},
      {"Rendering", RowValue(shell, "Rendering")},
      {"Visual", visual},
      {"Antialiasing", aa},
      {"Z-Buffer", z},
  };
  EXPECT_EQ(InfoRows(shell), want);
  // Looks for info_text as a direct child of the field's own parent, which holds because the
  // one-line Bytes value has no scrolled window around it.
  EXPECT_EQ(rec->InfoDialog.Bytes, XtNameToWidget(XtParent(rec->InfoDialog.Bytes), "info_text"));
  EXPECT_EQ(TextOf(rec->InfoDialog.Bytes), std::to_string(doc.size()));

  // With a transfer time, the rate: bits over seconds.
  XtDestroyWidget(shell);
  Pump();
  rec->TransferTime = 0.25f;
  shell = Open(Dialog::Info);
  char rate[64];
  // One million bytes in 0.25 s would be 8,000,000 bits, 32,000,000 per second, so "32.00 Mbit/s".
  // The value 0.25 is exact in binary, so the instance's float and the double used here cannot
  // round differently.
  snprintf(rate, sizeof rate, "0.250000 s (%.2f Mbit/s)", double(doc.size()) * 8 / 0.25 / 1e6);
  EXPECT_EQ(RowValue(shell, "Transfer"), rate);
  EXPECT_EQ(TextOf(rec->InfoDialog.TransferTime), rate);
}

TEST_F(DialogTest, InfoLocationScrollsBeyondFiveLinesAndIsShownWhole) {
  // Five newlines make six lines, one more than the field shows at once.
  SetURL(rec, "http://a/\nb\nc\nd\ne\nf");
  Widget shell = Open(Dialog::Info);
  Widget rowcol = At(shell, "info_form0.info_frame.info_rowcol");
  ASSERT_NE(rowcol, nullptr);
  WidgetList kids = nullptr;
  Cardinal n = 0;
  XtVaGetValues(rowcol, XmNchildren, &kids, XmNnumChildren, &n, NULL);
  // Guards the use of the first two children below, the Location and the Bytes rows.
  ASSERT_GT(n, 2u);
  Widget location = XtNameToWidget(kids[0], "*info_text");
  ASSERT_NE(location, nullptr);
  // XmNrows is a short resource, and XtVaGetValues stores exactly that many bytes through the
  // pointer, so the variable must have this type.
  short rows = 0;
  XtVaGetValues(location, XmNrows, &rows, NULL);
  EXPECT_EQ(rows, 5);
  // Motif gives a scrolled text a scrolled window as its parent, so the parent's class tells the
  // two kinds of field apart.
  ASSERT_TRUE(XmIsScrolledWindow(XtParent(location)));
  Widget bar = nullptr;
  XtVaGetValues(XtParent(location), XmNverticalScrollBar, &bar, NULL);
  EXPECT_TRUE(bar && XtIsManaged(bar)) << "a vertical scroll bar";
  // A one-line field has neither.
  Widget bytes = XtNameToWidget(kids[1], "*info_text");
  XtVaGetValues(bytes, XmNrows, &rows, NULL);
  EXPECT_EQ(rows, 1);
  EXPECT_FALSE(XmIsScrolledWindow(XtParent(bytes)));

  XtDestroyWidget(shell);
  Pump();
  // The URL has 23 + 6000 + 4 = 6027 characters and must come back complete, so the row may not
  // pass through a shorter fixed buffer.
  const std::string longURL = "http://example.invalid/" + std::string(6000, 'u') + ".qel";
  SetURL(rec, longURL);
  shell = Open(Dialog::Info);
  EXPECT_EQ(RowValue(shell, "Location"), longURL);
}

TEST_F(DialogTest, InfoWithoutAnEmbeddedContextHasNoVisualRows) {
  GLXContext context = rec->Inline.glxContext;
  // The context is taken away just while the dialog is built, and put back before the first
  // assertion, because a failing ASSERT leaves the test at once and the instance still needs its
  // context afterwards.
  rec->Inline.glxContext = nullptr;
  Widget shell = Open(Dialog::Info);
  rec->Inline.glxContext = context;
  ASSERT_NE(shell, nullptr);
  std::vector<std::string> labels;
  for (auto& r : InfoRows(shell)) labels.push_back(r.first);
  // The exact list shows that the Visual, Antialiasing and Z-Buffer rows are absent and that the
  // other five keep their order.
  EXPECT_EQ(labels, (std::vector<std::string>{"Location", "Bytes", "Primitives", "Transfer",
                                              "Rendering"}));
}

// Log lines of cooperation arrive in the log area while the dialog exists, hidden or not,
// and stay there.
TEST_F(DialogTest, CooperationLinesArriveInTheLogAreaAndStay) {
  Widget shell = Open(Dialog::Info);
  Widget log = rec->InfoDialog.LogArea;
  ASSERT_NE(log, nullptr);
  int port = 0;
  // The port may be taken between FreePort and the server's own bind, so a failed start is
  // repeated with a new port.
  for (int attempt = 0; attempt < 20 && !rec->Remote.Server.active; attempt++) {
    rec->Remote.Server.port = port = FreePort();
    Remote_OpenServerSocket(rec->WndProp);
  }
  ASSERT_TRUE(rec->Remote.Server.active);
  int peer = ConnectTo(port);
  ASSERT_GE(peer, 0);
  // The server accepts from the event loop of this same process, so the line can appear only while
  // events are pumped.
  ASSERT_TRUE(PumpUntil([&] { return TextOf(log).find("Accepted client on slot 0") !=
                                     std::string::npos; }));
  // From here on the dialog is hidden, so the lines caused by the command and by the peer's end
  // are written to a log area that is not on the screen.
  CloseByWindowManager(shell);
  ASSERT_TRUE(PumpUntil([&] { return !IsShown(shell); }));
  // The peer's next-camera command (a header without payload), then its end.
  const unsigned char nextCamera[16] = {1, 7, 5, 0, 10, 0, 0, 9, 0x12, 0x34, 0, 0, 0, 0, 0, 1};
  ASSERT_EQ(write(peer, nextCamera, sizeof nextCamera), ssize_t(sizeof nextCamera));
  ASSERT_TRUE(PumpUntil([&] { return TextOf(log).find("Remote_Receive: ViewNextCam()") !=
                                     std::string::npos; }));
  close(peer);
  // Closing the socket is noticed later, in the event loop. Waiting for the slot to empty makes
  // sure the server has dealt with the peer's end before the log is read.
  ASSERT_TRUE(PumpUntil([&] { return rec->Remote.Server.connected[0] == 0; }));
  EXPECT_EQ(Open(Dialog::Info), shell);
  const std::string text = TextOf(log);
  // Each line is looked for on its own, without its time stamp, so other lines may stand between
  // them. The first two were written while the dialog was visible, the others while it was hidden.
  for (const char* line : {"Remote Server activated\n", "Accepted client on slot 0\n",
                           "Remote_Receive: ViewNextCam()\n", "Remote Server Socket closed.\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  // Each line is stamped with the time of day.
  EXPECT_TRUE(text[0] >= '0' && text[0] <= '9') << text.substr(0, 40);
  // Stops the listening so that later tests start without a server.
  Remote_ShutdownServer(rec->WndProp);
}

// An instance that runs for days keeps only its last lines: past 10,000 the oldest 1,000 go.
TEST_F(DialogTest, TheLogAreaKeepsItsLastLines) {
  Open(Dialog::Info);
  Widget log = rec->InfoDialog.LogArea;
  ASSERT_NE(log, nullptr);
  // Fills the log exactly to its limit, where nothing may be dropped yet.
  for (int i = 1; i <= 10000; i++) log_msg_to_logarea(rec->WndProp, "line %d\n", i);
  // Every message ends in one newline, so the newlines count the lines.
  auto count = [](const std::string& s) { return std::count(s.begin(), s.end(), '\n'); };
  std::string text = TextOf(log);
  EXPECT_EQ(count(text), 10000);
  EXPECT_NE(text.find(": line 1\n"), std::string::npos);
  // The first line over the limit triggers the cut: 10,001 lines less the oldest 1,000 leave
  // 9,001.
  log_msg_to_logarea(rec->WndProp, "line %d\n", 10001);
  text = TextOf(log);
  EXPECT_EQ(count(text), 9001);
  EXPECT_EQ(text.find(": line 1000\n"), std::string::npos);
  EXPECT_EQ(text.find(": line 1001\n"), text.find(": ")) << "the first line left is 1001";
  EXPECT_NE(text.find(": line 10001\n"), std::string::npos);
  XmTextPosition cursor = 0;
  XtVaGetValues(log, XmNcursorPosition, &cursor, NULL);
  // The cursor must stand behind the last character, also after the cut has moved all positions; a
  // text widget scrolls to keep its cursor in view, so the newest line stays visible.
  EXPECT_EQ(cursor, XmTextGetLastPosition(log));
}

// ---- Message dialog ----

struct Reports {
  // What the callback of a message dialog leaves behind: how often it ran and the client pointer
  // it was given.
  int count = 0;
  XtPointer data = nullptr;
};
// An Xt callback whose client data must point to a Reports that outlives the dialog. It records
// the pointer so the test can check that PostDialog handed it through unchanged.
void Report(Widget, XtPointer client, XtPointer) {
  auto* r = static_cast<Reports*>(client);
  r->count++;
  r->data = client;
}

TEST_F(DialogTest, MessageDialogsErrorAndWorking) {
  // The last two members are child ids for XmMessageBoxGetChild: the button that stays and the one
  // that is taken away. An error is acknowledged with OK, running work is broken off with Cancel.
  struct Case {
    int type;
    const char* title;
    unsigned char kept, removed;
  } cases[] = {{XmDIALOG_ERROR, "Error", XmDIALOG_OK_BUTTON, XmDIALOG_CANCEL_BUTTON},
               {XmDIALOG_WORKING, "Working...", XmDIALOG_CANCEL_BUTTON, XmDIALOG_OK_BUTTON}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // Declared per pass, and the dialog is destroyed at the end of the same pass, so the callback
    // cannot reach it after its scope has ended.
    Reports reports;
    Widget d = PostDialog(rec->Inline.widget, c.type, "Save TIFF:\nOpen Error on\n\"x.tif\"",
                          Report, &reports);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(XtName(d), "dialog");
    ASSERT_TRUE(PumpUntil([&] { return IsShown(d); }));
    // PostDialog returns the message box; the title belongs to the dialog shell around it, its
    // parent.
    EXPECT_EQ(Title(XtParent(d)), c.title);
    unsigned char type = 0;
    XmString message = nullptr;
    // The dialog type is an unsigned char resource, so the variable must be one too. The message
    // string comes as a copy that the caller has to free.
    XtVaGetValues(d, XmNdialogType, &type, XmNmessageString, &message, NULL);
    EXPECT_EQ(type, c.type);
    // Without a parse table XmStringUnparse drops the line separators, so the three lines come
    // back joined. The line count below is what shows that the newlines were turned into
    // separators.
    char* text = static_cast<char*>(XmStringUnparse(message, nullptr, XmCHARSET_TEXT,
                                                    XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
    EXPECT_STREQ(text, "Save TIFF:Open Error on\"x.tif\"");
    EXPECT_EQ(XmStringLineCount(message), 3) << "each newline starts a line";
    XtFree(text);
    XmStringFree(message);
    Widget kept = XmMessageBoxGetChild(d, c.kept), removed = XmMessageBoxGetChild(d, c.removed);
    Widget help = XmMessageBoxGetChild(d, XmDIALOG_HELP_BUTTON);
    EXPECT_TRUE(XtIsManaged(kept) && XtIsSensitive(kept));
    EXPECT_FALSE(XtIsManaged(removed));
    EXPECT_TRUE(XtIsManaged(help));
    // Help stays visible but greyed out, unlike the removed button, which is unmanaged.
    EXPECT_FALSE(XtIsSensitive(help));
    Click(kept);
    EXPECT_TRUE(PumpUntil([&] { return reports.count == 1; })) << "the callback runs";
    EXPECT_EQ(reports.data, &reports);
    // Destroys the shell, which takes the message box with it; destroying the box alone would
    // leave the shell behind.
    XtDestroyWidget(XtParent(d));
    Pump();
  }
  // Without a callback the one button just closes the dialog.
  Widget d = PostDialog(rec->Inline.widget, XmDIALOG_ERROR, "plain", nullptr, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return IsShown(d); }));
  Click(XmMessageBoxGetChild(d, XmDIALOG_OK_BUTTON));
  EXPECT_TRUE(PumpUntil([&] { return !IsShown(d); }));
  // Without a parent there is nothing to create the dialog under, and the result is null.
  EXPECT_EQ(PostDialog(nullptr, XmDIALOG_ERROR, "no parent", nullptr, nullptr), nullptr);
}

// ---- Media buttons ----

TEST_F(DialogTest, ButtonImagesAreTheBitmapsInTheButtonsColours) {
  Widget shell = Open(Dialog::Views);
  ASSERT_NE(shell, nullptr);
  // The position in this list is the image index that CreateButtonPixmap takes, so the order must
  // match the order of the images there.
  const char* files[] = {"first", "back", "stop", "play", "forward", "last", "pause"};
  Widget first = At(shell, "views_col.views1_rowcol.image_button0");
  ASSERT_NE(first, nullptr);
  for (int i = 0; i < QEL_BUTTON_IMAGES; i++) {
    SCOPED_TRACE(files[i]);
    // ImageMagick's reading of the bitmap file: set bits black.
    Picture ref = ReferenceDecode(std::string(QEL_SOURCE_DIR "/Source/bitmaps/") + files[i] +
                                  ".xbm");
    ASSERT_EQ(ref.width, QEL_BUTTON_WIDTH);
    ASSERT_EQ(ref.height, QEL_BUTTON_HEIGHT);
    char name[64];
    snprintf(name, sizeof name, "views_col.views1_rowcol.image_button%d", i);
    // The row has six buttons for seven images. The last one, pause, has no button of its own, so
    // it is drawn here in the colours of the first button.
    Widget button = i < 6 ? At(shell, name) : first;
    Pixel fg = 0, bg = 0, arm = 0;
    XtVaGetValues(button, XmNforeground, &fg, XmNbackground, &bg, XmNarmColor, &arm, NULL);
    // With equal colours a set bit could not be told from a clear one, and the pixel comparison
    // would prove nothing.
    ASSERT_NE(fg, bg);
    // One pixmap to check: the colour expected where the bitmap has clear bits, and whether the
    // test made the pixmap and so has to free it.
    struct Shown {
      Pixmap pixmap;
      Pixel on;
      bool owned;
    } shown[2];
    if (i < 6) {
      // These two pixmaps are in use by the button and are only read, which is why they are marked
      // as not owned.
      Pixmap label = 0, armed = 0;
      XtVaGetValues(button, XmNlabelPixmap, &label, XmNarmPixmap, &armed, NULL);
      shown[0] = {label, bg, false};
      shown[1] = {armed, arm, false};
    } else {
      // Made for this test, one over the normal background and one over the colour of the pressed
      // button, and freed after the comparison.
      shown[0] = {CreateButtonPixmap(button, i, XmNbackground), bg, true};
      shown[1] = {CreateButtonPixmap(button, i, XmNarmColor), arm, true};
    }
    for (const Shown& s : shown) {
      ASSERT_NE(s.pixmap, 0u);
      // ZPixmap keeps whole pixel values together, so XGetPixel returns numbers that compare
      // directly with the button's colour resources.
      XImage* img = XGetImage(display, s.pixmap, 0, 0, QEL_BUTTON_WIDTH, QEL_BUTTON_HEIGHT,
                              AllPlanes, ZPixmap);
      ASSERT_NE(img, nullptr);
      int wrong = 0;
      // Counts the differing pixels so that a bad image gives one failure, not one per pixel. A
      // reference value of 0 is a set bit and must show the foreground; 255 must show the colour
      // in s.on.
      for (int y = 0; y < QEL_BUTTON_HEIGHT; y++)
        for (int x = 0; x < QEL_BUTTON_WIDTH; x++)
          wrong += XGetPixel(img, x, y) != (ref.at(x, y, 0) < 128 ? fg : s.on);
      EXPECT_EQ(wrong, 0);
      XDestroyImage(img);
      if (s.owned) XFreePixmap(display, s.pixmap);
    }
  }
}

TEST_F(DialogTest, ButtonPixmapOutsideTheImages) {
  Widget button = At(Open(Dialog::Views), "views_col.views1_rowcol.image_button0");
  // The images have the indices 0 to 6, so 7 is the first one past the end and -1 the last one
  // before the start.
  for (int index : {7, -1, 1000}) {
    // Starts as a nonzero value, so the zero checked below must have come from the call.
    Pixmap p = 1;
    std::string err = StderrOf([&] { p = CreateButtonPixmap(button, index, XmNbackground); });
    EXPECT_EQ(p, 0u) << index;
    EXPECT_EQ(err, "CreateButtonPixmap: " + std::to_string(index) + " doesn't exist.\n");
  }
  // The index 3 is valid, so the zero is owed to the missing button alone.
  EXPECT_EQ(CreateButtonPixmap(nullptr, 3, XmNbackground), 0u);
}

// ---- Sequence Control ----

TEST_F(DialogTest, SequenceFieldsTypedWithTheKeyboard) {
  // The part behind the semicolon gives the first and last frame and, after the comma, the speed:
  // frames 10 to 20 at 5 per second, as the fields and the scale show below.
  Recreate({{"SEQUENCE", "frame%d.qel;10-20,5"}});
  Widget shell = Open(Dialog::Sequence);
  ASSERT_NE(shell, nullptr);
  Widget frame = At(shell, "sequence_col*text1"), speed = At(shell, "sequence_col*text2");
  Widget scale = At(shell, "sequence_col.sequence_rowcol.sequence_scale");
  ASSERT_TRUE(frame && speed && scale);
  EXPECT_EQ(TextOf(frame), "10");
  EXPECT_EQ(TextOf(speed), "5");
  int lo = -1, hi = -1, value = -1;
  XtVaGetValues(scale, XmNminimum, &lo, XmNmaximum, &hi, XmNvalue, &value, NULL);
  EXPECT_EQ(lo, 10);
  EXPECT_EQ(hi, 20);
  EXPECT_EQ(value, 10);
  EXPECT_TRUE(XtIsSensitive(scale));

  // The frame shown already: nothing happens, and the field keeps what was typed.
  TypeInto(frame, " 10");
  EXPECT_EQ(TextOf(frame), " 10");
  EXPECT_EQ(rec->list[1].nr, 10);
  // Another frame is written back as a number.
  TypeInto(frame, "012");
  EXPECT_EQ(TextOf(frame), "12");

  // Text that does not start with a number gives 0, trailing letters after a number are ignored,
  // and "nan" is turned into 0 although number parsers accept it. The field is rewritten with the
  // speed in effect.
  struct Speed {
    const char* typed;
    float fps;
    const char* shown;
  } speeds[] = {{"abc", 0.0f, "0"}, {"2.5", 2.5f, "2.5"}, {"12x", 12.0f, "12"}, {"nan", 0.0f, "0"}};
  for (const Speed& s : speeds) {
    TypeInto(speed, s.typed);
    // The speeds 2.5 and 12 are exact in binary, so comparing floats for equality is sound here.
    EXPECT_EQ(rec->list[1].fps, s.fps) << s.typed;
    EXPECT_EQ(TextOf(speed), s.shown) << s.typed;
  }

  Widget loop = At(shell, "sequence_col*Loop");
  EXPECT_FALSE(Set(loop));
  Click(loop);
  EXPECT_EQ(rec->LoopSequence, 1);
  Click(loop);
  EXPECT_EQ(rec->LoopSequence, 0);
}

TEST_F(DialogTest, OneFrameSequenceGetsAnInsensitiveScaleAndNoWarning) {
  Recreate({{"SEQUENCE", "x.qel;10"}});
  // A single number in the parameter is both the first and the last frame.
  ASSERT_EQ(rec->list[1].from, 10);
  ASSERT_EQ(rec->list[1].to, 10);
  Widget shell = Open(Dialog::Sequence);
  Widget scale = At(shell, "sequence_col.sequence_rowcol.sequence_scale");
  ASSERT_NE(scale, nullptr);
  int lo = -1, hi = -1, value = -1;
  XtVaGetValues(scale, XmNminimum, &lo, XmNmaximum, &hi, XmNvalue, &value, NULL);
  EXPECT_EQ(lo, 10);
  // Motif's scale needs a maximum above its minimum and warns otherwise, so the range is widened
  // by one. The scale is insensitive, so the extra frame 11 cannot be picked.
  EXPECT_EQ(hi, 11);
  EXPECT_EQ(value, 10);
  EXPECT_FALSE(XtIsSensitive(scale));
  // The message is evaluated only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(Warnings().empty()) << Warnings().front();
}

// Stop ends a running replay and drops its snapshot name; play starts one.
TEST_F(DialogTest, StopAndPlayOfBothDialogs) {
  // A sequence to replay: without one, play ends replay at once (every entry is at its end).
  Recreate({{"SEQUENCE", "frame%d.qel;1-3"}});
  // The pointer to member names the replay flag that the dialog's buttons control, so one loop
  // body serves both dialogs.
  struct Case {
    Dialog dialog;
    const char* row;
    int PluginInstance::*replay;
  } cases[] = {{Dialog::Views, "views_col.views1_rowcol", &PluginInstance::PlayCameras},
               {Dialog::Sequence, "sequence_col.sequence_rowcol", &PluginInstance::PlaySequence}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Name(c.dialog));
    Widget shell = Open(c.dialog);
    // The button numbers are the image indices: 2 is stop and 3 is play.
    Widget stop = At(shell, (std::string(c.row) + ".image_button2").c_str());
    Widget play = At(shell, (std::string(c.row) + ".image_button3").c_str());
    ASSERT_TRUE(stop && play);
    // Not running: the snapshot name stays.
    rec->*c.replay = 0;
    // A copy from MapStrdup, because the field must own a string that the instance can release
    // when stop drops the name. At this point the field is null on the second pass, the first
    // having ended with a stop.
    rec->SaveAsFile = MapStrdup("shot%03d.tif");
    Click(stop);
    EXPECT_STREQ(rec->SaveAsFile, "shot%03d.tif");
    Click(play);
    EXPECT_EQ(rec->*c.replay, 1);
    // The same button as before, but now the replay is running, so this time the snapshot name
    // goes as well.
    Click(stop);
    EXPECT_EQ(rec->*c.replay, 0);
    EXPECT_EQ(rec->SaveAsFile, nullptr);
  }
}

// ---- Remote Configuration ----

TEST_F(DialogTest, RemotePortFields) {
  // The values are set before the dialog is opened, because it fills its fields from the instance
  // while it is built.
  rec->Remote.Server.port = 9191;
  CopyString(rec->Remote.Client.host, sizeof rec->Remote.Client.host, "alpha");
  rec->Remote.Client.port = 4000;
  Widget shell = Open(Dialog::Remote);
  ASSERT_NE(shell, nullptr);
  Widget server = At(shell, "remote_form.remote_frame1.remote_rowcol1.remote_rowcol1a."
                            "remote_server_port");
  Widget client = At(shell, "remote_form.remote_client_frame.remote_rowcol2.remote_client_port");
  ASSERT_TRUE(server && client);
  EXPECT_EQ(TextOf(server), "9191");
  EXPECT_EQ(TextOf(client), "alpha 4000");

  // The cases build on each other: a refused entry leaves the last accepted port in place. So 0,
  // 70000 and abc keep 9191, while -1 comes after 8080 and keeps that.
  struct Port {
    const char* typed;
    int port;
  } ports[] = {{"0", 9191}, {"70000", 9191}, {"abc", 9191}, {"8080", 8080}, {"-1", 8080}};
  for (const Port& p : ports) {
    TypeInto(server, p.typed);
    EXPECT_EQ(rec->Remote.Server.port, p.port) << p.typed;
    // After a refused entry too the field shows the port in effect, not what was typed.
    EXPECT_EQ(TextOf(server), std::to_string(p.port)) << p.typed;
  }

  const std::string longHost(200, 'h');
  // Again each case starts from the result of the one before. Host and port are accepted together
  // or not at all: "delta 70000" changes neither, although the host alone would be fine, and a
  // host that is too long is refused, not cut. The highest valid port, 65535, is accepted.
  struct Client {
    std::string typed;
    const char* host;
    int port;
  } clients[] = {{"beta 4001", "beta", 4001},
                 {"gamma", "gamma", 4001},  // a host alone keeps the port
                 {longHost, "gamma", 4001},
                 {longHost + " 80", "gamma", 4001},
                 {"delta 70000", "gamma", 4001},
                 {"delta 0", "gamma", 4001},
                 {"127.0.0.1 65535", "127.0.0.1", 65535}};
  for (const Client& c : clients) {
    TypeInto(client, c.typed);
    EXPECT_STREQ(rec->Remote.Client.host, c.host) << c.typed;
    EXPECT_EQ(rec->Remote.Client.port, c.port) << c.typed;
    EXPECT_EQ(TextOf(client), std::string(c.host) + " " + std::to_string(c.port)) << c.typed;
  }
}

// Active makes the instance listen on the port of the field, and off stops it; a port that
// is taken leaves the toggle unset.
TEST_F(DialogTest, ActiveStartsAndStopsTheServer) {
  Widget shell = Open(Dialog::Remote);
  Widget active = At(shell, "remote_form.remote_frame1.remote_rowcol1.Active");
  Widget field = At(shell, "remote_form.remote_frame1.remote_rowcol1.remote_rowcol1a."
                           "remote_server_port");
  ASSERT_TRUE(active && field);
  EXPECT_FALSE(Set(active));
  int port = 0;
  // A start that fails leaves the toggle unset, so the click of the next attempt switches it on
  // again and does not switch it off.
  for (int attempt = 0; attempt < 20 && !rec->Remote.Server.active; attempt++) {
    port = FreePort();
    TypeInto(field, std::to_string(port));
    ASSERT_EQ(rec->Remote.Server.port, port);
    Click(active);
  }
  ASSERT_EQ(rec->Remote.Server.active, 1);
  EXPECT_TRUE(Set(active));
  int peer = ConnectTo(port);
  EXPECT_GE(peer, 0) << "a connect to the port succeeds";
  // The peer is closed before the server is switched off, so no connection of this test is left
  // over.
  if (peer >= 0) close(peer);
  Click(active);
  EXPECT_EQ(rec->Remote.Server.active, 0);
  EXPECT_FALSE(Set(active));
  EXPECT_EQ(ConnectTo(port), -1) << "nothing listens any more";

  // A port that another socket holds.
  int holder = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in a {};
  a.sin_family = AF_INET;
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // Listening matters: on Linux two sockets with SO_REUSEADDR may share a bound port as long as
  // neither listens, so a merely bound holder might not block the server.
  ASSERT_EQ(listen(holder, 1), 0);
  getsockname(holder, reinterpret_cast<sockaddr*>(&a), &len);
  TypeInto(field, std::to_string(ntohs(a.sin_port)));
  // Drops earlier status lines, so the message found below stems from this click.
  StatusLines().clear();
  Click(active);
  EXPECT_EQ(rec->Remote.Server.active, 0);
  EXPECT_FALSE(Set(active)) << "set back";
  EXPECT_NE(std::find(StatusLines().begin(), StatusLines().end(),
                      "Could not start Remote Server. Address already in use."),
            StatusLines().end());
  close(holder);
}

// A server nobody answers for: the toggle is unset again within the connect deadline.
TEST_F(DialogTest, AnUnreachableServerLeavesConnectedUnset) {
  Widget shell = Open(Dialog::Remote);
  Widget connected = At(shell, "remote_form.remote_client_frame.remote_rowcol2.Connected");
  Widget field = At(shell, "remote_form.remote_client_frame.remote_rowcol2.remote_client_port");
  ASSERT_TRUE(connected && field);
  struct Case {
    const char* server;
    const char* status;
  } cases[] = {{"192.0.2.1 9090", "Remote Server 192.0.2.1 refused connection at port 9090."},
               {"no-such-host.invalid 9090", "Remote Server no-such-host.invalid unknown."},
               {"127.0.0.1 1", "Remote Server 127.0.0.1 refused connection at port 1."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server);
    TypeInto(field, c.server);
    StatusLines().clear();
    struct timeval t0, t1;
    // The clock starts before the click, so time spent inside the toggle's callback counts as
    // well.
    gettimeofday(&t0, nullptr);
    Click(connected);
    // The wait is longer than the 4.5 s allowed below, so a toggle that reverts late is reported
    // by the time check with the measured value.
    PumpUntil([&] { return !Set(connected); }, 6000);
    gettimeofday(&t1, nullptr);
    EXPECT_FALSE(Set(connected));
    EXPECT_EQ(rec->Remote.Client.connected, 0);
    EXPECT_LT(GetTimeDiff(t0, t1), 4.5);
    EXPECT_NE(std::find(StatusLines().begin(), StatusLines().end(), c.status),
              StatusLines().end());
  }
}

// Close destroys the dialog; the next one shows the toggles, ports and peers of the moment,
// also the peers accepted while there was no dialog.
TEST_F(DialogTest, RemoteClosedAndReopenedShowsTheCurrentState) {
  Widget shell = Open(Dialog::Remote);
  int port = 0;
  for (int attempt = 0; attempt < 20 && !rec->Remote.Server.active; attempt++) {
    // The port is set on the instance and the server started directly, without the dialog's field
    // or toggle, so the reopened dialog can have both states only from the instance.
    rec->Remote.Server.port = port = FreePort();
    Remote_OpenServerSocket(rec->WndProp);
  }
  ASSERT_EQ(rec->Remote.Server.active, 1);
  int first = ConnectTo(port);
  ASSERT_TRUE(PumpUntil([&] { return rec->Remote.Server.connected[0] == 1; }));
  // Reads the rows of the peer list through the dialog's field at each call, so it follows the
  // list of the reopened dialog too.
  auto items = [&] {
    std::vector<std::string> out;
    XmStringTable table = nullptr;
    int count = 0;
    // The item table belongs to the list widget and must not be freed, unlike the text unparsed
    // from each item.
    XtVaGetValues(rec->RemoteDialog.List, XmNitems, &table, XmNitemCount, &count, NULL);
    for (int i = 0; i < count; i++) {
      char* s = static_cast<char*>(XmStringUnparse(table[i], nullptr, XmCHARSET_TEXT,
                                                   XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
      out.push_back(s ? s : "");
      XtFree(s);
    }
    return out;
  };
  // The row expected for a peer in the given slot: its host and, in parentheses, its port.
  auto item = [&](int slot) {
    return std::string(rec->Remote.Server.c_host[slot]) + " (" +
           std::to_string(rec->Remote.Server.c_port[slot]) + ")";
  };
  EXPECT_EQ(items(), std::vector<std::string>{item(0)});

  // The Close button destroys the dialog, whereas a close by the window manager hides it. The
  // field therefore becomes null, and the pump is needed to let the click take effect.
  Click(At(shell, "remote_form.remote_close_frame.remote_form3.Close"));
  ASSERT_TRUE(PumpUntil([&] { return rec->RemoteDialog.Shell == nullptr; }));
  EXPECT_EQ(rec->RemoteDialog.List, nullptr);
  // This peer is accepted while the list field is null, so the server has to manage without a
  // dialog and the next one has to pick the peer up from the slots.
  int second = ConnectTo(port);
  ASSERT_TRUE(PumpUntil([&] { return rec->Remote.Server.connected[1] == 1; }));
  rec->Remote.Client.port = 4711;

  shell = Open(Dialog::Remote);
  ASSERT_NE(shell, nullptr);
  EXPECT_TRUE(Set(At(shell, "remote_form.remote_frame1.remote_rowcol1.Active")));
  EXPECT_FALSE(Set(At(shell, "remote_form.remote_client_frame.remote_rowcol2.Connected")));
  EXPECT_EQ(TextOf(At(shell, "remote_form.remote_frame1.remote_rowcol1.remote_rowcol1a."
                             "remote_server_port")),
            std::to_string(port));
  EXPECT_EQ(TextOf(At(shell, "remote_form.remote_client_frame.remote_rowcol2."
                             "remote_client_port")),
            std::string(rec->Remote.Client.host) + " 4711");
  EXPECT_EQ(items(), (std::vector<std::string>{item(0), item(1)}));
  close(first);
  ASSERT_TRUE(PumpUntil([&] { return rec->Remote.Server.connected[0] == 0; }));
  // The row of the first peer goes and the second moves up to the top of the list, though it keeps
  // slot 1 in the server: positions in the list are not slot numbers.
  EXPECT_EQ(items(), std::vector<std::string>{item(1)});
  close(second);
  Remote_ShutdownServer(rec->WndProp);
}

// Connected joins the cooperation server of a second nphost: the connection is made, the
// server takes this instance as its peer and pushes its state, and off leaves it again.
TEST_F(DialogTest, ConnectedJoinsASecondNphost) {
  qelwrite::SceneWriter w;
  w.Header();
  w.FaceSet(2, 0, qelwrite::Words().n(0, 0, 1).v(-1, -1, 0).v(1, -1, 0).v(0, 1, 0));
  ASSERT_TRUE(w.Save(TestDir() + "/server.qel"));
  int port = 0;
  // The helper picks the port, has the function build the arguments for it and returns the process
  // id. The exit time in the arguments ends the second process by itself should an assertion leave
  // this test before the kill below.
  pid_t host = StartNphostListening(
      [](int p) {
        return std::vector<std::string>{"--geometry", "200x200", "--param", "CSCW=1", "--param",
                                        "OWNPORT=" + std::to_string(p), "--status-log",
                                        "status.txt", "--exit-after", "60000", "server.qel"};
      },
      "status.txt", &port);
  ASSERT_GT(host, 0) << ReadFile(TestDir() + "/status.txt");

  // The log area exists only with the Information dialog, and the lines read below would otherwise
  // have nowhere to arrive.
  Open(Dialog::Info);
  Widget shell = Open(Dialog::Remote);
  Widget connected = At(shell, "remote_form.remote_client_frame.remote_rowcol2.Connected");
  Widget field = At(shell, "remote_form.remote_client_frame.remote_rowcol2.remote_client_port");
  ASSERT_TRUE(connected && field);
  TypeInto(field, "localhost " + std::to_string(port));
  Click(connected);
  EXPECT_TRUE(Set(connected));
  // No pumping comes before this check: the connection must be complete when the click returns.
  ASSERT_EQ(rec->Remote.Client.connected, 1);
  // The server's state push names its document; a client that shows another one leaves,
  // and its toggle follows.
  const std::string said = "Remote_Receive: Url is ";
  std::string url;
  ASSERT_TRUE(PumpUntil([&] {
    std::string log = TextOf(rec->InfoDialog.LogArea);
    size_t at = log.find(said);
    if (at == std::string::npos) return false;
    // Takes the text between the prefix and the end of its line. The prefix has 23 characters, so
    // with the match at 100 and the newline at 150 the URL is 150 - 100 - 23 = 27 characters long.
    url = log.substr(at + said.size(), log.find('\n', at) - at - said.size());
    return true;
  }));
  EXPECT_TRUE(PumpUntil([&] { return rec->Remote.Client.connected == 0; }));
  EXPECT_FALSE(Set(connected));

  // Showing the same document, it stays.
  SetURL(rec, url);
  Click(connected);
  EXPECT_TRUE(Set(connected));
  ASSERT_EQ(rec->Remote.Client.connected, 1);
  // Here the timeout is the expected outcome: the loop gives the state push a second to arrive and
  // be handled, and the check after it shows that the client did not leave.
  PumpUntil([&] { return rec->Remote.Client.connected == 0; }, 1000);
  ASSERT_EQ(rec->Remote.Client.connected, 1);
  // The server shows this instance's end of the connection as its peer.
  const std::string accepted = "(127.0.0.1), port " + std::to_string(rec->Remote.Client.l_port);
  // The line is written by the other process, so the test watches its status file; pumping events
  // alone would not tell when it is there.
  EXPECT_TRUE(WaitForFile(TestDir() + "/status.txt", [&](const std::string& text) {
    return text.find(accepted) != std::string::npos;
  })) << ReadFile(TestDir() + "/status.txt");

  Click(connected);
  EXPECT_FALSE(Set(connected));
  EXPECT_EQ(rec->Remote.Client.connected, 0);
  EXPECT_TRUE(WaitForFile(TestDir() + "/status.txt", [&](const std::string& text) {
    return text.find("Remote Server Socket closed.") != std::string::npos;
  }));
  // Ends the second process on request; FinishNphost then waits for it, so it does not outlive the
  // test.
  kill(host, SIGTERM);
  FinishNphost(host, 10000);
}

}  // namespace
