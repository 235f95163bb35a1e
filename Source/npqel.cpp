// The plug-in's NPAPI functions: process start and stop, queries, instance creation with
// its defaults, window hand-over, printing, URL notification and instance teardown.
// Owns the instance list of qelGlobal (aThis, instances); NPP_Destroy undoes what NPP_New
// made and leaves no widget, timer or child that names the instance.
#include "npqel.h"
#include "npxpresent.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <Xm/Xm.h>

#include "npdrawcb.h"
#include "npmeasure.h"
#include "npspheres.h"
#include "nptexture.h"
#include "npxwinqep.h"
#include "tools.h"

const char* const QEL_MIME_DESCRIPTION =
    "application/x-quelmar:qel:Quelmar;application/x-quelmars:qels:Quelmar-Script;"
    "image/x-rgb:rgb,sgi:SGI RGB image;image/tiff:tif,tiff:TIFF image;"
    "image/x-tiff:tif,tiff:TIFF image";
const char* const QEL_PLUGIN_NAME = QEL_PRODUCT;
const char* const QEL_PLUGIN_DESCRIPTION =
    QEL_PRODUCT " " QEL_VERSION
    ": 3-D scene documents, scene streams, SGI RGB and TIFF images with OpenGL. "
    QEL_CREDIT_LINE;

const DefaultCameraRecord DefaultCamera = {1, 0.785398f, 10.0f, {0.0f, 0.0f, 10.0f},
                                           {0.0f, 0.0f, 1.0f, 0.0f}};

bool IsImageType(const char* t) {
  return t && (!strcmp(t, "image/x-rgb") || !strcmp(t, "image/tiff") ||
               !strcmp(t, "image/x-tiff"));
}

namespace {
bool IsStreamingType(const char* t) { return t && !strcmp(t, "application/x-quelmars"); }
}  // namespace

char* NPP_GetMIMEDescription(void) { return const_cast<char*>(QEL_MIME_DESCRIPTION); }

NPError NPP_GetValue(void*, NPPVariable variable, void* value) {
  switch (variable) {
    case NPPVpluginNameString:
      *static_cast<const char**>(value) = QEL_PLUGIN_NAME;
      return NPERR_NO_ERROR;
    case NPPVpluginDescriptionString:
      *static_cast<const char**>(value) = QEL_PLUGIN_DESCRIPTION;
      return NPERR_NO_ERROR;
    default:
      return NPERR_GENERIC_ERROR;
  }
}

NPError NPP_Initialize(void) {
  // The arena must exist before any child process is forked.
  MapArenaInit();
  InitQelConfig();
  InitializeXWindows();
  qelGlobal.instances = 0;
  return NPERR_NO_ERROR;
}

void* NPP_GetJavaClass(void) {
  InitQelConfig();
  return nullptr;
}

void NPP_Shutdown(void) { ShutdownXWindows(); }

char* unEscape(const char* fname) {
  if (!fname) return nullptr;
  size_t len = strlen(fname);
  char* out = static_cast<char*>(malloc(len + 1));
  if (!out) return nullptr;
  size_t o = 0;
  for (size_t i = 0; i < len; i++) {
    if (fname[i] == '%') {
      if (i + 2 >= len) break;  // a "%" among the last two characters ends the copy
      int hi = hex2int(fname[i + 1]), lo = hex2int(fname[i + 2]);
      if (hi >= 0 && lo >= 0) {
        char c = char(hi * 16 + lo);
        out[o++] = c == '|' ? ':' : c;
        i += 2;
        continue;
      }
    }
    out[o++] = fname[i];
  }
  out[o] = '\0';
  return out;
}

namespace {

// The drawing options every instance starts with: lights, faces, shading, widths and
// the quadrics' quality.
void SetDrawingDefaults(PluginInstance* This) {
  This->BackgroundColor[0] = This->BackgroundColor[1] = This->BackgroundColor[2] = 1.0f;
  This->Lighting = 1;
  This->HeadLight = 1;
  This->HeadLightIntensity = 100;
  This->SceneLight = 1;
  This->SceneLightIntensity = 100;
  This->AmbientLight = 1;
  This->AmbientLightIntensity = 20;
  This->SpecularLight = 1;
  This->SpecularLightIntensity = 100;
  This->Background = 0;
  This->BackgroundIntensity = 50;
  This->CCWFrontFace = 1;
  This->CullFrontface = 0;
  This->Culling = 0;
  This->SortTransparency = 0;
  This->Transparency = 1;
  This->Texturing = 1;
  This->Normalize = 1;
  This->TwoSide = 1;
  This->Measure = 0;
  This->FullScreen = 0;
  This->StereoView = 0;
  This->Shading = GL_SMOOTH;
  This->PolygonMode = GL_FILL;
  This->LineWidth = 1.0f;
  This->PointWidth = 1.0f;
  This->Disk.Quality = This->Cone.Quality = This->Cylinder.Quality = 1;
  This->Sphere.Quality = 1;
  This->Sphere.Culling = 0;
  This->MetaStream = -1;
  This->MetaNumber = -1;
  This->MetaOp = 0;
  This->MetaMax = 0;
  This->MetaThreshold = 0.0f;
  This->MetaThresholdMin = 0.0f;
  This->MetaThresholdMax = 1.0f;
  This->InterpolatorTransform = 0;
}

// What the configuration file chooses: display lists, scene count, rendering options,
// distances, cameras and tools, and the background colour.
void SetConfiguredDefaults(PluginInstance* This, NPMIMEType pluginType) {
  const QelGlobalRecord& G = qelGlobal;
  if (IsStreamingType(pluginType)) {
    This->DisplayList = 0;
    This->SceneCount = 0;
  } else {
    This->DisplayList = G.useDisplayList;
    This->SceneCount = 1;
  }
  This->RenderingActive = 1;
  This->CMS = G.useCMS;
  This->ChangeMaterial = G.changeMaterial;
  This->ChangeMatrix = G.changeMatrix;
  This->RenderingOptimization = G.useRenderingOptimization;
  This->TextureMode = G.textureMode;
  This->TextureQuality = G.textureQuality;
  This->AntiAliasing = G.antiAliasing;
  This->AntiAliasingSamples = G.antiAliasingSamples;
  for (auto& s : This->Scale.Object) s.value = 1.0f;
  This->nearDistance = G.nearDist;
  This->farDistance = G.farDist;
  This->aspectPixel = 1.0f;
  This->Camera = 0;
  This->MaxSubCamera = G.maxSubCameras;
  This->MaxTool = std::clamp(G.maxTool, 0, QEL_MAX_TOOLS);
  This->pSessionOut = This->pSessionIn = nullptr;
  This->bReplayVideoWall = This->bCleanVideo = 0;
  This->CurrentScene = 0;
  This->TransferTime = 0.0f;
  BackgroundColor(G.backgroundColor, &This->BackgroundColor[0], &This->BackgroundColor[1],
                  &This->BackgroundColor[2]);
}

// The pose: every tool's object, camera and focal rotation at rest, the saved rotations
// alike, and the 6-DOF device's sensitivity.
void SetPoseDefaults(PluginInstance* This) {
  This->MagellanSensitivity = 1.0f;
  for (int i = 0; i < QEL_TOOL_SLOTS; i++) {
    for (RotationRecord* r :
         {&This->Rotation.Object[i], &This->Rotation.Camera[i], &This->Rotation.Focal[i]}) {
      trackball(r->quat.current, 0.0f, 0.0f, 0.0f, 0.0f);
      build_rotmatrix(r->mat, r->quat.current);
    }
  }
  This->Rotation.SaveObject = This->Rotation.Object[0];
  This->Rotation.SaveCamera = This->Rotation.Camera[0];
  This->Rotation.SaveFocal = This->Rotation.Focal[0];
}

// The cooperation peers and sockets: configured ports and host, and no descriptor that is
// 0 by accident.
void SetConnectionDefaults(PluginInstance* This) {
  const QelGlobalRecord& G = qelGlobal;
  This->Remote.Server.port = G.RemoteOwnPort;
  CopyString(This->Remote.Client.host, sizeof This->Remote.Client.host,
             G.RemoteDestinationHost[0], sizeof G.RemoteDestinationHost[0]);
  This->Remote.Client.port = G.RemoteDestinationPort[0];
  This->SocketBufferSize = G.socketBufferSize;
  // No descriptor is 0 by accident: sockets and the lock start closed.
  This->Remote.Server.lsock = -1;
  for (int& s : This->Remote.Server.sock) s = -1;
  This->Remote.Client.sock = -1;
  This->DoubleBufferCS.LockFileFD = -1;
}

void SetInstanceDefaults(PluginInstance* This, NPMIMEType pluginType, NPP instance) {
  This->pluginType = MapStrdup(pluginType ? pluginType : "");
  This->Target = MapStrdup("_self");
  This->NoBar = 1;
  This->opmode = NP_NORMAL;
  This->nodata = 0;
  if (IsImageType(pluginType)) {
    This->Progressive = 0;
    This->DoubleBuffer = 0;
    This->Navigation = PM_TRANSLATE_XY;
  } else {
    This->Progressive = 1;
    This->DoubleBuffer = 1;
    This->Navigation = PM_ROTATE_OBJECT;
  }
  SetDrawingDefaults(This);
  SetConfiguredDefaults(This, pluginType);
  SetPoseDefaults(This);
  SetConnectionDefaults(This);
  (void)instance;
}

void SetCreationState(PluginInstance* This, NPP instance) {
  This->fWindow = nullptr;
  memset(This->Cameras, 0, sizeof This->Cameras);
  CameraEntry& c0 = This->Cameras[0];
  c0.name = const_cast<char*>("(Default)");
  auto& dc = const_cast<DefaultCameraRecord&>(DefaultCamera);
  c0.perspective = &dc.perspective;
  c0.Orient = dc.Orient;
  c0.Position = dc.Position;
  c0.focalDistance = &dc.focalDistance;
  c0.height = &dc.height;
  This->MaxCamera = 0;
  This->MaxTimeSensor = 0;
  This->Inline.This = This;
  This->fullScreen.This = This;
  StartWalkContexts(This);
  This->WndProp = &This->Inline;
  This->instance = instance;
  This->exposeInProgress = 0;
  This->transferInProgress = 1;
  This->transferedAndExposed = 0;
  for (int i = 0; i < QEL_SCENES; i++) {
    for (SceneBuffer* b : {&This->list[i], &This->list1[i]}) {
      b->start = b->current = nullptr;
      b->size = b->allocated = 0;
      b->converted = 0;
    }
  }
  This->Inline.widget = nullptr;
  This->Bar = nullptr;
  This->fullScreen.shell = nullptr;
  This->fullScreen.widget = nullptr;
  This->InfoDialog = {};
  This->RemoteDialog = {};
  gettimeofday(&This->Transfer.SwapScenes.t, nullptr);
}

void SetStreamingDefaults(PluginInstance* This) {
  Connection& con = This->con;
  memset(&con, 0, sizeof con);
  for (int i = 0; i < CON_STREAMS; i++) {
    con.rendered[i] = 1;
    con.framenr[i] = -1;
    snprintf(con.stransport[i], sizeof con.stransport[i], "%s",
             i < CON_STREAMS - 1 ? "QNP/QNP/TCP" : "QNP/RAW/TCP");
  }
  con.meta.nr = -1;
  con.meta.op = 0;
  con.meta.threshold = 0.0f;
  con.force_speed = 1;
  con.reduce_complexity = 1;
  con.autorepeat = This->LoopStream;
  con.status = STREAM_STOPPED;
  con.tiff_name[0] = '\0';
}

void LoadToolScenes(PluginInstance* This) {
  int n = std::clamp(qelGlobal.maxTool, 0, QEL_MAX_TOOLS);
  for (int k = 0; k < n; k++) LoadToolFile(This, k, k);
}

void ReleaseBuffer(SceneBuffer& b) {
  if (b.start) MapFree(b.start, b.allocated, 0);
  b.start = b.current = nullptr;
  b.size = b.allocated = 0;
  b.converted = 0;
}

void RemoveTimer(XtIntervalId& id) {
  if (id) XtRemoveTimeOut(id);
  id = 0;
}

// Destroys a shell-level widget that carries the instance as client data: its destroy
// callbacks (which would write into the record) go first.
void DestroyShell(Widget& w) {
  if (!w) return;
  XtRemoveAllCallbacks(w, XmNdestroyCallback);
  XtDestroyWidget(w);
  w = nullptr;
}

}  // namespace

NPError NPP_New(NPMIMEType pluginType, NPP instance, uint16 mode, int16 argc, char* argn[],
                char* argv[], NPSavedData* saved) {
  (void)mode;
  (void)saved;
  InitQelConfig();
  if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
  // The instance table has 64 entries: a further instance is refused before anything is
  // mapped or registered.
  if (qelGlobal.instances < 0 || qelGlobal.instances >= QEL_MAX_INSTANCES)
    return NPERR_OUT_OF_MEMORY_ERROR;
  auto* This = static_cast<PluginInstance*>(MapAlloc(sizeof(PluginInstance), -1));
  instance->pdata = This;
  if (!This) return NPERR_OUT_OF_MEMORY_ERROR;
  qelGlobal.aThis[qelGlobal.instances] = This;
  qelGlobal.instances++;

  memset(This, 0, sizeof *This);
  SetInstanceDefaults(This, pluginType, instance);
  ApplyEmbedParameters(This, argc, argn, argv);
  if (This->TextureQuality > 1 && qelGlobal.useMipMap == 0) This->TextureQuality = 1;
  SetCreationState(This, instance);

  if (InitCritSection(&This->DoubleBufferCS) != 0) {
    // Without the lock the painter and the stream reader would run unexcluded.
    fprintf(stderr, "Quelmar: cannot create the instance lock (%s)\n", strerror(errno));
    MapStrFree(This->pluginType);
    MapStrFree(This->Target);
    for (auto& b : This->list) MapStrFree(b.szTemplate);
    MapFree(This, sizeof *This, -1);
    instance->pdata = nullptr;
    qelGlobal.instances--;
    return NPERR_GENERIC_ERROR;
  }
  AddMeasure(This, MD_NEW, 0);
  if (IsStreamingType(pluginType)) SetStreamingDefaults(This);
  LoadToolScenes(This);
  return NPERR_NO_ERROR;
}

namespace {

// Tears the streaming session down and stops the reader before anything it may still write
// (the frame cache, the buffers) goes away; the lock is not held while the reader stops.
void EndStreamingSession(PluginInstance* This) {
  QN_Teardown(This);
  QEPKillThread(This);
  free_cache(This);
  EnterCritSection(&This->DoubleBufferCS);
  for (int s = 0; s < QEL_SCENES; s++) {
    RemoveTimer(This->con.cachetimerid[s]);
    ReleaseStreamBlocks(This, s);
  }
  if (This->con.isaudio) {
    if (This->con.audioinputid) XtRemoveInput(This->con.audioinputid);
    This->con.audioinputid = 0;
    if (This->con.audiofd > 0) close(This->con.audiofd);
    This->con.audiofd = 0;
    if (This->con.audiofile_issaved && This->con.audiofilename[0])
      unlink(This->con.audiofilename);
  }
}

// Releases the documents: the streaming session's blocks or the scene buffers, and the
// image.
void ReleaseDocuments(PluginInstance* This) {
  if (IsStreamingType(This->pluginType)) {
    EndStreamingSession(This);
  } else {
    for (int i = 0; i < QEL_SCENES; i++) {
      ReleaseBuffer(This->list[i]);
      ReleaseBuffer(This->list1[i]);
    }
  }
  // The exchange temporary only ever holds one of the blocks released above.
  This->listmerk = SceneBuffer{};
  if (This->rgbImage.data) {
    size_t n = size_t(This->rgbImage.components) * size_t(This->rgbImage.width) *
               size_t(This->rgbImage.height);
    MapFree(This->rgbImage.data, n, 0);
    This->rgbImage.data = nullptr;
  }
}

void RemoveInstanceTimers(PluginInstance* This) {
  RemoveTimer(This->DelayedRedrawTimer);
  RemoveTimer(This->DelayedSwapScenesTimer);
  RemoveTimer(This->AnimateObjectTimer);
  RemoveTimer(This->AnimateFocalTimer);
  RemoveTimer(This->AnimateCameraTimer);
  RemoveTimer(This->AnimateWalkTimer);
}

// Destroys every widget that carries the instance as client data, after its destroy
// callbacks, which would write into the record.
void DestroyInstanceWidgets(PluginInstance* This) {
  // The popup menu lives on the drawing widget destroyed below, the pulldowns on the
  // browser's widget: both go first, while the fields naming them are still good.
  DestroyMenuPulldowns(This);
  if (This->Popup.MainMenu) {
    Widget menuShell = XtParent(This->Popup.MainMenu);
    DestroyShell(menuShell);
    This->Popup.MainMenu = nullptr;
  }
  if (This->fullScreen.shell) {
    XtRemoveAllCallbacks(This->fullScreen.shell, XmNdestroyCallback);
    if (This->fullScreen.widget) {
      XtRemoveAllCallbacks(This->fullScreen.widget, XmNdestroyCallback);
      XtUnmanageChild(This->fullScreen.widget);
      XtDestroyWidget(This->fullScreen.widget);
      This->fullScreen.widget = nullptr;
    }
    DestroyShell(This->fullScreen.shell);
  }
  if (This->Inline.widget) {
    ExitPaint(&This->Inline);
    XtRemoveAllCallbacks(This->Inline.widget, XmNdestroyCallback);
    XtUnmanageChild(This->Inline.widget);
    XtDestroyWidget(This->Inline.widget);
    This->Inline.widget = nullptr;
  }
  DestroyShell(This->InfoDialog.Shell);
  DestroyShell(This->SequenceDialog.Shell);
  DestroyShell(This->ViewsDialog.Shell);
  DestroyShell(This->RemoteDialog.Shell);
  DestroyShell(This->IntensitiesDialog.Shell);
  DestroyShell(This->PlayerDialog.Shell);
  DestroyShell(This->SteeringDialog.Shell);
  // The fields naming their widgets go with them, as their destroy callbacks would do.
  destroyPlayerCB(nullptr, This, nullptr);
  destroySteeringCB(nullptr, This, nullptr);
  DestroySaveDialog(This);
  if (This->NetscapeWidget) XmUpdateDisplay(This->NetscapeWidget);
}

// Releases the blocks the instance owns in the arena: texts, the texture table, tool
// scenes, templates and strings.
void ReleaseOwnedBlocks(PluginInstance* This) {
  MapStrFree(This->OpenglExtensions.text);
  This->OpenglExtensions.text = nullptr;

  FreeTextureTable(This);
  ReleaseSegmentLists(This);

  for (int k = 0; k < QEL_MAX_TOOLS; k++) ReleaseToolSlot(This, k);
  for (int i = 0; i < QEL_SCENES; i++) {
    MapStrFree(This->list[i].szTemplate);
    This->list[i].szTemplate = nullptr;
  }
  MapStrFree(This->pluginType);
  This->pluginType = nullptr;
  MapStrFree(const_cast<char*>(This->URL));
  This->URL = nullptr;
  MapStrFree(This->Target);
  This->Target = nullptr;
  MapStrFree(This->SaveAsFile);
  This->SaveAsFile = nullptr;
}

}  // namespace

NPError NPP_Destroy(NPP instance, NPSavedData** save) {
  (void)save;
  if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
  auto* This = static_cast<PluginInstance*>(instance->pdata);
  if (!This) return NPERR_NO_ERROR;

  Remote_CloseClientSocket(This->WndProp);
  Remote_ShutdownServer(This->WndProp);
  ReleaseDocuments(This);

  DeleteCritSection(&This->DoubleBufferCS);
  This->HeadTracking = 0;
  RemoveInstanceTimers(This);

  // Every slot, whichever presentation started its child.
  EndPipes(This, QEL_MAX_PIPES);

  DestroyInstanceWidgets(This);
  ReleaseOwnedBlocks(This);

  MapFree(This, sizeof *This, -1);
  instance->pdata = nullptr;
  qelGlobal.instances--;
  return NPERR_NO_ERROR;
}

NPError NPP_SetWindow(NPP instance, NPWindow* window) {
  if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
  auto* This = static_cast<PluginInstance*>(instance->pdata);
  if (!This) return NPERR_NO_ERROR;
  return PlatformSetWindow(This, window);
}

void NPP_StreamAsFile(NPP, NPStream*, const char*) {}

void NPP_Print(NPP instance, NPPrint* printInfo) {
  if (!instance || !printInfo) return;
  if (printInfo->mode == NP_FULL) printInfo->print.fullPrint.pluginPrinted = FALSE;
}

void NPP_URLNotify(NPP, const char* url, NPReason reason, void*) {
  if (reason == NPRES_DONE) return;
  const char* why = reason == NPRES_NETWORK_ERR ? "not found" : "stopped by user";
  fprintf(stderr, "Quelmar: URL %s:\n%s\n", why, url ? url : "");
}
