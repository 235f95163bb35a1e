// HTML pages: libxml2's HTML parser, then one walk over the tree that collects the title,
// the paragraphs' text and the <embed>s in document order.
// Skipped elements (scripts, styles) contribute nothing; whitespace is collapsed as
// browsers do, except inside <pre>.
#include "page.h"

#include <libxml/HTMLparser.h>
#include <string.h>

namespace nphost {

namespace {

// Each of these ends the paragraph before it and the one inside it. td and th are left out on
// purpose of layout: the cells of a row share one paragraph.
const char* const kBlockElements[] = {
    "address", "article", "aside",    "blockquote", "body",   "caption", "center", "dd",  "div",
    "dl",      "dt",      "fieldset", "figure",     "footer", "form",    "h1",     "h2",  "h3",
    "h4",      "h5",      "h6",       "header",     "hr",     "li",      "main",   "nav", "ol",
    "p",       "pre",     "section",  "table",      "tbody",  "thead",   "tfoot",  "tr",  "ul"};
// Dropped with their whole subtree, so an embed inside one of them is not collected either.
const char* const kSkippedElements[] = {"script", "style", "template", "object"};

// Exact, case-sensitive comparison; it suits the lists because libxml2's HTML parser turns element
// names into lower case.
bool InList(const char* name, const char* const* list, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (strcmp(name, list[i]) == 0) return true;
  return false;
}

// Text gathers in current_ until Flush turns it into an item, so an item can span many inline
// elements. pendingBreak_ is handed to the next item created and then cleared. For "<p>Hi <embed>
// there</p>" the items are "Hi" with a break before it, then the embed and "there" without one, so
// they may share a line.
class Builder {
 public:
  explicit Builder(Page* page) : page_(page) {}

  // Visits node and its following siblings, recursing into children; a null node is an empty list.
  // pre is passed down by value, so it ends with the subtree.
  void Walk(xmlNodePtr node, bool pre) {
    for (xmlNodePtr n = node; n; n = n->next) {
      if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
        AddText(reinterpret_cast<const char*>(n->content), pre);
        continue;
      }
      if (n->type != XML_ELEMENT_NODE) continue;
      const char* name = reinterpret_cast<const char*>(n->name);
      if (strcmp(name, "title") == 0) {
        // The first title that is not blank wins, and title text never reaches the page's items.
        if (page_->title.empty()) page_->title = Collapse(NodeText(n));
        continue;
      }
      if (strcmp(name, "head") == 0) {  // only its title is shown
        for (xmlNodePtr h = n->children; h; h = h->next)
          if (h->type == XML_ELEMENT_NODE &&
              strcmp(reinterpret_cast<const char*>(h->name), "title") == 0 && page_->title.empty())
            page_->title = Collapse(NodeText(h));
        continue;
      }
      if (InList(name, kSkippedElements, std::size(kSkippedElements))) continue;
      if (strcmp(name, "embed") == 0) {
        // Text before the embed must become an item first, or it would land after the embed.
        Flush();
        PageItem item;
        item.kind = PageItem::Embed;
        item.breakBefore = pendingBreak_;
        pendingBreak_ = false;
        for (xmlAttrPtr a = n->properties; a; a = a->next) {
          EmbedAttribute attr;
          attr.name = reinterpret_cast<const char*>(a->name);
          // An attribute without value nodes keeps hasValue false, which Attribute() reports as
          // null. The string from libxml2 belongs to this code and is copied before it is freed.
          if (a->children) {
            xmlChar* v = xmlNodeListGetString(n->doc, a->children, 1);
            attr.value = v ? reinterpret_cast<const char*>(v) : "";
            attr.hasValue = true;
            xmlFree(v);
          }
          item.attributes.push_back(std::move(attr));
        }
        page_->items.push_back(std::move(item));
        // The parser nests what follows an unclosed <embed> inside it.
        Walk(n->children, pre);
        continue;
      }
      if (strcmp(name, "br") == 0) {
        current_ += '\n';
        // Forgets a blank waiting before the break: "a <br> b" becomes "a", newline, "b".
        space_ = false;
        continue;
      }
      bool block = InList(name, kBlockElements, std::size(kBlockElements));
      PageItem::Style outer = style_;
      if (block) {
        // Flush stamps the item with the current style_, so the outer text has to go out before
        // the style changes, and the inner text before it is restored below.
        Flush();
        pendingBreak_ = true;
        style_ = BlockStyle(name, style_);
      }
      if (strcmp(name, "li") == 0) current_ += "- ";
      // Separates a cell from the text before it in the row; the first cell of a row finds
      // current_ empty and gets no gap.
      if ((strcmp(name, "td") == 0 || strcmp(name, "th") == 0) && !current_.empty()) {
        current_ += "  ";
        space_ = false;
      }
      Walk(n->children, pre || strcmp(name, "pre") == 0);
      if (block) {
        Flush();
        pendingBreak_ = true;
        style_ = outer;
      }
    }
  }

  // Ends the paragraph. Trailing blanks and breaks go; leading breaks stay. When nothing remains
  // no item is made and pendingBreak_ survives for the next one, so empty blocks do not add up.
  void Flush() {
    while (!current_.empty() && (current_.back() == ' ' || current_.back() == '\n'))
      current_.pop_back();
    if (!current_.empty()) {
      PageItem item;
      item.text = std::move(current_);
      item.style = style_;
      item.breakBefore = pendingBreak_;
      pendingBreak_ = false;
      page_->items.push_back(std::move(item));
    }
    // Needed after the move too, since a moved-from string has no specified contents.
    current_.clear();
    space_ = false;
  }

 private:
  static std::string NodeText(xmlNodePtr n) {
    xmlChar* t = xmlNodeGetContent(n);
    std::string s = t ? reinterpret_cast<const char*>(t) : "";
    xmlFree(t);
    return s;
  }

  // A blank is written only when another character follows, and never first, so both ends are
  // trimmed: "  My\n page " gives "My page".
  static std::string Collapse(const std::string& s) {
    std::string out;
    bool space = false;
    for (char c : s) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
        space = !out.empty();
      } else {
        if (space) out += ' ';
        out += c;
        space = false;
      }
    }
    return out;
  }

  void AddText(const char* text, bool pre) {
    if (!text) return;
    if (pre) {
      current_ += text;
      return;
    }
    for (const char* p = text; *p; p++) {
      char c = *p;
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
        // The blank is only noted here, and space_ outlives the call, so a run of whitespace
        // spread over several text nodes still gives one blank. At the start of a paragraph or
        // after a break it is dropped.
        space_ = !current_.empty() && current_.back() != '\n';
      } else {
        if (space_) current_ += ' ';
        current_ += c;
        space_ = false;
      }
    }
  }

  // The style of a block element's text; other blocks keep the one they are in.
  static PageItem::Style BlockStyle(const char* name, PageItem::Style outer) {
    if (strcmp(name, "h1") == 0) return PageItem::Heading1;
    if (strcmp(name, "h2") == 0) return PageItem::Heading2;
    if (strcmp(name, "h3") == 0) return PageItem::Heading3;
    // Takes exactly h4, h5 and h6; hr and header fail the digit test.
    if (name[0] == 'h' && name[1] >= '4' && name[1] <= '6' && !name[2]) return PageItem::Bold;
    if (strcmp(name, "pre") == 0) return PageItem::Pre;
    return outer;
  }

  Page* page_;
  std::string current_;
  bool space_ = false;
  bool pendingBreak_ = true;  // a block boundary since the last item
  PageItem::Style style_ = PageItem::Body;
};

}  // namespace

// The first attribute of that name decides. A missing attribute and one without a value both give
// null. The pointer refers into this item and lasts only as long as its attributes stay unchanged.
const std::string* PageItem::Attribute(const std::string& name) const {
  for (const EmbedAttribute& a : attributes)
    if (a.name == name) return a.hasValue ? &a.value : nullptr;
  return nullptr;
}

int Page::embedCount() const {
  int n = 0;
  for (const PageItem& i : items) n += i.kind == PageItem::Embed;
  return n;
}

std::string Page::PlainText() const {
  std::string out;
  for (const PageItem& i : items) {
    if (i.kind != PageItem::Text) continue;
    if (!out.empty()) out += "\n\n";
    out += i.text;
  }
  return out;
}

Page ParseHtmlPage(const char* data, size_t size, const std::string& url) {
  Page page;
  // htmlReadMemory takes an int length, hence the upper limit. Unusable input gives the same empty
  // page as a failed parse: no title, no items.
  if (!data || size == 0 || size > 0x7fffffff) return page;
  xmlInitParser();
  htmlDocPtr doc = htmlReadMemory(
      data, int(size), url.c_str(), nullptr,
      HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
  if (!doc) return page;
  Builder b(&page);
  xmlNodePtr root = xmlDocGetRootElement(doc);
  if (root) {
    b.Walk(root, false);
  }
  // Emits text still pending when the walk ends outside a block element.
  b.Flush();
  // The page holds copies of all its strings, so the tree can go.
  xmlFreeDoc(doc);
  return page;
}

}  // namespace nphost
