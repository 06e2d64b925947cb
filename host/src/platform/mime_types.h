#pragma once
// Content types by file extension, for the embedded front end and the asset server.

#include <cstddef>
#include <string_view>

namespace halvex {

// The Content-Type for a path; "application/octet-stream" when the extension is not known.
std::string_view content_type_for(std::string_view path);

// How many leading bytes sniff_media_type looks at.
inline constexpr std::size_t kSniffBytes = 16;

// The media type that a file's first bytes show, for the formats the portfolio holds (video,
// audio, images, PDF); "application/octet-stream" for anything else. Never a type a browser would
// run or render as a page, so serving what it says with "nosniff" stays safe.
std::string_view sniff_media_type(std::string_view head);

}  // namespace halvex
