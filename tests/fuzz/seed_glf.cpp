// Seeds for fuzz_glf: small fonts of the forms the reader meets (one symbol, two contours,
// no symbols), made with the font writer of the text tests.
#include "fuzzutil.h"
#include "glftest.h"

int main(int argc, char** argv) {
  SymbolSpec ring = {'o',
                     {0, 0, 3, 0, 3, 3, 0, 3, 1, 1, 1, 2, 2, 2, 2, 1},
                     {0, 1, 4, 1, 2, 7, 2, 3, 6, 3, 0, 5, 1, 7, 4, 2, 6, 7, 3, 5, 6, 0, 4, 5},
                     {3, 7}};
  return WriteSeeds(argc, argv, "seed_glf",
                    {GlfBytes({TriangleSymbol('A', 0, 1, 1)}),
                     GlfBytes({TriangleSymbol('A', -0.5f, 1, 1.5f), ring}), GlfBytes({})});
}
