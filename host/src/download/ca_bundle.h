#pragma once
// The public root authorities that every TLS connection of the host trusts, compiled into the
// binary from the build machine's bundle so that no file on the user's machine changes them.

#include <string_view>

namespace halvex::download {

// PEM text of the root certificates, without a trailing NUL.
std::string_view embedded_ca_bundle();

}  // namespace halvex::download
