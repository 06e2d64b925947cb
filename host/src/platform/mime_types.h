#pragma once
// Content types by file extension, for the embedded front end and the asset server.

#include <string_view>

namespace halvex {

// The Content-Type for a path; "application/octet-stream" when the extension is not known.
std::string_view content_type_for(std::string_view path);

}  // namespace halvex
