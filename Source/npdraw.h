// The instance record and the records it is made of. One PluginInstance per document lives
// in the shared arena, so graphics-pipe children and the stream reader see the same record
// as the browser process. Every record here is standard-layout and trivially copyable and
// holds pointers only into the arena or to static data.
#ifndef QEL_NPDRAW_H
#define QEL_NPDRAW_H

#include <stdint.h>
#include <sys/time.h>
#include <sys/types.h>
#include <type_traits>

#include <GL/glx.h>
#include <X11/Intrinsic.h>

#include "GLquat.h"
#include "connection.h"
#include "critsect.h"
#include "fastrak.h"
#include "npapi.h"
#include "npmeasure.h"
#include "npqelglobal.h"
#include "remote.h"

// Bytes the plug-in is always ready to take from a stream, and the cap of a stream buffer.
constexpr int32_t STREAMBUFSIZE = 0x0FFFFFFF;

constexpr int QEL_SCENES = 10;        // scene buffers per array
constexpr int QEL_TOOL_SLOTS = 39;    // pose slots: 0 the scene, 1..38 the tool scenes
constexpr int QEL_MAX_CAMERAS = 5000; // camera table holds entries 0..5000
constexpr int QEL_MAX_ANCHORS = 5000;
constexpr int QEL_MAX_TIMESENSORS = 256;
constexpr int QEL_PIPE_SLOTS = 32;
constexpr int QEL_TEXTURE_SLOTS = 100;
constexpr int QEL_TEXTURE_NAME_SIZE = 1024;  // a texture name and its NUL
constexpr int QEL_TRANSFORM_LEVELS = 1024;  // saved levels of nested Transform records
constexpr int QEL_APPEND_TEXTS = 1000;      // appended text lines of a target

// Pointer modes of navigation.
enum NavigationMode {
  PM_PICK = 0,
  PM_ROTATE_OBJECT,
  PM_ROTATE_CAMERA,
  PM_ROTATE_FOCAL,
  PM_TRANSLATE_XY,
  PM_TRANSLATE_Z,
  PM_SCALE_OBJECT,
  PM_SCALE_FOCAL,
  PM_WALK
};

struct MeasureData {
  int32_t event;  // MeasureEvent
  int32_t prop;
  struct timeval t;
};

// One scene buffer of an instance.
struct SceneBuffer {
  int size;         // bytes of document data held
  int allocated;    // bytes mapped for the buffer
  char* start;      // first byte; null while the buffer has no mapping
  char* current;    // resume point of progressive drawing, null: start from the first record
  int nr;           // current frame number of a sequence entry
  int from, to;     // frame range of a sequence entry
  int pending;      // a request for the entry's next frame is outstanding
  float fps;        // frames per second; 0 or less: no pacing
  char* szTemplate; // owned copy of the entry's file-name template
  int converted;    // bytes from start whose records are in host byte order
  unsigned stream;  // serial of the browser stream that fills the buffer, 0 when none
};

// Binding of one browser stream to a scene buffer or a texture slot.
struct StreamData {
  int texture;  // 0 a scene buffer, i+1 texture slot i
  char** start;
  char** current;
  char* type;
  int* allocated;
  int* size;
  struct timeval startTime;  // when this stream opened
  int failed;                // the stream was cut off or could not grow; later chunks drop
  SceneBuffer* scene;        // the bound scene buffer, null for a texture slot
  unsigned* owner;           // the bound slot's `stream` field
  unsigned serial;           // this stream's serial: the slot is its own while they agree
};

// One entry of the texture table. The name is a copy: the scene buffer it came from may
// move or go while the entry lives.
struct TextureMap {
  char name[QEL_TEXTURE_NAME_SIZE];
  char* start;
  char* current;
  unsigned char* image;
  char type[128];
  char profile[128];
  int allocated;
  int size;
  int components;
  int width, height;
  int direct;
  int loaded[QEL_PIPE_SLOTS];
  unsigned int dl[QEL_PIPE_SLOTS];
  unsigned stream;  // serial of the browser stream that fills `start`, 0 when none
  int failed;       // its image cannot come: refused, not found or not decoded
};

struct PrimitiveCount {
  int count;
  int size;
  int rendered;
};

struct _SegmentList;

// The one-byte commands and answers on a graphics-pipe child's command channel.
enum PipeCommand : char { PIPE_QUIT = 0, PIPE_PAINT = 1, PIPE_DONE = 2 };

// One output target: the embedded window, the full-screen window or one graphics pipe.
struct PluginInstance;
struct WNDPROP {
  PluginInstance* This;
  int shown;
  int width, height;
  int stereo;
  GLboolean QuadBuffer;
  float RenderTime;
  float FrameTime;
  int AccSampleNumber, AccSampleCount;
  int Eye;
  int CurrentCamera;
  int CurrentObject;
  int CurrentEnableColorMaterial, CurrentColorMaterial, CurrentShading, CurrentTexturing;
  int CurrentTextureDL;
  int MaxLight;
  // The billboard in force, copied from its record (the record's buffer may go meanwhile).
  struct {
    int active;
    float axis[3];
    float matrix[16];
  } Billboard;
  float* CurrentMaterial;
  float* CurrentMatrix;
  char* asciiText;
  char* appendText[QEL_APPEND_TEXTS];
  int numAppendText;
  char* cameraName;
  int textureDL;
  int wall;
  int pipe;
  int forked;
  float TextureMatrix[16];  // copied from the last Texture2Matrix record, or the identity
  float aspectRatio;
  float Orient[4];
  float Position[3];
  float focalDistance;
  struct {
    int sum;
    PrimitiveCount Records[25];
    PrimitiveCount FaceSet[8][256];
  } Primitives;
  char* Head;
  struct {
    int sorted, allocated, nr, dir;
    struct _SegmentList* list;
  } IlluminateLines;
  Display* display;
  Window window;
  Widget shell;
  Widget widget;
  GLXContext glxContext;
  XVisualInfo visualInfo;  // the drawing widget's visual; the widget keeps a pointer to it
  pid_t pid;
  int ipc[2];
  struct {
    struct {
      struct timeval t;
    } Start, End;
  } Render;
  // Per scene of the instance: the first record that this target's last walk of the scene
  // did not execute, null to walk from the first record. Each target keeps its own, so a
  // graphics-pipe child's walk never moves the browser process's (see ResumePoint).
  char* resume[QEL_SCENES];
  // A graphics-pipe child compiles display list 1 into its own context: set once that list
  // holds the scene. The browser process's targets share one context and use the
  // instance's DisplayListValid.
  int DisplayListValid;
  // The Transform save stack of this target's walk: the model-view matrices saved by open
  // Transform starts. `depth` counts every open start, also those beyond the stack, which
  // save nothing. Emptied when a walk starts at the first record, kept across a
  // progressive continuation.
  struct {
    int depth;
    float saved[QEL_TRANSFORM_LEVELS][16];
  } TransformSave;
  // A graphics-pipe child's camera number and flight step: the browser process copies the
  // instance's into the slot before each paint command, and the child's view set-up reads
  // and changes these instead of the instance's (see PassCamera).
  int Camera, SubCamera;
};

struct RotationRecord {
  struct {
    float last[4];
    float current[4];
  } quat;
  float mat[4][4];
  int update;
};

struct TranslationRecord {
  float x, y, z;
  int update;
};

struct ScaleRecord {
  float value;
  int update;
};

struct CameraEntry {
  char* name;
  unsigned char* perspective;
  float* Orient;
  float* Position;
  float* focalDistance;
  float* height;
};

struct AnchorEntry {
  char* url;
  char* target;
};

struct TimeSensorEntry {
  char* head;
  float fraction;
  float cycleInterval;
  int32_t startTime;
  int32_t cycleTime;
  int loop;
  int enabled;
  int32_t* forwards;
};

struct QuadricOptions {
  struct {
    int LQ, HQ;
  } DL;
  int Quality;
  int Rendering;
  int Culling;
};

struct TimeMark {
  struct timeval t;
};

struct PluginInstance {
  NPWindow* fWindow;
  char* pluginType;
  int measureSamples;
  MeasureData measureList[MD_MAX_SAMPLES];
  struct {
    unsigned char* data;  // pixels of an image document (in the arena)
    char type[128];
    char profile[128];
    int width, height, components;
  } rgbImage;
  Connection con;
  struct CritSection DoubleBufferCS;
  Window npWin;
  XtAppContext appContext;
  Widget NetscapeWidget, NetscapeShell, Form, Form1, Form2, Bar, SaveSB;
  WNDPROP* WndProp;
  WNDPROP Inline;
  WNDPROP fullScreen;
  WNDPROP multiPipe[QEL_PIPE_SLOTS];
  XtIntervalId DelayedRedrawTimer, DelayedSwapScenesTimer, AnimateObjectTimer;
  XtIntervalId AnimateCameraTimer, AnimateFocalTimer, AnimateWalkTimer;
  struct {
    Widget MainMenu, CameraOf, Views, Sequence, Lights;
  } Popup;
  Colormap colormap, overlayColormap;
  Visual *visual, *overlayVisual;
  int depth, overlayDepth;
  struct {
    Widget Shell, Primitives, Bytes, RenderTime, TransferTime, LogArea;
  } InfoDialog;
  struct {
    Widget Shell;
  } ViewsDialog;
  struct {
    Widget Shell, FrameText, FrameSlider;
  } SequenceDialog;
  struct {
    Widget Shell, List;
  } RemoteDialog;
  struct {
    Widget Shell;
  } IntensitiesDialog;
  struct {
    TimeMark Start, End, SwapScenes;
  } Transfer;
  RemoteState Remote;
  NPP instance;
  const char* URL;
  int Opengl11;
  int Anchor;
  AnchorEntry Anchors[QEL_MAX_ANCHORS];
  char* SaveAsFile;
  int DualHead;
  int Fullscreen, StreamingControl;
  int exposeInProgress, transferInProgress, transferedAndExposed;
  int CurrentScene, SceneCount;
  int Object, MaxTool;
  int NoBar;
  int Eye;
  int DoubleBuffer, PolygonSmooth;
  int HeadLightLocal, HeadLight, HeadLightIntensity, SceneLight, SceneLightIntensity;
  int AmbientLight, AmbientLightIntensity, SpecularLight, SpecularLightIntensity;
  int Background, BackgroundIntensity;
  int HeadLightDirHor, HeadLightDirVert;
  int Camera, MaxCamera, ToolCameras[QEL_TOOL_SLOTS];
  int ToolsOn[QEL_TOOL_SLOTS];
  int Texturing, CCWFrontFace, Culling, CullFrontface, SortTransparency, Transparency, TwoSide;
  int Normalize, Measure, Progressive, FullScreen, StereoView, SeparateView, RenderingActive;
  int RenderingOptimization;
  int PolygonMode, TextureQuality, TextureMode, Lighting;
  int HaloedLines, IlluminateLines, IlluminateLinesTransp, IlluminateLinesSpecular;
  int Shading;
  int AntiAliasing, AntiAliasingSamples;
  int SocketBufferSize;
  int HeadTracking;
  int nPaints;
  int PlaySequence, LoopSequence, LoopStream, PlayCameras, InterpolateCameras, LoopCameras;
  int SynchronizeCameras, CameraSyncFrom, CameraSyncTo;
  int MaxSubCamera, SubCamera, SubCameraFloat;
  int DisplayList, DisplayListValid, SwapScenesRedraw;
  int AnimateObject, AnimateCamera, AnimateFocal, AnimateWalk, Straighten;
  int CMS, ChangeMaterial, ChangeMatrix;
  float MetaThreshold, MetaThresholdMin, MetaThresholdMax;
  int MetaStream, MetaNumber, MetaMax, MetaOp;
  int MaxTimeSensor, InterpolatorTransform;
  TimeSensorEntry TimeSensor[QEL_MAX_TIMESENSORS];
  // Per sensor: a record it drives was refused and said so; cleared when it registers.
  uint8_t TimeSensorReported[QEL_MAX_TIMESENSORS];
  float nearDistance, farDistance;
  int Navigation;  // NavigationMode
  float LineWidth, PointWidth;
  struct {
    int active, x, y;
  } Pick;
  float BackgroundColor[3];
  char* Target;
  CameraEntry Cameras[QEL_MAX_CAMERAS + 1];
  TextureMap* textureMaps;
  int textureCount, textureAllocated;
  QuadricOptions Sphere, Cylinder, Cone, Disk, DiskSphere;
  float TransferTime;
  uint16_t opmode;
  NPBool nodata;
  SceneBuffer list[QEL_SCENES], list1[QEL_SCENES], list2[QEL_SCENES], listr[QEL_SCENES];
  SceneBuffer listmerk;
  SceneBuffer tool[QEL_MAX_TOOLS];
  float aspectPixel;
  struct {
    RotationRecord Object[QEL_TOOL_SLOTS], Camera[QEL_TOOL_SLOTS], Focal[QEL_TOOL_SLOTS];
    RotationRecord SaveObject, SaveCamera, SaveFocal;
  } Rotation;
  struct {
    TranslationRecord Object[QEL_TOOL_SLOTS];
  } Translation;
  struct {
    ScaleRecord Object[QEL_TOOL_SLOTS];
  } Scale;
  struct {
    int x0, y0;
    int xfirst, yfirst;
    struct {
      float x, y;
    } Move;
    struct {
      Cursor Arrow, Walk, XY, Z, Rotate, Scale;
      int createdCursors;
    } Cursor;
    struct timeval StartTime, MoveTime;
  } Mouse;
  int Modifiers;
  int MultisamplingSupported;
  struct {
    char* text;
    int VertexArray, TextureObject, MultisampleEXT, MultisampleSGIS, MultisampleWGL;
    int Multitexture;
  } OpenglExtensions;
  char OpenglRenderer[2048];
  TrackingInstance trk;
  float MagellanSensitivity;
  int MagellanExists;
  struct {
    unsigned char* videoBuffer;
    int ready;
    unsigned char gammaTab[256];
    int SceneSequence, Frame, Camera, SubCamera;
  } MPEG;
  // The Player dialog (npxwinqep.cpp): its shell, time slider and frame fields; all null
  // while it does not exist.
  struct {
    Widget Shell, Slider, Frame, MaxFrames;
  } PlayerDialog;
  // The Steering dialog (npxwinqep.cpp): its shell and the widgets of its rows (at most
  // ten at most); From and To stay null.
  struct {
    Widget Shell;
    Widget Logscale[10], Slider[10], Value[10], From[10], To[10];
  } SteeringDialog;
  FILE* pSessionOut;
  FILE* pSessionIn;
  int bReplayVideoWall, bCleanVideo, isFirstFrame;
  int pauseAfterStart;
  int CSCW;  // the embedding tag asks for a cooperation server (CSCW / NOCSCW)
  // Graphics-pipe slots the last MultiView filled, 1 to pipeSlots; the frame loop commands
  // and FullScreenEnd ends the children of these slots.
  int pipeSlots;
};

static_assert(std::is_standard_layout_v<SceneBuffer> && std::is_trivially_copyable_v<SceneBuffer>);
static_assert(std::is_standard_layout_v<StreamData> && std::is_trivially_copyable_v<StreamData>);
static_assert(std::is_standard_layout_v<TextureMap> && std::is_trivially_copyable_v<TextureMap>);
static_assert(std::is_standard_layout_v<WNDPROP> && std::is_trivially_copyable_v<WNDPROP>);
static_assert(std::is_standard_layout_v<Connection> && std::is_trivially_copyable_v<Connection>);
static_assert(std::is_standard_layout_v<PluginInstance> &&
              std::is_trivially_copyable_v<PluginInstance>);

// The static camera 0 that all instances of the process share; read-only.
struct DefaultCameraRecord {
  unsigned char perspective;
  float height;
  float focalDistance;
  float Position[3];
  float Orient[4];
};
extern const DefaultCameraRecord DefaultCamera;

// True for the image document types.
bool IsImageType(const char* mimeType);

char* unEscape(const char* fname);

#endif
