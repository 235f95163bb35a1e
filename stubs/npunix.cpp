// Unix entry glue: the four exported NP_ functions, the check and copy of the browser's
// function table, the filling of the plug-in's table, and the NPN_ wrappers the plug-in
// calls. Every wrapper checks that the browser supplied the function it forwards to.
#include <string.h>

#include "npapi.h"
#include "npupp.h"

// Calls from the plug-in to the browser run through one static copy of the browser's table.
// NP_Initialize fills that copy, gives the browser the NPP_ entry points in return and only then
// starts the plug-in. NP_Shutdown stops the plug-in first and then zeroes the copy. Before the
// first step and after the last, the NPN_ wrappers therefore find null pointers and return an
// error or a neutral value instead of jumping through them.
#define NP_EXPORT(type) extern "C" __attribute__((visibility("default"))) type

namespace {
// The browser's table as handed over by NP_Initialize; zero until then.
NPNetscapeFuncs gNetscapeFuncs;
}  // namespace

void NPN_Version(int* plugin_major, int* plugin_minor, int* netscape_major, int* netscape_minor) {
  if (plugin_major) *plugin_major = NP_VERSION_MAJOR;
  if (plugin_minor) *plugin_minor = NP_VERSION_MINOR;
  // The version packs major and minor into one number: 0x0011 gives major 0 and minor 17. Before
  // NP_Initialize both come out as 0.
  if (netscape_major) *netscape_major = gNetscapeFuncs.version >> 8;
  if (netscape_minor) *netscape_minor = gNetscapeFuncs.version & 0xFF;
}

NPError NPN_GetValue(NPP instance, NPNVariable variable, void* value) {
  if (!gNetscapeFuncs.getvalue) return NPERR_GENERIC_ERROR;
  return gNetscapeFuncs.getvalue(instance, variable, value);
}

NPError NPN_GetURL(NPP instance, const char* url, const char* target) {
  if (!gNetscapeFuncs.geturl) return NPERR_GENERIC_ERROR;
  return gNetscapeFuncs.geturl(instance, url, target);
}

NPError NPN_GetURLNotify(NPP instance, const char* url, const char* target, void* notifyData) {
  if (!gNetscapeFuncs.geturlnotify) return NPERR_GENERIC_ERROR;
  return gNetscapeFuncs.geturlnotify(instance, url, target, notifyData);
}

NPError NPN_PostURL(NPP instance, const char* url, const char* target, uint32 len,
                    const char* buf, NPBool file) {
  if (!gNetscapeFuncs.posturl) return NPERR_GENERIC_ERROR;
  return gNetscapeFuncs.posturl(instance, url, target, len, buf, file);
}

NPError NPN_RequestRead(NPStream* stream, NPByteRange* rangeList) {
  if (!gNetscapeFuncs.requestread) return NPERR_GENERIC_ERROR;
  return gNetscapeFuncs.requestread(stream, rangeList);
}

NPError NPN_NewStream(NPP instance, NPMIMEType type, const char* target, NPStream** stream) {
  if (!gNetscapeFuncs.newstream) return NPERR_GENERIC_ERROR;
  return gNetscapeFuncs.newstream(instance, type, target, stream);
}

int32 NPN_Write(NPP instance, NPStream* stream, int32 len, void* buffer) {
  // The result is a byte count rather than an NPError, so failure has to be a negative number.
  if (!gNetscapeFuncs.write) return -1;
  return gNetscapeFuncs.write(instance, stream, len, buffer);
}

NPError NPN_DestroyStream(NPP instance, NPStream* stream, NPReason reason) {
  if (!gNetscapeFuncs.destroystream) return NPERR_GENERIC_ERROR;
  return gNetscapeFuncs.destroystream(instance, stream, reason);
}

void NPN_Status(NPP instance, const char* message) {
  if (gNetscapeFuncs.status) gNetscapeFuncs.status(instance, message);
}

const char* NPN_UserAgent(NPP instance) {
  // An empty string rather than null, so a caller can compare or search the result without a
  // check.
  if (!gNetscapeFuncs.uagent) return "";
  return gNetscapeFuncs.uagent(instance);
}

void* NPN_MemAlloc(uint32 size) {
  // Looks like a failed allocation to the caller, which has to handle null anyway.
  if (!gNetscapeFuncs.memalloc) return nullptr;
  return gNetscapeFuncs.memalloc(size);
}

void NPN_MemFree(void* ptr) {
  if (gNetscapeFuncs.memfree) gNetscapeFuncs.memfree(ptr);
}

uint32 NPN_MemFlush(uint32 size) {
  if (!gNetscapeFuncs.memflush) return 0;
  return gNetscapeFuncs.memflush(size);
}

void NPN_ReloadPlugins(NPBool reloadPages) {
  if (gNetscapeFuncs.reloadplugins) gNetscapeFuncs.reloadplugins(reloadPages);
}

NP_EXPORT(char*) NP_GetMIMEDescription(void) { return NPP_GetMIMEDescription(); }

NP_EXPORT(NPError) NP_GetValue(void* future, NPPVariable variable, void* value) {
  return NPP_GetValue(future, variable, value);
}

// Checks the browser's table (major version 0, at least the members we call), keeps a copy,
// fills the plug-in's table and starts the plug-in.
NP_EXPORT(NPError) NP_Initialize(NPNetscapeFuncs* nsTable, NPPluginFuncs* pluginFuncs) {
  if (nsTable == nullptr || pluginFuncs == nullptr) return NPERR_INVALID_FUNCTABLE_ERROR;
  // Only the major byte is compared, so a browser with a newer minor version is accepted.
  if ((nsTable->version >> 8) > NP_VERSION_MAJOR) return NPERR_INCOMPATIBLE_VERSION_ERROR;
  // A longer table passes, because its extra members lie behind the ones known here; a shorter one
  // would make the copy below read past its end.
  if (nsTable->size < sizeof(NPNetscapeFuncs)) return NPERR_INVALID_FUNCTABLE_ERROR;
  // The size is read here as the room the browser provides, before it is overwritten below. All
  // checks come before the first write, so a refusal leaves both tables as they were.
  if (pluginFuncs->size < sizeof(NPPluginFuncs)) return NPERR_INVALID_FUNCTABLE_ERROR;

  memcpy(&gNetscapeFuncs, nsTable, sizeof(NPNetscapeFuncs));
  // The browser's own size may be larger than what was copied, so the copy states its real length.
  gNetscapeFuncs.size = sizeof(NPNetscapeFuncs);

  pluginFuncs->version = (NP_VERSION_MAJOR << 8) + NP_VERSION_MINOR;
  pluginFuncs->size = sizeof(NPPluginFuncs);
  pluginFuncs->newp = NPP_New;
  pluginFuncs->destroy = NPP_Destroy;
  pluginFuncs->setwindow = NPP_SetWindow;
  pluginFuncs->newstream = NPP_NewStream;
  pluginFuncs->destroystream = NPP_DestroyStream;
  pluginFuncs->asfile = NPP_StreamAsFile;
  pluginFuncs->writeready = NPP_WriteReady;
  pluginFuncs->write = NPP_Write;
  pluginFuncs->print = NPP_Print;
  // Null tells the browser that there is no event handler to call.
  pluginFuncs->event = nullptr;
  pluginFuncs->urlnotify = NPP_URLNotify;
  // This member holds the result of the call, not a function pointer. The call comes after the
  // copy, so the wrappers already work inside it.
  pluginFuncs->javaClass = NPP_GetJavaClass();

  // Last, because the plug-in may call NPN_ functions while it starts. An error is passed to the
  // browser, but the tables stay filled.
  return NPP_Initialize();
}

NP_EXPORT(NPError) NP_Shutdown(void) {
  // Runs while the table is still filled, so the plug-in can release browser memory through
  // NPN_MemFree on its way out.
  NPP_Shutdown();
  memset(&gNetscapeFuncs, 0, sizeof gNetscapeFuncs);
  return NPERR_NO_ERROR;
}
