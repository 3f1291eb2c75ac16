/*
 * Wraps libxml2 so that tests get parse errors, schema violations and XPath results as plain
 * strings. The constructor keeps the tree only when the text is well-formed, and the other methods
 * test that pointer before touching it. Messages reach a string through CollectError, installed as
 * the library's generic handler for the length of a parse or a validation. That handler is not
 * tied to an object, so each path that sets it has to reset it before returning.
 */
#include "internal/services/handler/feeds/testing/xml_document.h"

#include <libxml/parser.h>
#include <libxml/relaxng.h>
#include <libxml/xmlschemas.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <stdarg.h>
#include <stdio.h>

namespace feeds::testing {

// Holds the library's pointer behind a type the header only declares, which keeps libxml2 out of
// the files that include it.
struct XmlDocument::Doc {
  xmlDocPtr doc;
};

namespace {

// Has the printf-like signature libxml2 calls. It appends, since one report may come in several
// pieces; a piece longer than 511 characters is cut.
void CollectError(void* context, const char* format, ...) {
  auto* errors = static_cast<std::string*>(context);
  char line[512];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  *errors += line;
}

}  // namespace

XmlDocument::XmlDocument(std::string_view text) {
  xmlParserCtxtPtr parser = xmlNewParserCtxt();
  xmlSetGenericErrorFunc(&errors_, CollectError);
  xmlDocPtr doc = xmlCtxtReadMemory(parser, text.data(), static_cast<int>(text.size()), nullptr,
                                    nullptr, XML_PARSE_NONET);
  // The flag lives in the parser context, so it is read before the context is freed; the tree
  // itself survives that.
  bool well_formed = doc != nullptr && parser->wellFormed;
  xmlFreeParserCtxt(parser);
  xmlSetGenericErrorFunc(nullptr, nullptr);
  if (!well_formed) {
    if (doc != nullptr) xmlFreeDoc(doc);
    // Ensures that a failed parse has some reason to show.
    if (errors_.empty()) errors_ = "not well-formed";
    return;
  }
  doc_ = new Doc{doc};
}

XmlDocument::~XmlDocument() {
  // The holder's deletion does not free the tree, so the tree goes first, while its pointer can
  // still be read.
  if (doc_ != nullptr) xmlFreeDoc(doc_->doc);
  delete doc_;
}

// Compiles the schema anew on each call, then validates the kept tree.
std::string XmlDocument::SchemaViolations(std::string_view xsd) const {
  if (doc_ == nullptr) return "not well-formed: " + errors_;
  std::string errors;
  xmlSetGenericErrorFunc(&errors, CollectError);
  xmlSchemaParserCtxtPtr parser =
      xmlSchemaNewMemParserCtxt(xsd.data(), static_cast<int>(xsd.size()));
  xmlSchemaSetParserErrors(parser, CollectError, CollectError, &errors);
  xmlSchemaPtr schema = xmlSchemaParse(parser);
  xmlSchemaFreeParserCtxt(parser);
  if (schema == nullptr) {
    // The handler still points at the local string, which is about to go out of scope.
    xmlSetGenericErrorFunc(nullptr, nullptr);
    return "the schema does not parse: " + errors;
  }
  xmlSchemaValidCtxtPtr validator = xmlSchemaNewValidCtxt(schema);
  xmlSchemaSetValidErrors(validator, CollectError, CollectError, &errors);
  int result = xmlSchemaValidateDoc(validator, doc_->doc);
  xmlSchemaFreeValidCtxt(validator);
  xmlSchemaFree(schema);
  xmlSetGenericErrorFunc(nullptr, nullptr);
  // A nonzero result covers invalid documents and internal failures; without a message it would
  // look like success to the caller.
  if (result != 0 && errors.empty()) errors = "invalid";
  return errors;
}

// Follows the same steps as SchemaViolations with the RELAX NG functions; the parser context can
// go once the schema is compiled, but the schema must outlast the validator.
std::string XmlDocument::RelaxNgViolations(std::string_view rng) const {
  if (doc_ == nullptr) return "not well-formed: " + errors_;
  std::string errors;
  xmlSetGenericErrorFunc(&errors, CollectError);
  xmlRelaxNGParserCtxtPtr parser =
      xmlRelaxNGNewMemParserCtxt(rng.data(), static_cast<int>(rng.size()));
  xmlRelaxNGSetParserErrors(parser, CollectError, CollectError, &errors);
  xmlRelaxNGPtr schema = xmlRelaxNGParse(parser);
  xmlRelaxNGFreeParserCtxt(parser);
  if (schema == nullptr) {
    xmlSetGenericErrorFunc(nullptr, nullptr);
    return "the schema does not parse: " + errors;
  }
  xmlRelaxNGValidCtxtPtr validator = xmlRelaxNGNewValidCtxt(schema);
  xmlRelaxNGSetValidErrors(validator, CollectError, CollectError, &errors);
  int result = xmlRelaxNGValidateDoc(validator, doc_->doc);
  xmlRelaxNGFreeValidCtxt(validator);
  xmlRelaxNGFree(schema);
  xmlSetGenericErrorFunc(nullptr, nullptr);
  if (result != 0 && errors.empty()) errors = "invalid";
  return errors;
}

// A document that failed to parse, an expression that fails and a result that is not a set of
// nodes all give an empty list.
std::vector<std::string> XmlDocument::Values(const std::string& xpath) const {
  std::vector<std::string> values;
  if (doc_ == nullptr) return values;
  xmlXPathContextPtr context = xmlXPathNewContext(doc_->doc);
  // XPath 1.0 takes an unprefixed name as having no namespace, so elements of these documents are
  // found only through the prefixes.
  xmlXPathRegisterNs(context, BAD_CAST "atom", BAD_CAST "http://www.w3.org/2005/Atom");
  xmlXPathRegisterNs(context, BAD_CAST "sm",
                     BAD_CAST "http://www.sitemaps.org/schemas/sitemap/0.9");
  xmlXPathObjectPtr result = xmlXPathEvalExpression(BAD_CAST xpath.c_str(), context);
  if (result != nullptr && result->nodesetval != nullptr) {
    for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
      // The content is a fresh copy owned by the caller, so it is freed once the string holds it.
      xmlChar* value = xmlNodeGetContent(result->nodesetval->nodeTab[i]);
      values.emplace_back(value ? reinterpret_cast<const char*>(value) : "");
      xmlFree(value);
    }
  }
  xmlXPathFreeObject(result);
  xmlXPathFreeContext(context);
  return values;
}

}  // namespace feeds::testing
