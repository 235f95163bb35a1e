// Link, information and snapshot commands of the menus, the widget bar and the keys: pages
// in new browser windows, the status lines, the report pages and the measurement file, and
// the Save-as-TIFF dialog.
// The dialog is the only widget made here. SaveSB names it while it exists: its destroy
// callback clears the field, a new dialog replaces an open one, and instance destruction
// destroys it, so no callback of it ever sees a released instance.
#include <atomic>
#include <iterator>

#include <Xm/DialogS.h>
#include <Xm/FileSB.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Xm.h>

#include "npdraw.h"
#include "npqel.h"
#include "npreport.h"
#include "npxdialog.h"
#include "npxwin.h"
#include "symqel.h"
#include "tools.h"

namespace {

// The product's and the maker's web pages.
constexpr const char* kProductPage = QEL_PRODUCT_PAGE;
constexpr const char* kMakerPage = QEL_MAKER_PAGE;
constexpr const char* kMeasureFile = "qelmeasure.txt";

PluginInstance* InstanceOf(XtPointer client) { return static_cast<PluginInstance*>(client); }

// A page in a new browser window, from the embedded view.
void OpenInNewWindow(PluginInstance* This, const char* url) {
  if (!This) return;
  FullScreenEnd(This);
  if (url && *url) NPN_GetURL(This->instance, url, "_blank");
}

// ---- The Save-as-TIFF dialog ----

void SaveDestroyCB(Widget w, XtPointer client, XtPointer) {
  PluginInstance* This = InstanceOf(client);
  if (This && This->SaveSB == w) This->SaveSB = nullptr;
}

// The dialog goes with its shell.
void DestroyDialog(Widget w) {
  Widget shell = XtParent(w);
  XtDestroyWidget(shell && XmIsDialogShell(shell) ? shell : w);
}

struct ActionRow {
  const char* label;
  XtCallbackProc cb;
  bool sequenceOnly;  // shown only for a document with a sequence of scenes
};

void SaveImageCB(Widget, XtPointer client, XtPointer);
void SaveCameraSequenceCB(Widget, XtPointer client, XtPointer);
void SaveSceneSequenceCB(Widget, XtPointer client, XtPointer);

constexpr ActionRow kActions[] = {
    {"Save Image", SaveImageCB, false},
    {"Save Camera Sequence", SaveCameraSequenceCB, false},
    {"Save Scene Sequence", SaveSceneSequenceCB, true},
};

// "Action: " and the option menu of the actions, inside the dialog.
void BuildActionMenu(PluginInstance* This, Widget dialog) {
  Widget form = XtVaCreateManagedWidget("Form", xmFormWidgetClass, dialog, NULL);
  Widget label = XtVaCreateManagedWidget(
      "Action: ", xmLabelWidgetClass, form, XmNtopAttachment, XmATTACH_FORM,
      XmNbottomAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, NULL);
  Widget rowcol = XtVaCreateManagedWidget(
      "RowCol", xmRowColumnWidgetClass, form, XmNtopAttachment, XmATTACH_FORM,
      XmNbottomAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM,
      XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, label, XmNmarginHeight, 0, NULL);
  Arg visual[8];
  int n = GetVisualArgs(rowcol, visual);
  Widget pulldown = XmCreatePulldownMenu(rowcol, const_cast<char*>("Options"), visual, n);
  Widget first = nullptr;
  for (const ActionRow& r : kActions) {
    if (r.sequenceOnly && This->SceneCount <= 1) continue;
    Widget b = XtVaCreateManagedWidget(r.label, xmPushButtonWidgetClass, pulldown, NULL);
    XtAddCallback(b, XmNactivateCallback, r.cb, This);
    if (!first) first = b;
  }
  Arg a[2];
  int m = 0;
  XtSetArg(a[m], XmNsubMenuId, pulldown), m++;
  XtSetArg(a[m], XmNmenuHistory, first), m++;
  Widget menu = XmCreateOptionMenu(rowcol, const_cast<char*>("Menu"), a, m);
  XtManageChild(menu);
}

void SaveImageCB(Widget, XtPointer client, XtPointer) {
  PluginInstance* This = InstanceOf(client);
  if (!This) return;
  This->PlayCameras = 0;
  This->PlaySequence = 0;
}

void SaveCameraSequenceCB(Widget, XtPointer client, XtPointer) {
  if (PluginInstance* This = InstanceOf(client)) This->PlayCameras = 1;
}

void SaveSceneSequenceCB(Widget, XtPointer client, XtPointer) {
  PluginInstance* This = InstanceOf(client);
  if (!This) return;
  This->PlaySequence = 1;
  This->SwapScenesRedraw = 1;
}

void SaveDocumentAsOkCB(Widget w, XtPointer client, XtPointer call) {
  PluginInstance* This = InstanceOf(client);
  auto* cbs = static_cast<XmFileSelectionBoxCallbackStruct*>(call);
  if (!This) return;
  char* text = nullptr;
  if (cbs && cbs->value)
    XmStringGetLtoR(cbs->value, const_cast<char*>(XmFONTLIST_DEFAULT_TAG), &text);
  // A second OK before the frame loop took the first name replaces it.
  MapStrFree(This->SaveAsFile);
  This->SaveAsFile = text && *text ? MapStrdup(text) : nullptr;
  XtFree(text);
  DestroyDialog(w);
  if (This->NetscapeWidget) XmUpdateDisplay(This->NetscapeWidget);
  if (This->WndProp) Redraw(This->WndProp);
}

void UnmanageCB(Widget w, XtPointer, XtPointer) { DestroyDialog(w); }

}  // namespace

// ---- Links ----

void OpenURLCB(Widget, XtPointer client, XtPointer) {
  PluginInstance* This = InstanceOf(client);
  if (This) OpenInNewWindow(This, This->URL);
}

void QEL_CB(Widget, XtPointer client, XtPointer) { OpenInNewWindow(InstanceOf(client), kProductPage); }

void KRB_CB(Widget, XtPointer client, XtPointer) { OpenInNewWindow(InstanceOf(client), kMakerPage); }

// ---- Information and measurement ----

void TransferStatus_CB(Widget, XtPointer client, XtPointer) { ShowTransferStat(InstanceOf(client)); }

void RenderStatus_CB(Widget, XtPointer client, XtPointer) { ShowRenderStat(InstanceOf(client)); }

void OpenGlInfo_CB(Widget, XtPointer client, XtPointer) { ShowOpenGlInfo(InstanceOf(client)); }

void QelConfig_CB(Widget, XtPointer client, XtPointer) {
  PluginInstance* This = InstanceOf(client);
  if (!This) return;
  FullScreenEnd(This);
  ShowQelConfig(&This->Inline);
}

void QelMeasure_CB(Widget, XtPointer client, XtPointer) { ShowQelMeasure(InstanceOf(client)); }

void QelMeasureReset_CB(Widget, XtPointer client, XtPointer) {
  // Children append to the same log; the count is theirs too.
  if (PluginInstance* This = InstanceOf(client))
    std::atomic_ref<int>(This->measureSamples).store(0);
}

void QelMeasureSave_CB(Widget, XtPointer client, XtPointer) {
  SaveQelMeasure(InstanceOf(client), kMeasureFile);
}

void Info_CB(Widget, XtPointer client, XtPointer) {
  if (PluginInstance* This = InstanceOf(client)) PopupInfo(This);
}

// ---- Save as TIFF ----

void DestroySaveDialog(PluginInstance* This) {
  if (!This || !This->SaveSB) return;
  Widget dialog = This->SaveSB;
  This->SaveSB = nullptr;
  XtRemoveAllCallbacks(dialog, XmNdestroyCallback);
  XtRemoveAllCallbacks(dialog, XmNokCallback);
  XtRemoveAllCallbacks(dialog, XmNcancelCallback);
  DestroyDialog(dialog);
}

void SaveCB(Widget, XtPointer client, XtPointer) {
  PluginInstance* This = InstanceOf(client);
  if (!This) return;
  Widget parent = This->FullScreen && This->fullScreen.shell ? This->fullScreen.shell
                                                             : This->NetscapeWidget;
  if (!parent) return;
  // One dialog at a time: the field names the only one, which instance destruction ends.
  if (This->SaveSB) DestroyDialog(This->SaveSB);
  XmString title = XmStringCreateLocalized(const_cast<char*>("Save document as TIFF"));
  XmString dir = XmStringCreateLocalized(const_cast<char*>(""));
  XmString mask = XmStringCreateLocalized(const_cast<char*>("*.tif"));
  Arg a[7];
  int n = 0;
  XtSetArg(a[n], XmNdialogTitle, title), n++;
  XtSetArg(a[n], XmNdirSpec, dir), n++;
  XtSetArg(a[n], XmNdirMask, mask), n++;
  XtSetArg(a[n], XmNdepth, This->depth), n++;
  XtSetArg(a[n], XmNvisual, This->visual), n++;
  XtSetArg(a[n], XmNcolormap, This->colormap), n++;
  XtSetArg(a[n], XmNborderColor, 0), n++;
  static_assert(std::size(a) == 7);
  Widget dialog = XmCreateFileSelectionDialog(parent, const_cast<char*>("docfile_select"), a, n);
  This->SaveSB = dialog;
  XtAddCallback(dialog, XmNdestroyCallback, SaveDestroyCB, This);
  BuildActionMenu(This, dialog);
  XtAddCallback(dialog, XmNcancelCallback, UnmanageCB, nullptr);
  XtAddCallback(dialog, XmNokCallback, SaveDocumentAsOkCB, This);
  XmStringFree(title);
  XmStringFree(dir);
  XmStringFree(mask);
  XtManageChild(dialog);
}
