// The process-wide configuration record qelGlobal: settings shared by every instance of
// the process, the capability switches found at run time and the table of live instances.
#ifndef QEL_NPQELGLOBAL_H
#define QEL_NPQELGLOBAL_H

#include <type_traits>

// A projection wall given by three of its corners in world units.
struct qelWallCoord {
  float bottom_left[3];
  float bottom_right[3];
  float top_left[3];
  int set;  // 1 once the wall was given
};

// A wall's viewing matrix (OpenGL column-major order) and its half extents.
struct qelFrustum {
  float matrix[16];
  float half_width;
  float half_height;
};

constexpr int QEL_MAX_INSTANCES = 64;
constexpr int QEL_MAX_WALLS = 32;
constexpr int QEL_MAX_PIPE_NAMES = 32;
constexpr int QEL_MAX_PIPES = 31;  // pipeCount is capped here, so slots 1..31 always fit
constexpr int QEL_MAX_TOOLS = 38;
constexpr int QEL_REMOTE_HOSTS = 10;
constexpr int QEL_REMOTE_HOST_LEN = 128;

struct QuadricResolution {
  int LQ;
  int HQ;
};

struct QelGlobalRecord {
  char fname[256];  // configuration file in use; empty until one was found or written
  char monitorProfile[256];
  int haveBBMPEG;
  float mpegGamma;
  int useOpenglVertexArray, OpenglVertexArray, useExtVertexArray, ExtVertexArray;
  int useOpenglTextureObject, OpenglTextureObject, useExtTextureObject, ExtTextureObject;
  int ExtMultitexture;
  int useRenderingOptimization, useDisplayList, useSpaceMouse, useMipMap, useSpaceBall;
  int ExtSpaceBall;
  int useCMS, antiAliasing, antiAliasingSamples, changeMaterial, changeMatrix;
  int maxTextureWidth, maxTextureHeight, textureMode, textureQuality, progressiveForeground;
  int liveConnect, maxSubCameras, maxTool;
  QuadricResolution quadricResolution;
  float projWidth, projHeight, eyeDist, viewDist, viewShift, nearDist, farDist;
  float logiMatrix[12];
  float fastrakMatrix[12];
  qelWallCoord wall[QEL_MAX_WALLS];
  qelFrustum frustum[QEL_MAX_WALLS];
  int fastrakHemisphere[3];
  int stereoWidth, stereoHeight, stereoOffset, stereoOldStyle, stereoEmbed, dualHead;
  char multiPipe[1024];  // configured pipe names; after a reading cut apart in place
  int pipeCount;
  char* pipeNames[QEL_MAX_PIPE_NAMES];  // point into multiPipe
  int vlDevice, useVl, vlInitiated;
  char backgroundColor[80];
  char setmonStereo[80];
  char setmonDefault[80];
  char logiDevice[80];
  char fastrakDevice[80];
  char RemoteDestinationHost[QEL_REMOTE_HOSTS][QEL_REMOTE_HOST_LEN];  // newest first
  unsigned short RemoteDestinationPort[QEL_REMOTE_HOSTS];
  unsigned short RemoteOwnPort;
  int fastrakStylus, fastrakTracker, fastrakWand, headTracking;
  int socketBufferSize;
  int checkRemoteURL;
  int vlFramerate;
  void* aThis[QEL_MAX_INSTANCES];  // instance table; slots are not cleared on destruction
  int instances;                   // live instances, 0 to 64
  int maxVideoWidth, maxVideoHeight, maxVideoDepth, videoWidth, videoHeight;
  // Cooperation peers the server accepts: host names or addresses, blank-separated in the
  // file ("remoteAllowedHosts"), default "localhost".
  char remoteAllowedHosts[QEL_REMOTE_HOSTS][QEL_REMOTE_HOST_LEN];
  int remoteAllowedHostCount;
};

static_assert(std::is_standard_layout_v<QelGlobalRecord>);
static_assert(std::is_trivially_copyable_v<QelGlobalRecord>);

extern QelGlobalRecord qelGlobal;

// Reads the configuration file (or writes the defaults when none exists) into qelGlobal.
void InitQelConfig();
// Derives a wall's viewing matrix and half extents from its three corners.
void WallFrustum(qelFrustum* frustum, qelWallCoord* wall);

#endif
