/*
 * Turns host names and proxy strings into the pieces a CURLOPT_RESOLVE entry needs, and runs
 * getaddrinfo under a deadline. look_up hands a shared Lookup to a detached thread, then waits on
 * its condition variable in 100 ms slices, checking keep_going and the deadline between slices.
 * The thread holds its own shared_ptr, so a lookup the caller gives up on still has a live mutex
 * and result to write into. Addresses come back as text, IPv6 in brackets and repeats dropped,
 * ready for resolve_entry.
 */
#include "download/name_lookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "download/curl_url.h"
#include "platform/ascii_text.h"

namespace halvex::download {
namespace {

// How long a waiting caller goes between keep_going and deadline checks, so a timeout can be
// noticed up to one interval late.
constexpr auto kPollInterval = std::chrono::milliseconds(100);

// Strips one enclosing pair of brackets, so "[::1]" becomes "::1"; anything not both starting with
// '[' and ending with ']' comes back as it is.
std::string_view without_brackets(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    return host.substr(1, host.size() - 2);
  }
  return host;
}

// The address `text` names, in network order, with its length in bytes (4 or 16); 0 when none.
struct Address {
  unsigned char bytes[16] = {};
  std::size_t length = 0;
};
// Tries IPv4 first, then IPv6; inet_pton needs a NUL-terminated string, hence the copy of the
// view.
Address address_of(std::string_view text) {
  Address address;
  const std::string copy(text);
  if (::inet_pton(AF_INET, copy.c_str(), address.bytes) == 1) {
    address.length = 4;
  } else if (::inet_pton(AF_INET6, copy.c_str(), address.bytes) == 1) {
    address.length = 16;
  }
  return address;
}

// Other address families, or a failed conversion, give an empty string, which run skips.
std::string address_text(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    if (::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text)) return text;
  } else if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    if (::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text))
      return "[" + std::string(text) + "]";
  }
  return {};
}

// One lookup, shared between its thread and whoever waits for it.
struct Lookup {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  LookupResult result;

  // Keeps the resolver's order and drops repeats; a failed getaddrinfo or an empty list ends as
  // NotFound.
  void run(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    LookupResult answer;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0) {
      for (const addrinfo* at = found; at != nullptr; at = at->ai_next) {
        std::string text = address_text(at->ai_addr);
        if (!text.empty() && std::find(answer.addresses.begin(), answer.addresses.end(), text) ==
                                 answer.addresses.end()) {
          answer.addresses.push_back(std::move(text));
        }
      }
      ::freeaddrinfo(found);
    }
    answer.end = answer.addresses.empty() ? LookupEnd::NotFound : LookupEnd::Found;
    {
      // done and result are set together under the lock that look_up's predicate reads done under,
      // so a woken waiter never sees a half-written result.
      std::lock_guard lock(mutex);
      result = std::move(answer);
      done = true;
    }
    finished.notify_all();
  }
};

}  // namespace

bool is_address(std::string_view host) { return address_of(without_brackets(host)).length != 0; }

// The comparison is case-insensitive: "LocalHost" and "a.LOCALHOST" need no lookup, and an empty
// host never does.
bool needs_lookup(std::string_view host) {
  if (host.empty() || is_address(host)) return false;
  const std::string name = ascii_lower(host);
  return name != "localhost" && !name.ends_with(".localhost");
}

std::optional<ProxyAddress> parse_proxy(const std::string& proxy) {
  // Proxy schemes are libcurl's own; an address without one is guessed as libcurl does.
  const auto url = ParsedUrl::parse(proxy, CURLU_NON_SUPPORT_SCHEME | CURLU_GUESS_SCHEME);
  if (!url) return std::nullopt;
  auto part = [&](CURLUPart which, unsigned flags) { return url->part(which, flags); };
  ProxyAddress address;
  // A URL that yields no scheme gives "", which the list below refuses.
  address.scheme = ascii_lower(part(CURLUPART_SCHEME, 0).value_or(""));
  static constexpr std::string_view kSchemes[] = {"http",    "https",  "socks4",
                                                  "socks4a", "socks5", "socks5h"};
  if (std::find(std::begin(kSchemes), std::end(kSchemes), address.scheme) == std::end(kSchemes)) {
    return std::nullopt;
  }
#ifdef CURLU_PUNYCODE
  // Punycode is asked for only where the libcurl headers define the flag, so an internationalised
  // host is returned in ASCII form.
  constexpr unsigned kHostFlags = CURLU_URLDECODE | CURLU_PUNYCODE;
#else
  constexpr unsigned kHostFlags = CURLU_URLDECODE;
#endif
  const auto host = part(CURLUPART_HOST, kHostFlags);
  if (!host || host->empty()) return std::nullopt;
  address.host = std::string(without_brackets(*host));
  if (const auto port = part(CURLUPART_PORT, 0)) {
    address.port = std::atol(port->c_str());
  } else {
    // Any listed scheme other than https, plain http included, defaults to 1080.
    address.port = address.scheme == "https" ? 443 : 1080;
  }
  return address;
}

std::string resolve_entry(const std::string& host, long port,
                          const std::vector<std::string>& addresses) {
  std::string entry = host + ":" + std::to_string(port) + ":";
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    if (i > 0) entry += ",";
    entry += addresses[i];
  }
  return entry;
}

LookupResult look_up(const std::string& host, std::chrono::milliseconds timeout,
                     const std::function<bool()>& keep_going) {
  // Shared so that whichever of the thread and the caller finishes last frees the Lookup.
  auto lookup = std::make_shared<Lookup>();
  try {
    std::thread([lookup, host] { lookup->run(host); }).detach();
  } catch (const std::system_error&) {
    lookup->run(host);  // no thread to be had: in line, unwatched
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(lookup->mutex);
  for (;;) {
    // The predicate form returns true at once when done was already set before waiting, as after
    // an in-line run.
    if (lookup->finished.wait_for(lock, kPollInterval, [&] { return lookup->done; })) {
      return lookup->result;
    }
    // keep_going is asked before the deadline, so a stop wins over a timeout seen in the same
    // round; neither waits for the thread.
    if (!keep_going()) return {LookupEnd::Stopped, {}};
    if (std::chrono::steady_clock::now() >= deadline) return {LookupEnd::TimedOut, {}};
  }
}

}  // namespace halvex::download
