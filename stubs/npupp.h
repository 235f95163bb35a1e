// NPAPI function tables exchanged by NP_Initialize: the browser's table (NPNetscapeFuncs)
// and the plug-in's table (NPPluginFuncs), in the order of the NPAPI binary interface.
#ifndef QEL_NPUPP_H
#define QEL_NPUPP_H

#include "npapi.h"

#ifdef __cplusplus
extern "C" {
#endif

// Plug-in functions, called by the browser.
typedef NPError (*NPP_NewUPP)(NPMIMEType pluginType, NPP instance, uint16 mode, int16 argc,
                              char* argn[], char* argv[], NPSavedData* saved);
// Data left through save can come back as the saved argument of a later NPP_NewUPP call.
typedef NPError (*NPP_DestroyUPP)(NPP instance, NPSavedData** save);
typedef NPError (*NPP_SetWindowUPP)(NPP instance, NPWindow* window);
// The plug-in answers through stype how it wants the stream delivered.
typedef NPError (*NPP_NewStreamUPP)(NPP instance, NPMIMEType type, NPStream* stream,
                                    NPBool seekable, uint16* stype);
typedef NPError (*NPP_DestroyStreamUPP)(NPP instance, NPStream* stream, NPReason reason);
typedef void (*NPP_StreamAsFileUPP)(NPP instance, NPStream* stream, const char* fname);
// Returns how many bytes the plug-in can take now; the browser asks before it calls the write
// function.
typedef int32 (*NPP_WriteReadyUPP)(NPP instance, NPStream* stream);
typedef int32 (*NPP_WriteUPP)(NPP instance, NPStream* stream, int32 offset, int32 len,
                              void* buffer);
typedef void (*NPP_PrintUPP)(NPP instance, NPPrint* platformPrint);
typedef int16 (*NPP_HandleEventUPP)(NPP instance, void* event);
// notifyData is the pointer the plug-in gave with its request, which lets it match the answer to
// the request.
typedef void (*NPP_URLNotifyUPP)(NPP instance, const char* url, NPReason reason,
                                 void* notifyData);
// Describes the function itself; the table below stores only the pointer such a function returns.
typedef void* (*NPP_GetJavaClassUPP)(void* globalRef);

// Browser and plug-in are compiled separately and agree only on offsets, so members must not be
// reordered, removed or inserted. With 8-byte pointers newp lies at offset 8, after two 16-bit
// fields and padding, and the whole table takes 104 bytes.
typedef struct _NPPluginFuncs {
  // Carries the browser's available room into NP_Initialize and the filled length back out.
  uint16 size;
  uint16 version;
  NPP_NewUPP newp;
  NPP_DestroyUPP destroy;
  NPP_SetWindowUPP setwindow;
  NPP_NewStreamUPP newstream;
  NPP_DestroyStreamUPP destroystream;
  NPP_StreamAsFileUPP asfile;
  NPP_WriteReadyUPP writeready;
  NPP_WriteUPP write;
  NPP_PrintUPP print;
  // May be null, as NP_Initialize leaves it.
  NPP_HandleEventUPP event;
  NPP_URLNotifyUPP urlnotify;
  void* javaClass;
} NPPluginFuncs;

// Browser functions, called by the plug-in.
typedef NPError (*NPN_GetURLUPP)(NPP instance, const char* url, const char* window);
typedef NPError (*NPN_PostURLUPP)(NPP instance, const char* url, const char* window, uint32 len,
                                  const char* buf, NPBool file);
typedef NPError (*NPN_RequestReadUPP)(NPStream* stream, NPByteRange* rangeList);
typedef NPError (*NPN_NewStreamUPP)(NPP instance, NPMIMEType type, const char* window,
                                    NPStream** stream);
typedef int32 (*NPN_WriteUPP)(NPP instance, NPStream* stream, int32 len, void* buffer);
typedef NPError (*NPN_DestroyStreamUPP)(NPP instance, NPStream* stream, NPReason reason);
typedef void (*NPN_StatusUPP)(NPP instance, const char* message);
typedef const char* (*NPN_UserAgentUPP)(NPP instance);
// Memory from here belongs to the browser's allocator and goes back through NPN_MemFreeUPP, not
// free or delete.
typedef void* (*NPN_MemAllocUPP)(uint32 size);
typedef void (*NPN_MemFreeUPP)(void* ptr);
typedef uint32 (*NPN_MemFlushUPP)(uint32 size);
typedef void (*NPN_ReloadPluginsUPP)(NPBool reloadPages);
typedef void* (*NPN_GetJavaEnvUPP)(void);
typedef void* (*NPN_GetJavaPeerUPP)(NPP instance);
typedef NPError (*NPN_GetURLNotifyUPP)(NPP instance, const char* url, const char* window,
                                       void* notifyData);
typedef NPError (*NPN_PostURLNotifyUPP)(NPP instance, const char* url, const char* window,
                                        uint32 len, const char* buf, NPBool file,
                                        void* notifyData);
// What value points to depends on variable, so the compiler can't check that the caller's type
// matches.
typedef NPError (*NPN_GetValueUPP)(NPP instance, NPNVariable variable, void* value);

// A browser may append further members; the plug-in uses only these.
typedef struct _NPNetscapeFuncs {
  // Length in bytes of the table the browser built, which can exceed this struct.
  uint16 size;
  uint16 version;  // major version in the high byte
  NPN_GetURLUPP geturl;
  NPN_PostURLUPP posturl;
  NPN_RequestReadUPP requestread;
  NPN_NewStreamUPP newstream;
  NPN_WriteUPP write;
  NPN_DestroyStreamUPP destroystream;
  NPN_StatusUPP status;
  NPN_UserAgentUPP uagent;
  NPN_MemAllocUPP memalloc;
  NPN_MemFreeUPP memfree;
  NPN_MemFlushUPP memflush;
  NPN_ReloadPluginsUPP reloadplugins;
  // No wrapper calls the two Java members, but they hold their places: without them geturlnotify
  // would move from offset 120 to 104 with 8-byte pointers, and calls would reach the wrong
  // function.
  NPN_GetJavaEnvUPP getJavaEnv;
  NPN_GetJavaPeerUPP getJavaPeer;
  NPN_GetURLNotifyUPP geturlnotify;
  NPN_PostURLNotifyUPP posturlnotify;
  // As the last member it sets the smallest table NP_Initialize accepts: 144 bytes with 8-byte
  // pointers. Adding a member after it would turn away browsers whose tables end here.
  NPN_GetValueUPP getvalue;
} NPNetscapeFuncs;

// The four functions a plug-in library exports.
char* NP_GetMIMEDescription(void);
NPError NP_GetValue(void* future, NPPVariable variable, void* value);
// C linkage keeps the exported name unmangled, so a browser can look it up by its plain name.
NPError NP_Initialize(NPNetscapeFuncs* nsTable, NPPluginFuncs* pluginFuncs);
NPError NP_Shutdown(void);

// Pointer types matching the exports, for code that loads the library at run time and casts the
// symbols it looks up. Each must change together with its declaration above, since such a cast
// hides a mismatch.
typedef char* (*NP_GetMIMEDescriptionFunc)(void);
typedef NPError (*NP_GetValueFunc)(void* future, NPPVariable variable, void* value);
typedef NPError (*NP_InitializeFunc)(NPNetscapeFuncs* nsTable, NPPluginFuncs* pluginFuncs);
typedef NPError (*NP_ShutdownFunc)(void);

#ifdef __cplusplus
}
#endif

#endif
