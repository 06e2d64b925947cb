/*
 * Dumps the event name and the payload with ASCII-only escaping, replacing invalid UTF-8, and
 * wraps both as string literals in a fixed call.
 */
#include "platform/event_script.h"

namespace halvex {

std::string js_string_literal(std::string_view text) {
  return nlohmann::ordered_json(std::string(text))
      .dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

// The payload is dumped to JSON text and then quoted again, so the bridge receives a string to
// parse, not an object literal.
std::string event_delivery_script(std::string_view event, const nlohmann::ordered_json& payload) {
  const std::string payload_text =
      payload.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
  return "(function(b){if(b&&typeof b.__deliver==='function')b.__deliver(" +
         js_string_literal(event) + "," + js_string_literal(payload_text) +
         ");})(window.__HALVEX_IPC__);";
}

}  // namespace halvex
