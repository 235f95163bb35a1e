// Text drawn as flat, filled polygons with the three built-in fonts.
#ifndef QEL_NPTEXT_H
#define QEL_NPTEXT_H

enum PathType { Right = 0, Left = 1, Up = 2, Down = 3 };
enum HorAlignType { NormHoriz = 0, LeftAlign = 1, Ctr = 2, RightAlign = 3, ContHoriz = 4 };
enum VertAlignType { NormVert = 0, Top = 1, Cap = 2, Half = 3, Base = 4, Bottom = 5, ContVert = 6 };

// The caller's text attributes; lengths are in model units.
struct textattrtype {
  int Fontindex;     // font number 0..2
  float Expansion;   // horizontal stretch of glyphs and advances
  float Spacing;     // extra gap between characters, a fraction of Height
  PathType Path;
  HorAlignType HorAlign;
  VertAlignType VertAlign;
  float ContHorAlign, ContVertAlign;
  float Position[2];  // where drawing starts; advanced to the end of the text
  float RestrSize[2];
  float Up[2], Base[2];
  float BaseUpRatio;
  float Height;  // em height
};

// Lays out and draws s with the attributes in *attr when final is non-zero, advances
// attr->Position to the end of the text and returns the number of triangles drawn; with
// final 0 it draws nothing, moves nothing and returns 0.
int GraphText(textattrtype* attr, const char* s, int final);

#endif
