// nphost's command line: kOptions is the one list of options, walked by the parser and by
// the usage text alike. An option's rule stores its value or says what is wrong with it;
// the caller's HostOptions is written only when the whole command line is right.
#include "options.h"

#include "strutil.h"
#include "toolcli.h"

namespace nphost {

namespace {

// Stores an option's value; returns "" or what is wrong with it.
using Apply = std::string (*)(HostOptions& o, const std::string& name, const std::string& value);

// One row joins what the parser needs (name, whether a value follows, the rule) with what the
// usage text prints. The value pointer does double duty: nullptr makes the option a flag, and
// otherwise it is the placeholder shown after the name. The strings are literals, so the rows own
// nothing.
struct OptionRow {
  const char* name;
  const char* value;  // the value's name in the usage, nullptr for a flag
  const char* help;   // lines of the usage text after the first are indented
  Apply apply;
};

// Shared rule for numeric options; both bounds are inclusive and also appear in the message. With
// --interval 4000000 the text reads: --interval takes a number from 0 to 3600000, not "4000000".
std::string Number(const std::string& name, const std::string& value, long min, long max,
                   long* field) {
  if (ParseInt(value, min, max, field)) return "";
  return Format("%s takes a number from %ld to %ld, not \"%s\"", name.c_str(), min, max,
                value.c_str());
}

// In HostOptions an empty plugin path means the default search, so an empty value cannot be let
// through as if it were a path: --plugin= is an error, not a request for the default.
std::string NonEmpty(const std::string& name, const std::string& value, std::string* field) {
  if (value.empty()) return name + " needs a value";
  *field = value;
  return "";
}

// The order here is the order of the usage text. The lambdas capture nothing, which lets them
// convert to the plain function pointer Apply. Those that return a literal spell out ->
// std::string, because the deduced const char* would not match that pointer type. A repeated
// option overwrites its earlier value, except --param, which appends.
const OptionRow kOptions[] = {
    {"--plugin", "PATH",
     "the plug-in library (default: beside the executable,\n"
     "then $NPX_PLUGIN_PATH, then ~/.mozilla/plugins)",
     [](HostOptions& o, const std::string& n, const std::string& v) {
       return NonEmpty(n, v, &o.plugin);
     }},
    {"--type", "MIME", "type of a full-page document whose extension names none",
     [](HostOptions& o, const std::string&, const std::string& v) -> std::string {
       // The field is written before it is checked. That does no harm, because ParseOptions drops
       // its whole working copy when a rule returns an error.
       o.type = BareMimeType(v);
       if (o.type.empty() || o.type.find('/') == std::string::npos)
         return "--type takes a MIME type such as application/x-quelmar";
       return "";
     }},
    {"--geometry", "WxH", "size of the document area (default 800x600)",
     [](HostOptions& o, const std::string&, const std::string& v) -> std::string {
       // Splits at the first x of either case: 800x600 gives x = 3, so "800" goes to w and "600"
       // to h. Both go through locals, so width and height change together or not at all.
       size_t x = v.find_first_of("xX");
       long w = 0, h = 0;
       if (x == std::string::npos || !ParseInt(std::string_view(v).substr(0, x), 1, 8192, &w) ||
           !ParseInt(std::string_view(v).substr(x + 1), 1, 8192, &h))
         return "--geometry takes WIDTHxHEIGHT, each from 1 to 8192";
       o.width = int(w);
       o.height = int(h);
       return "";
     }},
    {"--param", "NAME=VALUE", "an embed parameter of a full-page document (repeatable)",
     [](HostOptions& o, const std::string&, const std::string& v) -> std::string {
       // Only the first '=' separates, so a=b=c stores the name a and the value b=c. An empty
       // value (a=) is accepted, an empty name (=b) is not. Pairs keep the order of the command
       // line.
       size_t eq = v.find('=');
       if (eq == std::string::npos || eq == 0) return "--param takes NAME=VALUE";
       o.params.emplace_back(v.substr(0, eq), v.substr(eq + 1));
       return "";
     }},
    {"--chunk", "BYTES", "deliver streams in pieces of at most BYTES",
     [](HostOptions& o, const std::string& n, const std::string& v) {
       // The minimum is 1 because a chunk of 0 in HostOptions stands for the default size;
       // --exit-after starts at 1 for the same reason, 0 there meaning no limit.
       return Number(n, v, 1, 0x7fffffff, &o.chunk);
     }},
    {"--interval", "MS", "wait MS milliseconds between two pieces of a stream",
     [](HostOptions& o, const std::string& n, const std::string& v) {
       return Number(n, v, 0, 3600000, &o.interval);
     }},
    {"--no-length", nullptr, "announce no stream length",
     [](HostOptions& o, const std::string&, const std::string&) -> std::string {
       o.noLength = true;
       return "";
     }},
    {"--status-log", "FILE", "write every status line to FILE",
     [](HostOptions& o, const std::string& n, const std::string& v) {
       return NonEmpty(n, v, &o.statusLog);
     }},
    {"--pages-dir", "DIR", "save pages written into named windows as DIR/NAME.html",
     [](HostOptions& o, const std::string& n, const std::string& v) {
       return NonEmpty(n, v, &o.pagesDir);
     }},
    {"--snapshot", "FILE.png",
     "when the document has loaded and settled, save it as PNG\n"
     "and exit: a page whole, however long it is",
     [](HostOptions& o, const std::string& n, const std::string& v) {
       return NonEmpty(n, v, &o.snapshot);
     }},
    {"--snapshot-area", "AREA",
     "page (the default): the whole page; visible: only what\n"
     "the window shows",
     [](HostOptions& o, const std::string&, const std::string& v) -> std::string {
       if (v != "page" && v != "visible") return "--snapshot-area takes page or visible";
       o.snapshotVisible = v == "visible";
       return "";
     }},
    {"--settle", "MS", "how long the picture must stay unchanged (default 500)",
     [](HostOptions& o, const std::string& n, const std::string& v) {
       return Number(n, v, 0, 3600000, &o.settle);
     }},
    {"--exit-after", "MS", "end the run after MS milliseconds",
     [](HostOptions& o, const std::string& n, const std::string& v) {
       return Number(n, v, 1, 0x7fffffff, &o.exitAfter);
     }},
    {"--help", nullptr, "this text and the plug-in's name, description and types\n(also -h)",
     [](HostOptions& o, const std::string&, const std::string&) -> std::string {
       // Sets a flag and lets parsing go on, so a bad option later on the line still produces an
       // error.
       o.help = true;
       return "";
     }},
    {"--version", nullptr, "the version of nphost",
     [](HostOptions& o, const std::string&, const std::string&) -> std::string {
       o.version = true;
       return "";
     }},
};

// Matches the full name exactly; abbreviations are not recognised. The returned row lives in the
// static table, and nullptr means no such option.
const OptionRow* FindOption(const std::string& name) {
  for (const OptionRow& r : kOptions)
    if (name == r.name) return &r;
  return nullptr;
}

}  // namespace

std::string UsageText() {
  std::string out =
      "usage: nphost [X toolkit options] [options] [document]\n"
      "  document             a file name or a file, http or https URL: a page (.html) or\n"
      "                       a document the plug-in shows in the whole window\n"
      "options:\n";
  for (const OptionRow& r : kOptions) {
    std::string head = std::string("  ") + r.name + (r.value ? std::string(" ") + r.value : "");
    // Help starts in column 23. "  --snapshot-area AREA" has 22 characters and gets one blank; a
    // head of 23 or more would touch its help, so the help moves to a line of its own.
    if (head.size() < 23) head.resize(23, ' ');
    else head += "\n" + std::string(23, ' ');
    std::string help = r.help;
    // Indents each continuation line by the same 23 blanks. The search resumes just after the
    // newline found, so it passes over the inserted blanks and ends when no newline is left.
    for (size_t nl = help.find('\n'); nl != std::string::npos; nl = help.find('\n', nl + 1))
      help.insert(nl + 1, std::string(23, ' '));
    out += head + help + "\n";
  }
  out +=
      "X toolkit options such as -display DISPLAY, -geometry WxH+X+Y, -name NAME and\n"
      "-xrm 'RESOURCE: VALUE' are taken as well (class NPHost).\n";
  return out;
}

// Walks argv once from index 1 and stops at the first error. Rules fill the local o, which is
// moved to the caller at the end.
std::string ParseOptions(int argc, char** argv, HostOptions* out) {
  HostOptions o;
  bool haveDocument = false;
  // Both places that accept a document go through this check. A separate flag is needed because an
  // empty argument also counts as a document, which o.document alone could not show.
  auto document = [&](const char* arg) -> std::string {
    if (haveDocument) return "more than one document given";
    o.document = arg;
    haveDocument = true;
    return "";
  };
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    if (arg == "--") {
      // Everything after "--" is a document, even if it starts with a dash, and the limit of one
      // still holds. A final "--" with nothing behind it changes nothing.
      for (int k = i + 1; k < argc; k++)
        if (std::string e = document(argv[k]); !e.empty()) return e;
      break;
    }
    if (!toolcli::IsOption(argv[i])) {
      if (std::string e = document(argv[i]); !e.empty()) return e;
      continue;
    }
    // The table has no row for -h, so it is renamed before the lookup.
    if (arg == "-h") arg = "--help";
    std::string name = arg, value;
    bool inlineValue = false;
    // Splits the --name=value form at the first '=': --param=a=b gives the name --param and the
    // value a=b. An argument with a single dash is not split. inlineValue records that a value was
    // given even if it is empty, so --plugin= does not swallow the next argument.
    if (size_t eq = arg.find('='); eq != std::string::npos && arg.compare(0, 2, "--") == 0) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      inlineValue = true;
    }
    const OptionRow* row = FindOption(name);
    if (!row) return toolcli::UnknownOption(name);
    if (!row->value && inlineValue) return name + " takes no value";
    if (row->value && !inlineValue) {
      if (i + 1 >= argc) return name + " needs a value";
      // The next argument is taken whatever it looks like, so a negative number reaches the
      // option's own range check. Advancing i keeps the loop from reading it again as an option or
      // document.
      value = argv[++i];
    }
    if (std::string e = row->apply(o, name, value); !e.empty()) return e;
  }
  *out = std::move(o);
  return "";
}

}  // namespace nphost
