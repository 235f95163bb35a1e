// fontgen: makes the plug-in's fonts from TrueType outlines at build time.
//   fontgen FONT-DIR COPYRIGHT-FILE SOURCE-DIR SHARE-DIR
// For each of the three font slots (serif, sans serif, fixed width) it writes
//   SOURCE-DIR/<slot>.cpp  the polygon font: constant triangle tables for nptext, and
//   SHARE-DIR/<slot>.glf   the vector font of the annotation labels,
// and SHARE-DIR/OFL.txt, the copyright notice and licence of the outlines.
//
// Outlines come from FreeType unscaled (font units); curves are flattened into polylines and
// the contours tessellated by the GLU tessellator with the nonzero winding rule (TrueType
// outer contours and holes run opposite ways). An edge-flag callback keeps the output to
// independent triangles; a combine callback adds the vertices where contours cross.
#include <GL/glu.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_ADVANCES_H

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <deque>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// ---- Slots ----

struct Slot {
  const char* ttf;          // source outlines
  const char* source;       // generated polygon font, in SOURCE-DIR
  const char* symbol;       // the PolygonFont it defines
  const char* glf;          // generated vector font, in SHARE-DIR
  const char* name;         // the name the generated fonts carry
  int unitsPerEm;           // font units of the polygon font
  bool windows1252;         // codes 128-159 mapped through Windows-1252
  double polygonTolerance;  // largest distance of a flattened curve from the outline, in
                            // source font units
};

constexpr Slot kSlots[] = {
    {"LiberationSerif-Regular.ttf", "times.cpp", "SerifFont", "times_new1.glf", "Quelmar Serif",
     2048, false, 0.95},
    {"LiberationSans-Regular.ttf", "frutiger.cpp", "SansFont", "arial1.glf", "Quelmar Sans", 1000,
     true, 2.3},
    {"LiberationMono-Regular.ttf", "cour.cpp", "MonoFont", "courier1.glf", "Quelmar Mono", 2048,
     false, 0.37},
};

// The vector fonts: curves flattened to this distance (source font units) at first, coarser
// while a symbol does not fit the file's 8-bit counts.
constexpr double kGlfTolerance = 8.0;

// Codes drawn as the box glyph. Every slot boxes the control codes; the sans serif slot
// draws the Windows-1252 characters of codes 128-159 except these.
bool IsBoxCode(int c, bool windows1252) {
  if (c < 32 || c == 127) return true;
  if (c >= 128 && c <= 159) {
    if (!windows1252) return true;
    static constexpr int kBoxed[] = {128, 129, 136, 137, 138, 141, 142,
                                     143, 144, 152, 154, 157, 158, 159};
    return std::find(std::begin(kBoxed), std::end(kBoxed), c) != std::end(kBoxed);
  }
  return false;
}

// The character of an 8-bit code: ISO 8859-1, or Windows-1252 for codes 128-159.
FT_ULong CharacterOf(int c, bool windows1252) {
  static constexpr uint16_t kWindows1252[32] = {
      0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  if (windows1252 && c >= 128 && c <= 159) return kWindows1252[c - 128];
  return FT_ULong(c);
}

// ---- Outlines ----

struct Pt {
  double x, y;
};
using Contour = std::vector<Pt>;

// Flattens an outline into closed polylines (the closing point not repeated), scaled by k.
class Flattener {
 public:
  Flattener(double tolerance, double k) : tol_(tolerance), k_(k) {}

  std::vector<Contour> Run(FT_Outline* outline) {
    FT_Outline_Funcs f{};
    f.move_to = [](const FT_Vector* to, void* u) { return Self(u)->Move(*to); };
    f.line_to = [](const FT_Vector* to, void* u) { return Self(u)->Line(*to); };
    f.conic_to = [](const FT_Vector* c, const FT_Vector* to, void* u) {
      return Self(u)->Conic(*c, *to);
    };
    f.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* u) {
      return Self(u)->Cubic(*c1, *c2, *to);
    };
    contours_.clear();
    FT_Outline_Decompose(outline, &f, this);
    Close();
    return contours_;
  }

 private:
  static Flattener* Self(void* u) { return static_cast<Flattener*>(u); }
  static Pt P(const FT_Vector& v) { return {double(v.x), double(v.y)}; }

  void Add(Pt p) {
    Pt s{p.x * k_, p.y * k_};
    if (!current_.empty() && current_.back().x == s.x && current_.back().y == s.y) return;
    current_.push_back(s);
  }
  void Close() {
    while (current_.size() > 1 && current_.back().x == current_.front().x &&
           current_.back().y == current_.front().y)
      current_.pop_back();
    if (current_.size() >= 3) contours_.push_back(current_);
    current_.clear();
  }
  int Move(const FT_Vector& to) {
    Close();
    last_ = P(to);
    Add(last_);
    return 0;
  }
  int Line(const FT_Vector& to) {
    last_ = P(to);
    Add(last_);
    return 0;
  }
  // A quadratic piece in n equal steps, n chosen so that the chords stay within tol: the
  // chord error of a step h is |p0 - 2 p1 + p2| h^2 / 4.
  int Conic(const FT_Vector& control, const FT_Vector& to) {
    Pt p0 = last_, p1 = P(control), p2 = P(to);
    double dx = p0.x - 2 * p1.x + p2.x, dy = p0.y - 2 * p1.y + p2.y;
    int n = std::clamp(int(ceil(sqrt(hypot(dx, dy) / (4 * tol_)))), 1, 64);
    for (int i = 1; i <= n; i++) {
      double t = double(i) / n, a = (1 - t) * (1 - t), b = 2 * t * (1 - t), c = t * t;
      Add({a * p0.x + b * p1.x + c * p2.x, a * p0.y + b * p1.y + c * p2.y});
    }
    last_ = p2;
    return 0;
  }
  int Cubic(const FT_Vector& c1, const FT_Vector& c2, const FT_Vector& to) {
    Pt p0 = last_, p1 = P(c1), p2 = P(c2), p3 = P(to);
    double d = std::max(hypot(p0.x - 2 * p1.x + p2.x, p0.y - 2 * p1.y + p2.y),
                        hypot(p1.x - 2 * p2.x + p3.x, p1.y - 2 * p2.y + p3.y));
    int n = std::clamp(int(ceil(sqrt(3 * d / (4 * tol_)))), 1, 64);
    for (int i = 1; i <= n; i++) {
      double t = double(i) / n, u = 1 - t;
      double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, e = t * t * t;
      Add({a * p0.x + b * p1.x + c * p2.x + e * p3.x, a * p0.y + b * p1.y + c * p2.y + e * p3.y});
    }
    last_ = p3;
    return 0;
  }

  double tol_, k_;
  Pt last_{0, 0};
  Contour current_;
  std::vector<Contour> contours_;
};

// ---- Tessellation ----

// Triangles over the contours' points: vertex i < the number of contour points is the i-th
// point in contour order; later vertices are crossings the tessellator added.
struct Mesh {
  std::vector<Pt> vertices;
  std::vector<std::array<int, 3>> triangles;
  bool ok = true;
};

class Tessellator {
 public:
  Tessellator() {
    tess_ = gluNewTess();
    gluTessProperty(tess_, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_NONZERO);
    gluTessNormal(tess_, 0, 0, 1);
    gluTessCallback(tess_, GLU_TESS_BEGIN_DATA, Fn(&Tessellator::OnBegin));
    gluTessCallback(tess_, GLU_TESS_VERTEX_DATA, Fn(&Tessellator::OnVertex));
    gluTessCallback(tess_, GLU_TESS_EDGE_FLAG_DATA, Fn(&Tessellator::OnEdgeFlag));
    gluTessCallback(tess_, GLU_TESS_COMBINE_DATA, Fn(&Tessellator::OnCombine));
    gluTessCallback(tess_, GLU_TESS_ERROR_DATA, Fn(&Tessellator::OnError));
  }
  ~Tessellator() { gluDeleteTess(tess_); }
  Tessellator(const Tessellator&) = delete;
  Tessellator& operator=(const Tessellator&) = delete;

  Mesh Run(const std::vector<Contour>& contours) {
    mesh_ = Mesh{};
    coords_.clear();
    pending_.clear();
    for (const Contour& c : contours)
      for (Pt p : c) mesh_.vertices.push_back(p);
    for (const Pt& p : mesh_.vertices) coords_.push_back({p.x, p.y, 0});
    gluTessBeginPolygon(tess_, this);
    size_t i = 0;
    for (const Contour& c : contours) {
      gluTessBeginContour(tess_);
      for (size_t k = 0; k < c.size(); k++, i++)
        gluTessVertex(tess_, coords_[i].data(), reinterpret_cast<void*>(i));
      gluTessEndContour(tess_);
    }
    gluTessEndPolygon(tess_);
    if (!pending_.empty()) mesh_.ok = false;
    return mesh_;
  }

 private:
  template <typename F>
  static _GLUfuncptr Fn(F f) {
    return reinterpret_cast<_GLUfuncptr>(f);
  }
  static Tessellator* Self(void* d) { return static_cast<Tessellator*>(d); }
  static void OnBegin(GLenum type, void* d) {
    if (type != GL_TRIANGLES) Self(d)->mesh_.ok = false;
  }
  static void OnEdgeFlag(GLboolean, void*) {}
  static void OnVertex(void* v, void* d) {
    Tessellator* t = Self(d);
    t->pending_.push_back(int(reinterpret_cast<uintptr_t>(v)));
    if (t->pending_.size() == 3) {
      t->mesh_.triangles.push_back({t->pending_[0], t->pending_[1], t->pending_[2]});
      t->pending_.clear();
    }
  }
  static void OnCombine(GLdouble c[3], void* [4], GLfloat[4], void** out, void* d) {
    Tessellator* t = Self(d);
    size_t i = t->mesh_.vertices.size();
    t->mesh_.vertices.push_back({c[0], c[1]});
    t->coords_.push_back({c[0], c[1], 0});
    *out = reinterpret_cast<void*>(i);
  }
  static void OnError(GLenum, void* d) { Self(d)->mesh_.ok = false; }

  GLUtesselator* tess_;
  Mesh mesh_;
  std::deque<std::array<double, 3>> coords_;  // stable addresses for the tessellator
  std::vector<int> pending_;
};

double Cross(Pt a, Pt b, Pt c) { return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x); }

// ---- Faces ----

class Face {
 public:
  Face(FT_Library lib, const std::string& path) {
    if (FT_New_Face(lib, path.c_str(), 0, &face_)) face_ = nullptr;
  }
  ~Face() {
    if (face_) FT_Done_Face(face_);
  }
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;
  bool ok() const { return face_ != nullptr; }
  int unitsPerEm() const { return face_->units_per_EM; }
  FT_UInt GlyphOf(FT_ULong ch) const { return FT_Get_Char_Index(face_, ch); }

  // The glyph's whole outline, composites merged, in font units times k.
  std::vector<Contour> Outline(FT_UInt g, double tolerance, double k) const {
    if (FT_Load_Glyph(face_, g, FT_LOAD_NO_SCALE)) return {};
    if (face_->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return {};
    std::vector<Contour> c = Flattener(tolerance, k).Run(&face_->glyph->outline);
    // Contours go with the inside on the left: outer ones counter-clockwise.
    if (FT_Outline_Get_Orientation(&face_->glyph->outline) == FT_ORIENTATION_TRUETYPE)
      for (Contour& x : c) std::reverse(x.begin(), x.end());
    return c;
  }

  long Advance(FT_UInt g) const {
    FT_Fixed a = 0;
    FT_Get_Advance(face_, g, FT_LOAD_NO_SCALE, &a);
    return long(a);
  }

  struct Part {
    FT_UInt glyph;
    int dx, dy;
  };
  // The two parts of an accented letter: a composite of two simple glyphs placed by plain
  // offsets. Empty for any other glyph.
  std::vector<Part> AccentParts(FT_UInt g) const {
    if (FT_Load_Glyph(face_, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_RECURSE)) return {};
    FT_GlyphSlot s = face_->glyph;
    if (s->format != FT_GLYPH_FORMAT_COMPOSITE || s->num_subglyphs != 2) return {};
    std::vector<Part> parts;
    for (FT_UInt i = 0; i < 2; i++) {
      FT_Int index, a1, a2;
      FT_UInt flags;
      FT_Matrix m;
      if (FT_Get_SubGlyph_Info(s, i, &index, &flags, &a1, &a2, &m)) return {};
      const FT_UInt kTransformed =
          FT_SUBGLYPH_FLAG_SCALE | FT_SUBGLYPH_FLAG_XY_SCALE | FT_SUBGLYPH_FLAG_2X2;
      if (!(flags & FT_SUBGLYPH_FLAG_ARGS_ARE_XY_VALUES) || (flags & kTransformed)) return {};
      parts.push_back({FT_UInt(index), a1, a2});
    }
    for (const Part& p : parts) {
      if (FT_Load_Glyph(face_, p.glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_RECURSE)) return {};
      if (face_->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return {};
    }
    return parts;
  }

 private:
  FT_Face face_ = nullptr;
};

// ---- Polygon fonts ----

struct PolyGlyph {
  FT_UInt source = 0;
  int advance = 0;
  std::array<int, 4> box{};                                  // xmin, xmax, ymin, ymax
  std::vector<std::array<std::array<int, 2>, 3>> triangles;  // clockwise
  std::vector<std::array<int, 3>> parts;                     // glyph, dx, dy
};

struct PolyFont {
  std::vector<PolyGlyph> glyphs;
  std::array<int, 256> index{};
};

int Round16(double v) { return std::clamp(int(lround(v)), -32768, 32767); }

// A hollow box in the advance of the font's glyph 0, for a font whose glyph 0 is empty.
std::vector<Contour> BoxContours(const Face& face, double k) {
  double em = face.unitsPerEm() * k, adv = double(face.Advance(0)) * k;
  double x0 = 0.1 * em, x1 = std::max(adv - 0.1 * em, 0.5 * em), y1 = 0.7 * em, t = 0.05 * em;
  return {{{x0, 0}, {x1, 0}, {x1, y1}, {x0, y1}},
          {{x0 + t, t}, {x0 + t, y1 - t}, {x1 - t, y1 - t}, {x1 - t, t}}};
}

bool FillSimple(const Face& face, const Slot& slot, PolyGlyph& g, std::string* err) {
  double k = double(slot.unitsPerEm) / face.unitsPerEm();
  std::vector<Contour> contours = face.Outline(g.source, slot.polygonTolerance, k);
  if (g.source == 0 && contours.empty()) contours = BoxContours(face, k);
  Mesh m = Tessellator().Run(contours);
  if (!m.ok) {
    *err = "the tessellator failed on glyph " + std::to_string(g.source);
    return false;
  }
  bool first = true;
  for (const auto& t : m.triangles) {
    std::array<std::array<int, 2>, 3> r;
    for (int i = 0; i < 3; i++) r[i] = {Round16(m.vertices[t[i]].x), Round16(m.vertices[t[i]].y)};
    Pt a{double(r[0][0]), double(r[0][1])}, b{double(r[1][0]), double(r[1][1])},
        c{double(r[2][0]), double(r[2][1])};
    double area = Cross(a, b, c);
    if (area == 0) continue;  // collapsed by rounding
    if (area > 0) std::swap(r[1], r[2]);
    g.triangles.push_back(r);
    for (const auto& v : r) {
      if (first) g.box = {v[0], v[0], v[1], v[1]};
      first = false;
      g.box = {std::min(g.box[0], v[0]), std::max(g.box[1], v[0]), std::min(g.box[2], v[1]),
               std::max(g.box[3], v[1])};
    }
  }
  return true;
}

bool BuildPolyFont(const Face& face, const Slot& slot, PolyFont& font, std::string* err) {
  double k = double(slot.unitsPerEm) / face.unitsPerEm();
  std::map<FT_UInt, int> ours;
  auto add = [&](FT_UInt source) {
    font.glyphs.push_back({});
    font.glyphs.back().source = source;
    ours.emplace(source, int(font.glyphs.size()) - 1);
    return int(font.glyphs.size()) - 1;
  };
  auto glyphOf = [&](FT_UInt source) {
    auto it = ours.find(source);
    return it != ours.end() ? it->second : add(source);
  };
  // 0 the box, 1 and 2 the font's own next glyphs (empty), then printable ASCII in order.
  for (FT_UInt g = 0; g < 3; g++) add(g);
  for (int c = 32; c <= 126; c++) {
    FT_UInt g = face.GlyphOf(FT_ULong(c));
    if (!g) {
      *err = "no glyph for code " + std::to_string(c);
      return false;
    }
    font.index[size_t(c)] = add(g);
  }
  font.index[160] = font.index[32];
  font.index[173] = font.index['-'];
  std::map<int, std::vector<Face::Part>> accents;
  for (int c = 128; c <= 255; c++) {
    if (c == 160 || c == 173 || IsBoxCode(c, slot.windows1252)) continue;
    FT_UInt g = face.GlyphOf(CharacterOf(c, slot.windows1252));
    if (!g) continue;  // the box
    bool known = ours.count(g) > 0;
    int n = glyphOf(g);
    font.index[size_t(c)] = n;
    if (!known && c >= 192) {
      std::vector<Face::Part> parts = face.AccentParts(g);
      if (!parts.empty()) accents[n] = parts;
    }
  }
  // The parts of accented letters, unmapped accents included, after every mapped glyph.
  for (auto& [n, parts] : accents)
    for (const Face::Part& p : parts)
      font.glyphs[size_t(n)].parts.push_back(
          {glyphOf(p.glyph), Round16(p.dx * k), Round16(p.dy * k)});

  for (PolyGlyph& g : font.glyphs) {
    g.advance = Round16(double(face.Advance(g.source)) * k);
    if (g.parts.empty() && !FillSimple(face, slot, g, err)) return false;
  }
  for (PolyGlyph& g : font.glyphs) {
    if (g.parts.empty()) continue;
    bool first = true;
    for (const auto& p : g.parts) {
      const PolyGlyph& c = font.glyphs[size_t(p[0])];
      if (c.triangles.empty()) continue;
      std::array<int, 4> b = {c.box[0] + p[1], c.box[1] + p[1], c.box[2] + p[2], c.box[3] + p[2]};
      g.box = first ? b
                    : std::array<int, 4>{std::min(g.box[0], b[0]), std::max(g.box[1], b[1]),
                                         std::min(g.box[2], b[2]), std::max(g.box[3], b[3])};
      first = false;
    }
  }
  return true;
}

std::string PolyFontSource(const Slot& slot, const PolyFont& font, const std::string& notice) {
  std::ostringstream o;
  o << "// Generated by fontgen from " << slot.ttf << "; do not edit.\n"
    << "// " << slot.name << ": the outlines' copyright and licence are in OFL.txt, installed\n"
    << "// with the fonts.\n";
  std::istringstream lines(notice);
  for (std::string l; std::getline(lines, l);) o << "// " << l << "\n";
  o << "#include \"nptext.h\"\n\nnamespace {\n\nconstexpr Triangle kTriangles[] = {\n";
  std::vector<size_t> start;
  size_t at = 0;
  for (const PolyGlyph& g : font.glyphs) {
    start.push_back(at);
    for (const auto& t : g.triangles) {
      o << "    {{" << t[0][0] << ", " << t[0][1] << "}, {" << t[1][0] << ", " << t[1][1] << "}, {"
        << t[2][0] << ", " << t[2][1] << "}},\n";
      at++;
    }
    for (const auto& p : g.parts) {
      o << "    {{" << p[0] << ", 0}, {" << p[1] << ", " << p[2] << "}, {0, 0}},\n";
      at++;
    }
  }
  o << "};\n\nconstexpr CharacterDef kGlyphs[] = {\n";
  for (size_t i = 0; i < font.glyphs.size(); i++) {
    const PolyGlyph& g = font.glyphs[i];
    long count = g.parts.empty() ? long(g.triangles.size()) : -long(g.parts.size());
    o << "    {" << slot.unitsPerEm << ", " << g.advance << ", {" << g.box[0] << ", " << g.box[1]
      << ", " << g.box[2] << ", " << g.box[3] << "}, " << count << ", "
      << (count ? "kTriangles + " + std::to_string(start[i]) : std::string("nullptr")) << "},\n";
  }
  o << "};\n\nconstexpr const CharacterDef* kGlyphTable[] = {\n";
  for (size_t i = 0; i < font.glyphs.size(); i++) o << "    kGlyphs + " << i << ",\n";
  o << "};\n\nconstexpr int32_t kIndex[256] = {\n";
  for (int c = 0; c < 256; c++) o << (c % 16 ? " " : "    ") << font.index[size_t(c)] << ",";
  o << "\n};\n\n}  // namespace\n\n"
    << "extern const PolygonFont " << slot.symbol << " = {kGlyphTable, kIndex, "
    << font.glyphs.size() << "};\n";
  return o.str();
}

// ---- Vector fonts ----

struct GlfSymbol {
  int code;
  std::vector<Pt> vertices;
  std::vector<std::array<int, 3>> facets;  // counter-clockwise
  std::vector<int> contourEnds;
};

// One symbol in units of half an em, the glyph origin at (0, 0). False when the glyph has
// no outline; coarser flattening until the counts fit a byte each.
bool BuildSymbol(const Face& face, FT_UInt g, int code, GlfSymbol& s, std::string* err) {
  double k = 2.0 / face.unitsPerEm();
  for (double tol = kGlfTolerance; tol < 1000; tol *= 1.5) {
    std::vector<Contour> contours = face.Outline(g, tol, k);
    if (contours.empty()) return false;
    Mesh m = Tessellator().Run(contours);
    if (!m.ok) break;
    if (m.vertices.size() > 255 || m.triangles.size() > 255 || contours.size() > 255) continue;
    s = GlfSymbol{code, m.vertices, {}, {}};
    int end = -1;
    for (const Contour& c : contours) s.contourEnds.push_back(end += int(c.size()));
    for (auto t : m.triangles) {
      if (Cross(m.vertices[t[0]], m.vertices[t[1]], m.vertices[t[2]]) < 0) std::swap(t[1], t[2]);
      s.facets.push_back(t);
    }
    return true;
  }
  *err = "glyph " + std::to_string(g) + " does not fit a vector font symbol";
  return false;
}

void PutFloat(std::string& out, float f) {
  uint32_t w;
  memcpy(&w, &f, 4);
  for (int i = 0; i < 4; i++) out.push_back(char((w >> (8 * i)) & 0xFF));
}

bool BuildGlf(const Face& face, const Slot& slot, std::string* out, std::string* err) {
  std::vector<GlfSymbol> symbols;
  for (int c = 33; c <= 255; c++) {
    if (c >= 127 && c <= 160) continue;
    FT_UInt g = face.GlyphOf(FT_ULong(c == 173 ? '-' : c));
    if (!g) continue;
    GlfSymbol s;
    if (BuildSymbol(face, g, c, s, err))
      symbols.push_back(std::move(s));
    else if (!err->empty())
      return false;
  }
  std::string f = "GLF";
  std::string name(slot.name);
  name.resize(96, '\0');
  f += name;
  f.push_back(char(symbols.size()));
  f.append(28, '\0');
  for (const GlfSymbol& s : symbols) {
    f.push_back(char(s.code));
    f.push_back(char(s.vertices.size()));
    f.push_back(char(s.facets.size()));
    f.push_back(char(s.contourEnds.size()));
    for (Pt p : s.vertices) {
      PutFloat(f, float(p.x));
      PutFloat(f, float(p.y));
    }
    for (const auto& t : s.facets)
      for (int v : t) f.push_back(char(v));
    for (int e : s.contourEnds) f.push_back(char(e));
  }
  *out = f;
  return true;
}

// ---- Licence ----

// The copyright lines and the licence text of the fonts' stanza of a Debian copyright file.
std::string Notice(const std::string& copyright, std::string* licence) {
  std::istringstream in(copyright);
  std::string line, field, notice;
  bool inFonts = false;
  while (std::getline(in, line)) {
    if (line.empty()) {
      field.clear();
      continue;
    }
    std::string text;
    if (line[0] != ' ') {
      size_t colon = line.find(':');
      field = line.substr(0, colon);
      text = colon == std::string::npos ? "" : line.substr(colon + 1);
      while (!text.empty() && text[0] == ' ') text.erase(0, 1);
      if (field == "Files") inFonts = text == "*";
      if (field == "License" && inFonts) *licence += text + "\n\n";
      if (field == "Copyright" && inFonts && !text.empty()) notice += text + "\n";
      continue;
    }
    text = line == " ." ? "" : line.substr(1);
    if (!inFonts) continue;
    if (field == "Copyright") notice += text + "\n";
    if (field == "License") *licence += text + "\n";
  }
  return notice;
}

// ---- Files ----

bool WriteFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
  return bool(out.flush());
}

bool ReadAll(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: fontgen FONT-DIR COPYRIGHT-FILE SOURCE-DIR SHARE-DIR\n");
    return 2;
  }
  const std::string fontDir = argv[1], sourceDir = argv[3], shareDir = argv[4];
  std::string copyright, licence;
  if (!ReadAll(argv[2], &copyright)) {
    fprintf(stderr, "fontgen: cannot read %s\n", argv[2]);
    return 1;
  }
  std::string notice = Notice(copyright, &licence);
  if (notice.empty() || licence.empty()) {
    fprintf(stderr, "fontgen: no copyright or licence of the fonts in %s\n", argv[2]);
    return 1;
  }
  std::string ofl =
      "The fonts times_new1.glf, arial1.glf and courier1.glf and the polygon fonts "
      "built into\nthe plug-in are made from these outlines:\n\n" +
      notice + "\nLicence: " + licence;

  FT_Library lib;
  if (FT_Init_FreeType(&lib)) {
    fprintf(stderr, "fontgen: FreeType does not start\n");
    return 1;
  }
  int rc = 0;
  for (const Slot& slot : kSlots) {
    Face face(lib, fontDir + "/" + slot.ttf);
    std::string err, glf;
    PolyFont font;
    if (!face.ok()) {
      err = "cannot read the font";
    } else if (BuildPolyFont(face, slot, font, &err) && BuildGlf(face, slot, &glf, &err)) {
      if (!WriteFile(sourceDir + "/" + slot.source, PolyFontSource(slot, font, notice)) ||
          !WriteFile(shareDir + "/" + slot.glf, glf))
        err = "cannot write the generated files";
    }
    if (!err.empty()) {
      fprintf(stderr, "fontgen: %s/%s: %s\n", fontDir.c_str(), slot.ttf, err.c_str());
      rc = 1;
    }
  }
  FT_Done_FreeType(lib);
  if (rc == 0 && !WriteFile(shareDir + "/OFL.txt", ofl)) {
    fprintf(stderr, "fontgen: cannot write %s/OFL.txt\n", shareDir.c_str());
    rc = 1;
  }
  return rc;
}
