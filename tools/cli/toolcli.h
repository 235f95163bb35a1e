// The command-line conventions of the project's programs: --help (and -h) prints the usage
// on standard output, --version the program's name and version, both with exit status 0;
// a wrong use prints one line that names it and points at --help, with exit status 2.
#ifndef QEL_TOOLCLI_H
#define QEL_TOOLCLI_H

#include <stdio.h>
#include <string.h>

#include <charconv>
#include <string>
#include <string_view>
#include <vector>

namespace toolcli {

constexpr const char* kVersion = QEL_PROJECT_VERSION;

// Looks for --help, -h and --version before a "--"; prints what they ask for and returns 0,
// or returns -1 when none is given.
inline int Standard(int argc, char** argv, const char* program, const char* usage) {
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--") == 0) break;
    if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
      fputs(usage, stdout);
      return 0;
    }
    if (strcmp(argv[i], "--version") == 0) {
      printf("%s (Quelmar) %s\n", program, kVersion);
      return 0;
    }
  }
  return -1;
}

// The one line of a wrong use; returns the exit status 2.
inline int Refuse(const char* program, const std::string& what) {
  fprintf(stderr, "%s: %s (try --help)\n", program, what.c_str());
  return 2;
}

inline std::string UnknownOption(const std::string& arg) { return "unknown option '" + arg + "'"; }

// An argument that looks like an option ("-x", "--x", but not "-" alone).
inline bool IsOption(const char* arg) { return arg[0] == '-' && arg[1] != '\0'; }

// For a program that takes only operands (file names): --help and --version, a refusal of
// any option, "--" before an operand that begins with "-", and the operand count. Returns
// -1 to go on with the operands in *out, or the exit status.
inline int Operands(int argc, char** argv, const char* program, const char* synopsis,
                    const char* usage, size_t min, size_t max, std::vector<const char*>* out) {
  if (int rc = Standard(argc, argv, program, usage); rc >= 0) return rc;
  bool operandsOnly = false;
  for (int i = 1; i < argc; i++) {
    if (!operandsOnly && strcmp(argv[i], "--") == 0) {
      operandsOnly = true;
      continue;
    }
    if (!operandsOnly && IsOption(argv[i])) return Refuse(program, UnknownOption(argv[i]));
    out->push_back(argv[i]);
  }
  if (out->size() < min || out->size() > max)
    return Refuse(program, std::string("usage: ") + program + " " + synopsis);
  return -1;
}

// Parses a whole decimal number in [min, max]; false for anything else.
inline bool Number(std::string_view s, long min, long max, long* out) {
  long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || v < min || v > max)
    return false;
  *out = v;
  return true;
}

}  // namespace toolcli

#endif
