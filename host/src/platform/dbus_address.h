#pragma once
// D-Bus addresses ("unix:path=/run/user/1000/bus,guid=…;unix:abstract=…") as the bus libraries
// write them: entries split by ';', key=value pairs by ',', values %-escaped.

#include <optional>
#include <string>
#include <string_view>

namespace halvex {

// The socket file of the first "unix:path=" entry, unescaped; nothing when no entry names one (an
// abstract socket, another transport, or a malformed address).
std::optional<std::string> unix_socket_path(std::string_view address);

}  // namespace halvex
