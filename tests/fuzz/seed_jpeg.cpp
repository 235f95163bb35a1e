// Writes the seed corpus of fuzz_jpeg into argv[1]: small JPEGs made by libjpeg in the
// layouts the reader meets (grey, colour in two samplings, progressive, restart markers,
// arithmetic coding, CMYK).
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <jpeglib.h>

#include "fuzzutil.h"

namespace {

struct Seed {
  J_COLOR_SPACE space;
  int components;
  bool progressive, arithmetic, subsample;
  int restart;
};

std::string Write(const Seed& s) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = 21;
  c.image_height = 13;
  c.input_components = s.components;
  c.in_color_space = s.space;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 60, TRUE);
  if (s.progressive) jpeg_simple_progression(&c);
  c.arith_code = s.arithmetic;
  c.restart_in_rows = s.restart;
  if (!s.subsample)
    for (int i = 0; i < c.num_components; ++i)
      c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
  jpeg_start_compress(&c, TRUE);
  unsigned char row[21 * 4];
  while (c.next_scanline < c.image_height) {
    for (int i = 0; i < 21 * s.components; ++i)
      row[i] = static_cast<unsigned char>(i * 11 + c.next_scanline * 17);
    JSAMPROW r = row;
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string data(reinterpret_cast<char*>(buffer), size);
  free(buffer);
  return data;
}

}  // namespace

int main(int argc, char** argv) {
  const Seed kinds[] = {
      {JCS_GRAYSCALE, 1, false, false, true, 0},  // grey
      {JCS_RGB, 3, false, false, true, 0},  // colour 4:2:0
      {JCS_RGB, 3, false, false, false, 0},  // colour 4:4:4
      {JCS_RGB, 3, true, false, true, 0},  // progressive
      {JCS_RGB, 3, false, false, true, 1},  // restart markers
      {JCS_RGB, 3, false, true, true, 0},  // arithmetic coding
      {JCS_CMYK, 4, false, false, false, 0},  // CMYK
  };
  std::vector<std::string> seeds;
  for (const Seed& s : kinds) seeds.push_back(Write(s));
  return WriteSeeds(argc, argv, "jpeg", seeds);
}
