/*
 * One table of addresses and the socket file each should yield, covering entry order, pair order,
 * escapes and inputs without a usable path.
 */
#include "platform/dbus_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace halvex {
namespace {

// The value "/a%2cb%3bc%20d" keeps its ',' and ';' because the value is cut out of the address
// before it is unescaped.
TEST(DbusAddress, TheSocketFileOfTheFirstUnixPathEntry) {
  const struct {
    const char* address;
    std::optional<std::string> path;
  } cases[] = {
      {"unix:path=/run/user/1000/at-spi/bus_0,guid=b47302c9", "/run/user/1000/at-spi/bus_0"},
      {"unix:guid=1,path=/tmp/bus", "/tmp/bus"},
      {"unix:abstract=/tmp/dbus-x;unix:path=/run/bus", "/run/bus"},
      {"tcp:host=localhost,port=1;unix:path=/a%2cb%3bc%20d", "/a,b;c d"},
      {"unix:abstract=/tmp/dbus-x,guid=1", std::nullopt},
      {"tcp:host=localhost,port=1", std::nullopt},
      {"", std::nullopt},
      {"unix:path=", std::nullopt},
      {"unix:path=/bad%2", std::nullopt},
      {"unix:path=/bad%zz", std::nullopt},
      {"unixpath=/tmp/bus", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(unix_socket_path(c.address), c.path) << c.address;
}

}  // namespace
}  // namespace halvex
