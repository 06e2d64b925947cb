#pragma once
// The library server's address as the build was configured (the build setting API_BASE_URL);
// empty for the development server on this machine. It is compiled into one generated unit, so a
// build for another address recompiles that unit alone.

#include <string_view>

namespace halvex {

std::string_view configured_library_server();

}  // namespace halvex
