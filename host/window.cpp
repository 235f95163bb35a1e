// The Motif side of nphost: browser windows with their menu, document area and status
// line, pages laid out as text and embedded instances, and the windows that show pages
// an instance writes.
#include <Xm/CascadeB.h>
#include <Xm/FileSB.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/MainW.h>
#include <Xm/Protocols.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/ScrolledW.h>
#include <Xm/Separator.h>
#include <Xm/Text.h>
#include <Xm/Xm.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "host.h"
#include "pageview.h"
#include "strutil.h"
#include "url.h"

namespace nphost {

namespace {

// Size of an embed without width or height, as for other replaced elements.
constexpr int kEmbedWidth = 300;
constexpr int kEmbedHeight = 150;

// Owns a Motif compound string for the length of a scope. Widgets copy the label they are given,
// so it can be freed right after the call that sets it.
struct XmText {
  XmString s;
  explicit XmText(const std::string& text)
      : s(XmStringGenerate(const_cast<char*>(text.c_str()), nullptr, XmCHARSET_TEXT, nullptr)) {}
  ~XmText() { XmStringFree(s); }
};

// Decides whether a page's window name may become a file name in the pages directory. The slash is
// not among the allowed characters and a leading dot is refused, so the name stays a single path
// segment and cannot be "..".
bool SafePageName(const std::string& name) {
  if (name.empty() || name.size() > 100 || name[0] == '.') return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
          c == '-' || c == '.'))
      return false;
  return true;
}

Widget AddButton(Widget menu, const char* name, const char* label, XtCallbackProc cb,
                 XtPointer data) {
  XmText l(label);
  Widget b =
      XtVaCreateManagedWidget(name, xmPushButtonWidgetClass, menu, XmNlabelString, l.s, nullptr);
  XtAddCallback(b, XmNactivateCallback, cb, data);
  return b;
}

}  // namespace

// Builds the whole widget tree, realizes it and only then adds the window to windows_, which owns
// it from there on. The menu and close callbacks carry the raw pointer returned here, which is
// valid until CloseWindow removes the entry.
BrowserWindow* Host::NewWindow(const std::string& name) {
  auto owned = std::make_unique<BrowserWindow>();
  BrowserWindow* win = owned.get();
  win->name = name;
  // The first window carries the application's name (WM_CLASS "nphost", "NPHost" unless
  // -name gives another), a window opened for a target that target's name.
  const char* appName = "nphost";
  const char* appClass = nullptr;
  XtGetApplicationNameAndClass(display_, const_cast<char**>(&appName),
                               const_cast<char**>(&appClass));
  // XmDO_NOTHING keeps Motif from destroying the shell itself when the window manager asks to
  // close it; CloseCB, registered below, answers that request instead.
  win->shell =
      XtVaAppCreateShell(name.empty() ? appName : name.c_str(), "NPHost", applicationShellWidgetClass,
                         display_, XmNdeleteResponse, XmDO_NOTHING, nullptr);
  Widget main = XmCreateMainWindow(win->shell, const_cast<char*>("main"), nullptr, 0);
  Widget menubar = XmCreateMenuBar(main, const_cast<char*>("menubar"), nullptr, 0);
  Widget fileMenu = XmCreatePulldownMenu(menubar, const_cast<char*>("file_menu"), nullptr, 0);
  {
    XmText l("File");
    XtVaCreateManagedWidget("file", xmCascadeButtonWidgetClass, menubar, XmNsubMenuId, fileMenu,
                            XmNlabelString, l.s, XmNmnemonic, XK_F, nullptr);
  }
  AddButton(fileMenu, "open", "Open...", OpenCB, win);
  AddButton(fileMenu, "reload", "Reload", ReloadCB, win);
  XtVaCreateManagedWidget("separator", xmSeparatorWidgetClass, fileMenu, nullptr);
  AddButton(fileMenu, "quit", "Quit", QuitCB, win);
  XtManageChild(menubar);
  win->area = XtVaCreateManagedWidget("document", xmFormWidgetClass, main, XmNwidth,
                                      Dimension(opt_.width), XmNheight, Dimension(opt_.height),
                                      XmNresizePolicy, XmRESIZE_NONE, nullptr);
  {
    XmText l(" ");
    win->status = XtVaCreateManagedWidget("status", xmLabelWidgetClass, main, XmNlabelString, l.s,
                                          XmNalignment, XmALIGNMENT_BEGINNING, nullptr);
  }
  // Tells the main window which child is the menu bar, which the work area and which the message
  // line, so that it can place them.
  XtVaSetValues(main, XmNmenuBar, menubar, XmNworkWindow, win->area, XmNmessageWindow, win->status,
                nullptr);
  XtManageChild(main);
  Atom deleteWindow = XmInternAtom(display_, const_cast<char*>("WM_DELETE_WINDOW"), False);
  XmAddWMProtocolCallback(win->shell, deleteWindow, CloseCB, win);
  XtRealizeWidget(win->shell);
  // Moving the unique_ptr leaves the object where it is, so win can still be used below.
  windows_.push_back(std::move(owned));
  SetTitle(win, plugin_.name().empty() ? "nphost" : plugin_.name());
  return win;
}

// Searches from the oldest window on, so the first one opened wins if names repeat; "" finds a
// window made without a name.
BrowserWindow* Host::FindWindowByName(const std::string& name) const {
  for (const auto& w : windows_)
    if (w->name == name) return w.get();
  return nullptr;
}

// Takes the window apart from the inside out: the document while its widgets still exist, then the
// timer, the dialog and the shell. Removing the list entry frees win, so callers must not use it
// afterwards. Closing the last window ends the program.
void Host::CloseWindow(BrowserWindow* win) {
  DestroyDocument(win);
  // A timer left running could fire for a window that is gone.
  if (win->progressTimer) XtRemoveTimeOut(win->progressTimer);
  if (win->openDialog) XtDestroyWidget(win->openDialog);
  XtDestroyWidget(win->shell);
  windows_.remove_if([win](const auto& w) { return w.get() == win; });
  if (windows_.empty()) QuitNormally();
}

void Host::SetTitle(BrowserWindow* win, const std::string& title) {
  XtVaSetValues(win->shell, XmNtitle, title.c_str(), XmNiconName, title.c_str(), nullptr);
}

void Host::ShowStatus(BrowserWindow* win, const std::string& text) {
  // A blank stands in for empty text so that the status line keeps its height.
  XmText l(text.empty() ? " " : text);
  XtVaSetValues(win->status, XmNlabelString, l.s, nullptr);
  if (statusLog_) {
    // The log holds one line per status, so line breaks inside the text become blanks; the label
    // above still gets the text unchanged.
    std::string line = text;
    for (char& c : line)
      if (c == '\n' || c == '\r') c = ' ';
    fprintf(statusLog_, "%s\n", line.c_str());
    // Flushed each time so that someone following the log sees a status as soon as it is shown.
    fflush(statusLog_);
  }
}

// Replaces what the document area shows and returns the widget the caller is to fill: the view
// inside a new PageView, or a bare form for a single full-page instance. Widgets from the earlier
// content must not be used after this call.
Widget Host::NewContent(BrowserWindow* win, bool scrolled) {
  win->page.reset();
  if (win->content) XtDestroyWidget(win->content);
  win->content = nullptr;
  if (scrolled) {
    win->page = std::make_unique<PageView>(win->area);
    win->content = win->page->root();
    return win->page->view();
  }
  // Attached on all four sides, the form follows the document area when the window is resized;
  // FormConfigureEH, added in ShowFullPage, reacts to that.
  win->content = XtVaCreateManagedWidget(
      "plugin", xmFormWidgetClass, win->area, XmNtopAttachment, XmATTACH_FORM,
      XmNbottomAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment,
      XmATTACH_FORM, XmNwidth, Dimension(opt_.width), XmNheight, Dimension(opt_.height),
      XmNresizePolicy, XmRESIZE_NONE, nullptr);
  return win->content;
}

// Shows the text as a page of one paragraph without parsing it as HTML. win->url is passed on as
// the page's URL, so the message stands for the document that was asked for.
void Host::ShowMessage(BrowserWindow* win, const std::string& text) {
  Page page;
  page.items.push_back(PageItem{PageItem::Text, PageItem::Body, true, text, {}});
  ShowPage(win, page, win->url);
  ShowStatus(win, text);
}

void Host::ShowPage(BrowserWindow* win, const Page& page, const std::string& url) {
  // A page without a title is named after the last segment of its URL.
  SetTitle(win, page.title.empty() ? UrlBaseName(url) : page.title);
  NewContent(win, true);
  PageView* pv = win->page.get();
  for (const PageItem& item : page.items) {
    if (item.kind == PageItem::Text)
      pv->AddText(item);
    else
      AddEmbed(win, pv, item, url);
  }
  // The layout runs once, after the last item is in; it also places the embeds, which stay
  // unmapped until then.
  pv->Relayout();
}

// Turns one embed item into a live instance in its own form. An embed that cannot be shown leaves
// a line of text in its place, so the rest of the page still appears.
void Host::AddEmbed(BrowserWindow* win, PageView* pv, const PageItem& item,
                    const std::string& pageUrl) {
  const std::string* src = item.Attribute("src");
  const std::string* typeAttr = item.Attribute("type");
  std::string type;
  // A type attribute of blanks alone counts as missing, and the extension of src decides instead.
  // With neither, type stays empty and the embed is reported as having no plug-in.
  if (typeAttr && !Trim(*typeAttr).empty())
    type = BareMimeType(*typeAttr);
  else if (src)
    type = TypeByExtension(UrlExtension(*src));
  std::string what = src ? *src : type;
  if (type.empty() || !FindMimeType(plugin_.types(), type)) {
    pv->AddText(Format("[no plug-in for %s]", what.c_str()), item.breakBefore);
    return;
  }
  EmbedLength width = EmbedLength::Parse(item.Attribute("width"), kEmbedWidth);
  EmbedLength height = EmbedLength::Parse(item.Attribute("height"), kEmbedHeight);
  int w = 0, h = 0;
  // The form is created in its computed size, so it already has these dimensions when
  // CreateInstance receives it.
  pv->BoxSize(width, height, &w, &h);
  // Shown once the layout has placed it.
  Widget form = XtVaCreateManagedWidget("embed", xmFormWidgetClass, pv->view(), XmNwidth,
                                        Dimension(w), XmNheight, Dimension(h), XmNresizePolicy,
                                        XmRESIZE_NONE, XmNmappedWhenManaged, False, nullptr);
  NPError err;
  Instance* inst = CreateInstance(win, form, type, NP_EMBED, item.attributes, pageUrl, &err);
  if (!inst) {
    // The form has not been handed to the page view yet, so it has to be destroyed here.
    XtDestroyWidget(form);
    pv->AddText(Format("[the plug-in refused %s: error %d]", what.c_str(), int(err)),
                item.breakBefore);
    return;
  }
  pv->AddBox(form, item.breakBefore, width, height);
  // A size in percent follows the window: the plug-in is given the new size.
  XtAddEventHandler(form, StructureNotifyMask, False, FormConfigureEH, inst);
  // Without src there is nothing to load: the instance stays on the page with its attributes alone
  // and gets no stream from here.
  if (!src || src->empty()) return;
  std::string error;
  // A src that cannot be resolved is reported on stderr only; the instance and its box remain.
  std::string abs = ResolveUrl(pageUrl, *src, &error);
  if (abs.empty()) {
    fprintf(stderr, "nphost: %s\n", error.c_str());
    return;
  }
  if (CheckRequest(inst, abs, "the embedded document"))
    StartStream(inst, abs, *src, false, nullptr);
}

// Shows a document that the plug-in handles itself, in one instance filling the window. If the
// instance is refused, FailLoad ends the load; otherwise a stream delivers the data and FinishLoad
// closes the load.
void Host::ShowFullPage(BrowserWindow* win, DocumentLoad* load, const std::string& type) {
  Widget form = NewContent(win, false);
  NPError err;
  // --param belongs to the command line's document in the first window (also reloaded),
  // not to the documents it opens.
  std::vector<EmbedAttribute> args;
  if (win == windows_.front().get() && load->url == documentUrl_)
    for (const auto& [name, value] : opt_.params) args.push_back(EmbedAttribute{name, value, true});
  Instance* inst = CreateInstance(win, form, type, NP_FULL, args, load->url, &err);
  if (!inst) {
    FailLoad(win, Format("The plug-in refused %s (type %s): NPP_New returned %d.",
                         load->url.c_str(), type.c_str(), int(err)));
    return;
  }
  XtAddEventHandler(form, StructureNotifyMask, False, FormConfigureEH, inst);
  SetTitle(win, UrlBaseName(load->url) + " - " + plugin_.name());
  // The load's fetch moves into the stream here, so load->fetch is empty afterwards and must not
  // be used again.
  StartStream(inst, load->url, load->url, false, nullptr, std::move(load->fetch));
  FinishLoad(win, NPRES_DONE);
}

// Shows a page in the text window kept for its name, and saves its HTML when a pages directory is
// set. These windows live in pageWindows_, not in windows_, so they do not keep the program
// running once the last browser window closes.
void Host::ShowNamedPage(const std::string& name, const std::string& html) {
  Page page = ParseHtmlPage(html.data(), html.size(), "");
  // The lookup adds an empty entry for a new name; its null shell is the sign that the widgets are
  // still to be made.
  PageWindow& pw = pageWindows_[name];
  if (!pw.shell) {
    // With XmUNMAP, closing the window only hides it. The widgets survive, and the next page of
    // that name fills them and maps the shell again.
    pw.shell = XtVaAppCreateShell(name.c_str(), "NPHost", applicationShellWidgetClass, display_,
                                  XmNdeleteResponse, XmUNMAP, nullptr);
    Arg args[6];
    int n = 0;
    // XtSetArg is a macro that uses its first argument more than once, so n is raised in a
    // separate step. The six calls fill args completely; another resource needs a larger array.
    XtSetArg(args[n], XmNeditable, False), n++;
    XtSetArg(args[n], XmNeditMode, XmMULTI_LINE_EDIT), n++;
    XtSetArg(args[n], XmNrows, 30), n++;
    XtSetArg(args[n], XmNcolumns, 90), n++;
    XtSetArg(args[n], XmNwordWrap, True), n++;
    XtSetArg(args[n], XmNcursorPositionVisible, False), n++;
    pw.text = XmCreateScrolledText(pw.shell, const_cast<char*>("text"), args, n);
    XtManageChild(pw.text);
    XtRealizeWidget(pw.shell);
  }
  std::string title = page.title.empty() ? name : page.title;
  XtVaSetValues(pw.shell, XmNtitle, title.c_str(), XmNiconName, title.c_str(), nullptr);
  // PlainText's temporary string lives until the end of this statement, which is enough because
  // the text widget makes its own copy.
  XmTextSetString(pw.text, const_cast<char*>(page.PlainText().c_str()));
  XtMapWidget(pw.shell);
  XRaiseWindow(display_, XtWindow(pw.shell));
  if (opt_.pagesDir.empty()) return;
  if (!SafePageName(name)) {
    fprintf(stderr, "nphost: a page for the window \"%s\" is not saved: unsafe file name\n",
            name.c_str());
    return;
  }
  std::string path = opt_.pagesDir + "/" + name + ".html";
  // A page of the same name saved earlier is overwritten, but O_NOFOLLOW makes the open fail if
  // that name is a symbolic link.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  bool ok = fd >= 0;
  for (size_t done = 0; ok && done < html.size();) {
    // write may take only part: if 4096 of 10000 bytes go out, the next round sends the remaining
    // 5904 from there. An interrupted call is repeated; any other error, or a result of 0, ends
    // the loop as a failure.
    ssize_t n = write(fd, html.data() + done, html.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += size_t(n);
  }
  // Some write errors show up only on closing, so a failed close counts as a failed save.
  if (fd >= 0 && close(fd) != 0) ok = false;
  if (!ok) fprintf(stderr, "nphost: cannot save %s: %s\n", path.c_str(), strerror(errno));
}

// ---- menu and window callbacks ----

void Host::OpenCB(Widget, XtPointer p, XtPointer) {
  BrowserWindow* win = static_cast<BrowserWindow*>(p);
  // The dialog is made on first use and then kept. OK and Cancel only hide it, so it comes back
  // with its earlier state; CloseWindow destroys it.
  if (!win->openDialog) {
    win->openDialog =
        XmCreateFileSelectionDialog(win->shell, const_cast<char*>("open_dialog"), nullptr, 0);
    XtAddCallback(win->openDialog, XmNokCallback, OpenOkCB, win);
    XtAddCallback(
        win->openDialog, XmNcancelCallback,
        [](Widget w, XtPointer, XtPointer) { XtUnmanageChild(w); }, nullptr);
  }
  XtManageChild(win->openDialog);
}

void Host::OpenOkCB(Widget w, XtPointer p, XtPointer call) {
  BrowserWindow* win = static_cast<BrowserWindow*>(p);
  auto* cbs = static_cast<XmFileSelectionBoxCallbackStruct*>(call);
  XtUnmanageChild(w);
  char* file = static_cast<char*>(XmStringUnparse(cbs->value, nullptr, XmCHARSET_TEXT,
                                                  XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
  std::string name = file ? file : "";
  // The text belongs to us and is freed with XtFree, which accepts null; name already holds a
  // copy.
  XtFree(file);
  std::string error;
  std::string url = UrlFromArgument(name, &error);
  Host* h = Current();
  if (!h) return;
  if (url.empty()) {
    h->ShowStatus(win, error);
    return;
  }
  // Navigation is deferred, so it does not replace widgets in the middle of this callback. The
  // window may be closed by then, so HasWindow is asked before win is used; the URL is captured by
  // value.
  h->Defer([h, win, url] {
    if (h->HasWindow(win)) h->Navigate(win, url);
  });
}

void Host::ReloadCB(Widget, XtPointer p, XtPointer) {
  BrowserWindow* win = static_cast<BrowserWindow*>(p);
  Host* h = Current();
  if (!h || win->url.empty()) return;
  // Copied so that the navigation does not depend on win->url, which may change before it runs.
  std::string url = win->url;
  h->Defer([h, win, url] {
    if (h->HasWindow(win)) h->Navigate(win, url);
  });
}

void Host::QuitCB(Widget, XtPointer, XtPointer) {
  if (Host* h = Current()) h->Defer([h] { h->QuitNormally(); });
}

// CloseWindow destroys the shell this callback was called for, so the work is deferred. Two quick
// close requests queue two calls; the second finds the window gone and does nothing.
void Host::CloseCB(Widget, XtPointer p, XtPointer) {
  BrowserWindow* win = static_cast<BrowserWindow*>(p);
  if (Host* h = Current())
    h->Defer([h, win] {
      if (h->HasWindow(win)) h->CloseWindow(win);
    });
}

}  // namespace nphost
