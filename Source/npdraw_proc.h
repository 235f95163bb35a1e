// Face sets: the FaceSet callback's readers. A general polygon goes through the GLU
// tessellator; every other topology goes to one of the 32 draw procedures of qelxDraw_proc
// (rendering optimisation on) or to the general interpreter (off).
//
// The draw procedures read fixed payload layouts with no per-vertex decisions and hand the
// two layouts that match OpenGL's interleaved formats (N V and T N V per vertex) straight to
// vertex arrays. The general interpreter reads the record word by word. For strips, fans and
// some textured cells the two read different layouts; both are part of the format.
//
// Every reader is bounded by the words of the payload: it reads a face or vertex only when
// all of its words are there, a fan owns at most the words that remain, and a polygon whose
// per-face words do not fit draws nothing. Payload words may lie at any alignment; vertex
// arrays are used only for aligned payloads.
#ifndef QEL_NPDRAW_PROC_H
#define QEL_NPDRAW_PROC_H

#include <GL/gl.h>
#include <stdint.h>

#include "symqel.h"

// A draw procedure: draws the payload's `nwords` words with the OpenGL primitive `mode`
// and returns the number of triangles drawn (a quad counts two, a strip or fan of k
// vertices k - 2).
typedef int (*DrawFunc)(int mode, int32_t* ml, int nwords);

struct DrawProc {
  DrawFunc func;
  int flatShading;    // rows 0 and 16; not consulted by the drawing
  int colorMaterial;  // rows with a colour binding
  int texturing;      // rows 16 to 31
};

// Indexed by bindings & 0x1F: n + 4 m + 16 (bit 4 of t).
constexpr int QEL_DRAW_PROCS = 32;
extern const DrawProc qelxDraw_proc[QEL_DRAW_PROCS];

// The OpenGL primitive of a FaceSet topology (1 to 6); -1 for topology 0 and above 6.
int FaceSetPrimitive(int topology);

// Draw procedures, named by the colour binding m and the normal binding n; the tdraw
// family also sends texture coordinates.
int draw_m0_n0(int mode, int32_t* ml, int nwords);
int draw_m0_n1(int mode, int32_t* ml, int nwords);
int draw_m0_n2(int mode, int32_t* ml, int nwords);
int draw_m0_n3(int mode, int32_t* ml, int nwords);
int draw_m1_n0(int mode, int32_t* ml, int nwords);
int draw_m1_n1(int mode, int32_t* ml, int nwords);
int draw_m1_n2(int mode, int32_t* ml, int nwords);
int draw_m1_n3(int mode, int32_t* ml, int nwords);
int draw_m2_n0(int mode, int32_t* ml, int nwords);
int draw_m2_n1(int mode, int32_t* ml, int nwords);
int draw_m2_n2(int mode, int32_t* ml, int nwords);
int draw_m2_n3(int mode, int32_t* ml, int nwords);
int draw_m3_n0(int mode, int32_t* ml, int nwords);
int draw_m3_n1(int mode, int32_t* ml, int nwords);
int draw_m3_n2(int mode, int32_t* ml, int nwords);
int draw_m3_n3(int mode, int32_t* ml, int nwords);
int tdraw_m0_n0(int mode, int32_t* ml, int nwords);
int tdraw_m0_n1(int mode, int32_t* ml, int nwords);
int tdraw_m0_n2(int mode, int32_t* ml, int nwords);
int tdraw_m0_n3(int mode, int32_t* ml, int nwords);
int tdraw_m1_n0(int mode, int32_t* ml, int nwords);
int tdraw_m1_n1(int mode, int32_t* ml, int nwords);
int tdraw_m1_n2(int mode, int32_t* ml, int nwords);
int tdraw_m1_n3(int mode, int32_t* ml, int nwords);
int tdraw_m2_n0(int mode, int32_t* ml, int nwords);
int tdraw_m2_n1(int mode, int32_t* ml, int nwords);
int tdraw_m2_n2(int mode, int32_t* ml, int nwords);
int tdraw_m2_n3(int mode, int32_t* ml, int nwords);
int tdraw_m3_n0(int mode, int32_t* ml, int nwords);
int tdraw_m3_n1(int mode, int32_t* ml, int nwords);
int tdraw_m3_n2(int mode, int32_t* ml, int nwords);
int tdraw_m3_n3(int mode, int32_t* ml, int nwords);

// The general interpreter (rendering optimisation off) for Triangles, Quads, Triangle and
// Quad Strips and Triangle Fans. Returns its count for the statistics: one per face for
// triangles and quads, the vertex count less 2 for a triangle strip and for all fans of the
// record together, less 3 for a quad strip (never below 0).
int DrawFaceSetGeneral(int mode, Bindings b, int32_t* ml, int nwords);

// Tessellation of a Polygon record.
struct QELX_TESS_POLYGON_DATA {
  const float* v;            // the first vertex's V
  const float* n;            // the face normal (n = 2), or the first vertex's normal (n = 1)
  const float* auto_normal;  // the face normal when n = 0
  const int32_t* c;          // the face colour (m = 2), or the first vertex's colour (m = 1)
  Bindings binding;
  int first;  // the next vertex is the first of a primitive
};
struct QELX_TESS_VERTEX_DATA {
  int offset;  // words from the first vertex
};
void TessBegin(GLenum type, QELX_TESS_POLYGON_DATA* polygon);
void TessVertex(QELX_TESS_VERTEX_DATA* vertex, QELX_TESS_POLYGON_DATA* polygon);
void TessEnd();
// Tessellates and draws the payload as one polygon: [c if m = 2] [N if n = 0 or 2], then
// vertices of [c if m = 1] [N if n = 1] V. Colours are sent without alpha.
void TessellatePolygon(Bindings b, int32_t* ml, int nwords);

// A diagnostic reader that nothing in the walk calls: prints the topology's name and draws
// polygons, triangles, strips, quads and quad strips with the general layout, with a face
// normal for n = 0 and n = 2 and without texture coordinates.
void dump_geometry(RecordHeader* head, int32_t* ml, int nwords);

#endif
