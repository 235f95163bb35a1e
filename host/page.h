// An HTML page as nphost shows it: its title, its text in paragraphs and its <embed>s,
// in document order. Parsed with libxml2's HTML parser.
#ifndef NPHOST_PAGE_H
#define NPHOST_PAGE_H

#include <string>
#include <vector>

namespace nphost {

struct EmbedAttribute {
  std::string name;  // as the parser gives it (lower-case)
  std::string value;
  bool hasValue = false;  // false for an attribute written without "="
};

struct PageItem {
  enum Kind { Text, Embed } kind = Text;
  std::string text;                        // Text: one paragraph
  std::vector<EmbedAttribute> attributes;  // Embed: in the tag's order
  // The value of the first attribute of that name, or nullptr.
  const std::string* Attribute(const std::string& name) const;
};

struct Page {
  std::string title;
  std::vector<PageItem> items;
  int embedCount() const;
  // The text of the page, paragraphs separated by blank lines.
  std::string PlainText() const;
};

Page ParseHtmlPage(const char* data, size_t size, const std::string& url);

}  // namespace nphost

#endif
