// Sphere sets: the bounded reader of a Sphere record's payload, the meta filter, the alphas
// of polyline vertices and the segment list that sorts illuminated lines. Nothing here
// calls OpenGL; cbSphere (npspheres.cpp) draws with it.
//
// Layout of a sphere set (the record's bindings are flags): word 0 the first radius;
// [word 1 the meta word, bits 8-15 = k, with 0x10]; then per sphere [radius, 0x01, not for
// the first] [k meta values] [colour, 0x02] [count, 0x04] centre, then `count` polyline
// vertices of [extra word, 0x20] [colour, 0x08] position. The extra word is read by nobody
// but stepped over by everybody, so the reading never depends on the filter.
#ifndef QEL_NPSPHERES_H
#define QEL_NPSPHERES_H

#include <stddef.h>
#include <stdint.h>

#include "symqel.h"

struct WNDPROP;
struct PluginInstance;

// Flags of a sphere set (the record's bindings byte).
constexpr uint8_t SPHERE_RADIUS = 0x01;        // a radius word before every sphere but the first
constexpr uint8_t SPHERE_COLOUR = 0x02;        // a colour word per sphere
constexpr uint8_t SPHERE_COUNT = 0x04;         // a polyline count word per sphere
constexpr uint8_t SPHERE_VERTEX_COLOUR = 0x08; // a colour word per polyline vertex
constexpr uint8_t SPHERE_META = 0x10;          // word 1 is the meta word
constexpr uint8_t SPHERE_VERTEX_EXTRA = 0x20;  // a further, unread word per polyline vertex
constexpr uint8_t SPHERE_EMISSION = 0x80;      // the sphere colour drives the emission

// A payload of at most this many words is one sphere at the origin.
constexpr int QEL_SINGLE_SPHERE_WORDS = 3;

// One whole sphere of a set: where its words lie in the payload.
struct SphereEntry {
  float radius;
  size_t meta;       // first of the k meta values
  int64_t colour;    // word of its colour, -1 without
  int64_t count;     // polyline vertices
  size_t centre;     // first word of the centre
  size_t polyline;   // first word of the polyline (right after the centre)
  size_t end;        // the word after the sphere
};

// Reads the spheres of a set one by one. Every sphere it returns lies wholly inside the
// payload; it stops for good at the end of the set or at the first sphere that does not
// fit (a count word that is negative or larger than the words left, meta values or a
// centre cut off).
class SphereCursor {
 public:
  SphereCursor(const PayloadView& v, uint8_t flags, uint8_t topology);
  bool Next(SphereEntry* s);
  // The meta values per sphere, the words of one polyline vertex, the flags.
  int metaCount() const { return k_; }
  size_t vertexWords() const { return vertex_; }
  uint8_t flags() const { return flags_; }
  // False when the cursor stopped at a sphere that does not fit.
  bool whole() const { return whole_; }
  // Words of polyline vertex i (1 to count) of s: its position and its colour word.
  size_t VertexPosition(const SphereEntry& s, int64_t i) const {
    return s.polyline + size_t(i) * vertex_ - 3;
  }
  size_t VertexColour(const SphereEntry& s, int64_t i) const { return VertexPosition(s, i) - 1; }
  // The word of vertex i's position, the centre for i = 0.
  size_t Position(const SphereEntry& s, int64_t i) const {
    return i == 0 ? s.centre : VertexPosition(s, i);
  }

 private:
  PayloadView v_;
  uint8_t flags_;
  int defaultCount_;
  int k_ = 0;
  size_t vertex_;
  size_t next_;
  float radius_;
  bool first_ = true, done_ = false, whole_ = true;
};

// The meta filter: a sphere is visible unless 0 <= metaNumber < k and its value number
// metaNumber is below the threshold (op 0) or above it (op 1); other ops show every sphere.
bool SphereVisible(const PayloadView& v, const SphereEntry& s, int k, int metaNumber, int metaOp,
                   float threshold);

// The alpha of polyline vertex i of b (0 the centre) under line-transparency mode `mode`:
// 0 (and unknown modes) the colour's own, 1 half, 2 rising from 0 to 255, 3 falling; the
// ramps round halves up.
uint8_t LineAlpha(int mode, uint8_t own, int64_t i, int64_t b);

// ---- The segment list ----

// One segment of an illuminated polyline kept for sorting. coord points at the start
// vertex's position inside the payload (read it with memcpy: payloads may be misaligned);
// the offsets count words from coord; a colour offset of 0 means no colour word.
struct _SegmentList {
  const unsigned char* coord;
  int nr;          // the segment's index in its polyline, from 0
  int seglen;      // segments of the polyline
  ptrdiff_t color1;  // colour word of the start
  ptrdiff_t color2;  // colour word of the end
  ptrdiff_t offset;  // the end vertex's position
};

// The most entries a target's segment list may hold; a record that needs more has its
// illuminated lines refused. Tests lower it.
extern size_t gSegmentListLimit;

// The capacity the list grows to for `needed` entries from `capacity`: at least 100,000 on
// first use, else by half; 0 when that exceeds `limit`.
size_t SegmentCapacity(size_t capacity, size_t needed, size_t limit);
// Makes room for `needed` entries in the target's list (its entries need not survive);
// false, with the list unchanged and usable, when the room cannot be had.
bool ReserveSegments(WNDPROP* WndProp, size_t needed);
// Frees the target's segment list (ExitPaint), or those of every target of the instance
// (instance destruction, after the pipe children have ended).
void ReleaseSegmentList(WNDPROP* WndProp);
void ReleaseSegmentLists(PluginInstance* This);

// Appends the b segments of sphere s's polyline to list[at, at + b): segment j runs from
// vertex j to j + 1 (vertex 0 the centre), coloured by the vertices' colour words, else by
// the sphere's colour word, else by the current colour.
void CutPolyline(const SphereCursor& c, const PayloadView& v, const SphereEntry& s,
                 _SegmentList* list);

// Sorts the first n entries by the start vertex's coordinate `axis` (0 x, 1 y, 2 z) as
// SegmentCompareX, Y and Z order them.
void SortSegments(_SegmentList* list, size_t n, int axis);

// ---- Line illumination, apart from OpenGL ----

// The view and head-light directions in the object's space: (0, 0, 1) and the head light's
// direction turned back by the object's rotation, then by the camera's orientation.
void IlluminationVectors(const PluginInstance* This, const WNDPROP* WndProp, float view[3],
                         float light[3]);
// The texture matrix that turns a tangent T (s, t, r, q = 1) into s = (1 + V.T) / 2 and
// t = (1 + L.T) / 2.
void IlluminationMatrix(const float view[3], const float light[3], float m[16]);
// The sort axis of the segments: the view direction's largest component (the first on
// ties), 1 x, 2 y, 3 z, negative when that component is: the segments are then walked from
// the largest coordinate down.
int SortAxis(const float view[3]);

#endif
