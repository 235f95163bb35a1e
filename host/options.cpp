#include "options.h"

#include "strutil.h"

namespace nphost {

const char* UsageText() {
  return "usage: nphost [options] [document]\n"
         "  document             a file name or a file, http or https URL: a page (.html) or\n"
         "                       a document the plug-in shows in the whole window\n"
         "options:\n"
         "  --plugin PATH        the plug-in library (default: beside the executable,\n"
         "                       then $NPX_PLUGIN_PATH, then ~/.mozilla/plugins)\n"
         "  --type MIME          type of a full-page document whose extension names none\n"
         "  --geometry WxH       size of the document area (default 800x600)\n"
         "  --param NAME=VALUE   an embed parameter of a full-page document (repeatable)\n"
         "  --chunk BYTES        deliver streams in pieces of at most BYTES\n"
         "  --interval MS        wait MS milliseconds between two pieces of a stream\n"
         "  --no-length          announce no stream length\n"
         "  --status-log FILE    write every status line to FILE\n"
         "  --pages-dir DIR      save pages written into named windows as DIR/NAME.html\n"
         "  --snapshot FILE.png  when the document has loaded and settled, save the\n"
         "                       document area as PNG and exit\n"
         "  --settle MS          how long the picture must stay unchanged (default 500)\n"
         "  --exit-after MS      end the run after MS milliseconds\n"
         "  --help               this text and the plug-in's name, description and types\n";
}

std::string ParseOptions(int argc, char** argv, HostOptions* out) {
  HostOptions o;
  bool haveDocument = false;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    if (arg == "--") {
      if (i + 1 < argc) {
        if (haveDocument || i + 2 < argc) return "more than one document given";
        o.document = argv[i + 1];
        haveDocument = true;
      }
      break;
    }
    if (arg.size() < 2 || arg.compare(0, 2, "--") != 0 || arg == "-") {
      if (!arg.empty() && arg[0] == '-' && arg != "-") return "unknown option " + arg;
      if (haveDocument) return "more than one document given";
      o.document = arg;
      haveDocument = true;
      continue;
    }
    std::string name = arg, value;
    bool inlineValue = false;
    if (size_t eq = arg.find('='); eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      inlineValue = true;
    }
    static const char* const flags[] = {"--help", "--no-length"};
    bool isFlag = false;
    for (const char* f : flags) isFlag |= name == f;
    if (isFlag) {
      if (inlineValue) return name + " takes no value";
      if (name == "--help") o.help = true;
      if (name == "--no-length") o.noLength = true;
      continue;
    }
    static const char* const valued[] = {"--plugin",   "--type",     "--geometry",   "--param",
                                         "--chunk",    "--interval", "--status-log", "--pages-dir",
                                         "--snapshot", "--settle",   "--exit-after"};
    bool known = false;
    for (const char* v : valued) known |= name == v;
    if (!known) return "unknown option " + name;
    if (!inlineValue) {
      if (i + 1 >= argc) return name + " needs a value";
      value = argv[++i];
    }
    auto number = [&](long min, long max, long* field) -> std::string {
      if (!ParseInt(value, min, max, field))
        return Format("%s takes a number from %ld to %ld, not \"%s\"", name.c_str(), min, max,
                      value.c_str());
      return "";
    };
    std::string err;
    if (name == "--plugin") {
      o.plugin = value;
    } else if (name == "--type") {
      o.type = BareMimeType(value);
      if (o.type.empty() || o.type.find('/') == std::string::npos)
        return "--type takes a MIME type such as application/x-quelmar";
    } else if (name == "--geometry") {
      size_t x = value.find_first_of("xX");
      long w = 0, h = 0;
      if (x == std::string::npos || !ParseInt(std::string_view(value).substr(0, x), 1, 8192, &w) ||
          !ParseInt(std::string_view(value).substr(x + 1), 1, 8192, &h))
        return "--geometry takes WIDTHxHEIGHT, each from 1 to 8192";
      o.width = int(w);
      o.height = int(h);
    } else if (name == "--param") {
      size_t eq = value.find('=');
      if (eq == std::string::npos || eq == 0) return "--param takes NAME=VALUE";
      o.params.emplace_back(value.substr(0, eq), value.substr(eq + 1));
    } else if (name == "--chunk") {
      err = number(1, 0x7fffffff, &o.chunk);
    } else if (name == "--interval") {
      err = number(0, 3600000, &o.interval);
    } else if (name == "--settle") {
      err = number(0, 3600000, &o.settle);
    } else if (name == "--exit-after") {
      err = number(1, 0x7fffffff, &o.exitAfter);
    } else if (value.empty()) {
      return name + " needs a value";
    } else if (name == "--status-log") {
      o.statusLog = value;
    } else if (name == "--pages-dir") {
      o.pagesDir = value;
    } else if (name == "--snapshot") {
      o.snapshot = value;
    }
    if (!err.empty()) return err;
  }
  *out = std::move(o);
  return "";
}

}  // namespace nphost
