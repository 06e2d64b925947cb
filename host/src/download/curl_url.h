#pragma once
// An address read by libcurl's own URL parser, so its parts are the ones libcurl will use.

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>

namespace halvex::download {

class ParsedUrl {
 public:
  // Nothing when the parser refuses `text` with `flags` (CURLU_...).
  static std::optional<ParsedUrl> parse(const std::string& text, unsigned flags = 0);

  // One part as text, or nothing when the address has none.
  std::optional<std::string> part(CURLUPart which, unsigned flags = 0) const;

  // The address `reference` names when read relative to this one, as libcurl reads a Location
  // header it follows; nothing when it names none.
  std::optional<std::string> resolve(const std::string& reference) const;

 private:
  using Handle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;
  explicit ParsedUrl(Handle handle) : handle_(std::move(handle)) {}

  Handle handle_;
};

}  // namespace halvex::download
