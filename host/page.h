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
  // How a paragraph is shown: h1, h2, h3 larger and bold, h4 to h6 bold, pre as written.
  enum Style { Body, Heading1, Heading2, Heading3, Bold, Pre };
  static constexpr int kStyles = 6;
  Style style = Body;
  // A block (paragraph, heading, list item) begins here; otherwise the item continues the
  // line of the one before, as text around an embed does.
  bool breakBefore = true;
  std::string text;                        // Text: one paragraph, '\n' for <br>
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
