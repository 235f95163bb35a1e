// Shared helpers: logging, times, byte order, vectors and orientations, blocks of the
// shared arena, tool scenes.
#ifndef QEL_TOOLS_H
#define QEL_TOOLS_H

#include <stddef.h>
#include <stdint.h>
#include <sys/time.h>

#include <string>

#include "GLquat.h"

struct PluginInstance;
struct sockaddr_in;
struct WNDPROP;

// Log: the terminal, and an instance's log area.
void log_msg(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void log_msg_to_logarea(WNDPROP* WndProp, const char* fmt, ...)
    __attribute__((format(printf, 2, 3)));
// Formats the log-area line "%ld.%06ld: " + text into buf (bounded); returns buf.
char* FormatLogLine(char* buf, size_t size, const struct timeval& tv, const char* text);

// Copies at most the first srcSize bytes of src (up to its NUL) into dst of dstSize bytes,
// cutting to fit; dst always ends with a NUL. Returns false when the text was cut.
bool CopyString(char* dst, size_t dstSize, const char* src, size_t srcSize = SIZE_MAX);

// printf into a string of whatever length the text takes, and appended to a string.
std::string StringPrintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void StringAppendf(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// The value of one hexadecimal digit, -1 for any other character.
int hex2int(char c);

// Read a decimal integer or a float at *s (leading white space skipped) and move *s past
// it. Result: 0 when no number stands there (*s and *v unchanged), 1 when *v was set, -1
// when a number stands there but does not fit (outside int, or not a finite float; *s is
// moved past it, *v unchanged). The configuration file and the embed parameters read
// their numbers with these.
int ScanInt(const char** s, int* v);
int ScanFloat(const char** s, float* v);
// Parses "#RRGGBB" or up to three blank-separated floats; anything else changes nothing.
// The configuration's background colour and the embed parameter's are read with it.
void BackgroundColor(const char* s, float* r, float* g, float* b);

// Times.
long GetCurrentTime();
double GetTimeDiff(struct timeval t1, struct timeval t2);
// Milliseconds on the monotonic clock, which never goes back: for deadlines and waits, not
// for dates. Only differences between two readings mean anything.
int64_t MonotonicMs();

// Connects a TCP socket non-blocking and waits at most timeoutMs for the answer, so an
// unreachable host cannot hold the caller for minutes. After success the socket's file
// flags are as they were (a blocking socket blocks again). Returns 0, or the error number
// (ETIMEDOUT when the deadline passed); after a failure the caller closes the socket.
int ConnectWithDeadline(int sock, const struct sockaddr_in& addr, int timeoutMs);

// Byte order: reverses each of the n 32-bit words at p on a little-endian host.
void SwapLongs(uint32_t* p, int n);

// Vectors and orientations.
int Normalize(float* n);
void GetCrossproduct(const float* v1, const float* v2, float* n);
void GetNormal(const float* v, float* n);
float GetScalarproduct(const float* a, const float* b);
void Orient2Quat(const float* orient, GL_QUAT* quat);
void Quat2Orient(const GL_QUAT* quat, float* orient);
void correctPosition(double x, double y, double z, const float* m, double* xc, double* yc,
                     double* zc);
void GetTrackingCoord(PluginInstance* pThis, int i);

// Blocks of the shared arena (see maparena.cpp). Blocks are zero-filled, shared with every
// child forked at any time, and grow in place while the range after them is free.
void* MapAlloc(size_t size, int scene);
void MapFree(void* p, size_t size, int scene);
void* MapRealloc(void* p, size_t oldsize, size_t newsize, int scene);
// An owned copy of a string in the arena (null for a null string or a failed mapping),
// released with MapStrFree.
char* MapStrdup(const char* s);
void MapStrFree(char* s);
// Reserves the arena; called at plug-in initialisation, before any child exists.
bool MapArenaInit();
// Diagnostics: the arena's size, the capacity of the block holding p (0 when p starts no
// block), and the number of blocks in use.
size_t MapArenaSize();
size_t MapBlockCapacity(const void* p);
size_t MapBlockCount();

// The path of the file `name` in the configuration file's directory (the working directory
// while the configuration path has no "/"); false when it does not fit size bytes.
bool ConfigDirPath(char* out, size_t size, const char* name);

// Tool scenes.
void CloneTool(void* pWndPrp, int subid, int startid);
// Loads "qeltool<k>.qel" from the configuration file's directory into buffer *slot of the
// instance; a missing or empty file leaves the slot empty. Used by creation and CloneTool.
void LoadToolFile(PluginInstance* This, int slot, int fileNumber);
// Releases the buffer of tool slot `slot`.
void ReleaseToolSlot(PluginInstance* This, int slot);

#endif
