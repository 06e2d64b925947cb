/*
 * Wraps libcurl's URL handle: parse keeps a handle only when libcurl accepts the text, part copies
 * one component into a std::string, and resolve reads a reference against a duplicate of the
 * handle.
 */
#include "download/curl_url.h"

namespace halvex::download {

std::optional<ParsedUrl> ParsedUrl::parse(const std::string& text, unsigned flags) {
  Handle handle(curl_url(), curl_url_cleanup);
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), flags) != CURLUE_OK) {
    return std::nullopt;
  }
  return ParsedUrl(std::move(handle));
}

std::optional<std::string> ParsedUrl::part(CURLUPart which, unsigned flags) const {
  char* text = nullptr;
  if (curl_url_get(handle_.get(), which, &text, flags) != CURLUE_OK || text == nullptr) {
    return std::nullopt;
  }
  // libcurl allocated the text, so it is copied before curl_free releases it.
  std::string copy(text);
  curl_free(text);
  return copy;
}

std::optional<std::string> ParsedUrl::resolve(const std::string& reference) const {
  // The reference is set on the duplicate, so this address stays unchanged across calls.
  Handle target(curl_url_dup(handle_.get()), curl_url_cleanup);
  constexpr unsigned kFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE;
  if (!target ||
      curl_url_set(target.get(), CURLUPART_URL, reference.c_str(), kFlags) != CURLUE_OK) {
    return std::nullopt;
  }
  return ParsedUrl(std::move(target)).part(CURLUPART_URL);
}

}  // namespace halvex::download
