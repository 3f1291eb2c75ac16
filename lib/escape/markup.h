#pragma once

#include <string>
#include <string_view>

// Text made safe to stand in markup: the one place that knows which characters HTML and XML
// documents need as entities. The template engine escapes every value printed into element text
// or a quoted attribute with the HTML form; code that builds a piece of markup by hand (a heading,
// the monitoring page) uses the same; the feeds write XML.
namespace escape {

// HTML element text or a quoted attribute value: & < > " ' become &amp; &lt; &gt; &#34; &#39;,
// and NUL becomes U+FFFD (a browser would replace it anyway, or drop it, depending on where it
// lands). Every other byte is copied as it is. Cheap on long texts without those characters: they
// are found sixteen bytes at a time.
void AppendHtml(std::string& out, std::string_view text);
std::string Html(std::string_view text);

// XML 1.0 element content or a double-quoted attribute value: & < > " ' become &amp; &lt; &gt;
// &quot; &apos;, and every character outside XML 1.0's Char production is dropped (the control
// characters below U+0020 but tab, line feed and carriage return, and U+FFFE and U+FFFF), as are
// bytes that are not UTF-8, one at a time, so text an author typed can never make a document that
// a reader refuses.
void AppendXml(std::string& out, std::string_view text);
std::string Xml(std::string_view text);

}  // namespace escape
