#pragma once
// The script that hands one host event to a page's bridge. The event name and the payload enter
// the script only as JSON string literals (payloads carry item titles typed by people).

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace halvex {

// Calls the page bridge's delivery hook with the name and the payload's JSON text; a page without
// the bridge ignores it.
std::string event_delivery_script(std::string_view event, const nlohmann::ordered_json& payload);

// A JSON string literal that is also a safe JavaScript string literal (ASCII only, so U+2028 and
// U+2029 are escaped as well).
std::string js_string_literal(std::string_view text);

}  // namespace halvex
