/*
 * Parses the two literals back out of a delivery script built from hostile inputs, to show nothing
 * leaks past them. It also checks content types for front-end and media file names.
 */
#include "platform/event_script.h"

#include <gtest/gtest.h>

#include "platform/mime_types.h"

namespace halvex {
namespace {

// Reads back the JSON string literal starting at `pos`.
std::string read_literal(const std::string& script, size_t& pos) {
  // Scans to the closing quote, stepping over each backslash together with the character it
  // escapes so that an escaped quote does not end the literal. This assumes the literal is well
  // formed.
  size_t end = pos + 1;
  while (script[end] != '"') end += script[end] == '\\' ? 2 : 1;
  std::string literal = script.substr(pos, end - pos + 1);
  pos = end + 1;
  return nlohmann::json::parse(literal).get<std::string>();
}

TEST(EventScript, HostilePayloadStaysInsideStringLiterals) {
  // The title tries to close the string and the call, end a script element, and slip in U+2028,
  // U+2029 and template syntax. None of it should survive unquoted.
  nlohmann::ordered_json payload = {
      {"title", "\"); alert(1); (\"</script>\u2028\u2029\\'`${x}"},
      {"bad", std::string("\xff\xfe")},  // not UTF-8: replaced, never copied raw
  };
  const std::string event = "stage-state\");alert(2);//";
  const std::string script = event_delivery_script(event, payload);

  for (unsigned char c : script) EXPECT_LT(c, 0x80) << script;  // ASCII only

  // The script is fixed text around exactly two literals that read back to the inputs.
  const std::string head = "(function(b){if(b&&typeof b.__deliver==='function')b.__deliver(";
  ASSERT_EQ(script.substr(0, head.size()), head);
  size_t pos = head.size();
  ASSERT_EQ(script[pos], '"');
  EXPECT_EQ(read_literal(script, pos), event);
  ASSERT_EQ(script[pos], ',');
  ++pos;
  // The second literal holds the payload's JSON text, so it is parsed a second time to compare the
  // title.
  auto round_trip = nlohmann::ordered_json::parse(read_literal(script, pos));
  EXPECT_EQ(round_trip["title"], payload["title"]);
  EXPECT_EQ(script.substr(pos), ");})(window.__HALVEX_IPC__);");
}

// The extension is matched regardless of case, so ".MJS" is script too. A dot in a directory name
// does not count, so "/a.dir/blob" is untyped.
TEST(MimeTypes, FrontEndAndMediaTypes) {
  EXPECT_EQ(content_type_for("/assets/index-abc.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(content_type_for("/assets/pdf.worker.min.MJS"), "text/javascript; charset=utf-8");
  EXPECT_EQ(content_type_for("/index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(content_type_for("/x.wasm"), "application/wasm");
  EXPECT_EQ(content_type_for("/fonts/manrope-latin.woff2"), "font/woff2");
  EXPECT_EQ(content_type_for("/brand/halvex-logo.svg"), "image/svg+xml");
  EXPECT_EQ(content_type_for("/a.dir/blob"), "application/octet-stream");
}

}  // namespace
}  // namespace halvex
