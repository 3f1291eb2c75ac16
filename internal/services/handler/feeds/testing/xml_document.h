#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Test support: a strict XML parse (libxml2, no network, no entity expansion from outside) and
// XPath look-ups with the Atom and sitemap namespaces bound to the prefixes "atom" and "sm".
namespace feeds::testing {

class XmlDocument {
 public:
  // Parses the text; Ok() is false and Errors() says why when it is not well-formed XML.
  explicit XmlDocument(std::string_view text);
  ~XmlDocument();
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  bool Ok() const { return doc_ != nullptr; }
  const std::string& Errors() const { return errors_; }

  // The reasons the document does not follow the W3C XML Schema given as text; empty when it
  // does. The schema may not import anything.
  std::string SchemaViolations(std::string_view xsd) const;

  // The same for a RELAX NG schema (XML syntax) given as text.
  std::string RelaxNgViolations(std::string_view rng) const;

  // The string values of the nodes the expression selects, in document order.
  std::vector<std::string> Values(const std::string& xpath) const;

 private:
  struct Doc;
  Doc* doc_ = nullptr;
  std::string errors_;
};

}  // namespace feeds::testing
