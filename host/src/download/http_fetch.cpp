#include "download/http_fetch.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <variant>
#include <vector>

#include "download/ca_bundle.h"
#include "download/curl_url.h"
#include "download/name_lookup.h"
#include "platform/ascii_text.h"
#include "platform/close_on_exec.h"
#include "platform/library_server.h"

namespace halvex::download {
namespace {

using EasyHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using ListHandle = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

void ensure_curl_initialised() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct UrlParts {
  std::string scheme;
  std::string host;
  std::string lookup_host;  // the name libcurl looks up (an international one in its ASCII form)
  long port = 0;
};

std::optional<UrlParts> parse_url(const std::string& url) {
  const auto parsed = ParsedUrl::parse(url);
  if (!parsed) return std::nullopt;
  auto part = [&](CURLUPart which, unsigned flags) { return parsed->part(which, flags); };
  UrlParts parts;
  auto scheme = part(CURLUPART_SCHEME, 0);
  if (!scheme) return std::nullopt;
  parts.scheme = ascii_lower(*scheme);
  parts.host = ascii_lower(part(CURLUPART_HOST, 0).value_or(""));
#ifdef CURLU_PUNYCODE
  parts.lookup_host = ascii_lower(part(CURLUPART_HOST, CURLU_PUNYCODE).value_or(parts.host));
#else
  parts.lookup_host = parts.host;
#endif
  if (auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT)) parts.port = std::atol(port->c_str());
  return parts;
}

bool is_loopback_name(const std::string& host) {
  return host == "localhost" || host == "127.0.0.1" || host == "[::1]";
}

const char* env_either(const char* lower_name, const char* upper_name) {
  for (const char* name : {lower_name, upper_name}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return nullptr;
}

// Per-hop state shared with libcurl's callbacks.
struct Hop {
  CURL* easy = nullptr;
  const std::string* url = nullptr;
  ResponseSink* sink = nullptr;
  bool classified = false;
  std::optional<std::string> redirect;  // where a redirect sends the request
  bool stopped = false;

  long status() const {
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    return code;
  }

  // Where the answer's Location header points, read against the address asked for. Read from
  // the header itself: libcurl tells its own reading only once the whole body is in.
  std::optional<std::string> location() const {
    curl_header* header = nullptr;
    if (curl_easy_header(easy, "Location", 0, CURLH_HEADER, -1, &header) != CURLHE_OK ||
        header->value == nullptr || *header->value == '\0') {
      return std::nullopt;
    }
    const auto base = ParsedUrl::parse(*url);
    return base ? base->resolve(header->value) : std::nullopt;
  }

  // Decides, once the headers are in, whether this hop is a redirect or the answer; the answer's
  // status reaches the sink before anything is written anywhere.
  bool classify() {
    if (classified) return !stopped;
    classified = true;
    const long code = status();
    if (code >= 300 && code < 400) redirect = location();
    if (redirect) return true;
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (!sink->begin(code, length)) stopped = true;
    return !stopped;
  }

  static size_t on_write(char* data, size_t, size_t size, void* user) {
    auto* hop = static_cast<Hop*>(user);
    if (!hop->classify()) return CURL_WRITEFUNC_ERROR;
    if (hop->redirect) return CURL_WRITEFUNC_ERROR;  // its page is not read: the hop ends here
    if (!hop->sink->body(data, size)) {
      hop->stopped = true;
      return CURL_WRITEFUNC_ERROR;
    }
    return size;
  }

  // The web processes are started while downloads run: one that inherited a connection would keep
  // it open, and the server sending, after the download ended.
  static curl_socket_t open_socket(void*, curlsocktype, curl_sockaddr* address) {
    keep_descriptors_from_children();  // a name's resolver pair, should it still be open
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  }

  static int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* hop = static_cast<Hop*>(user);
    if (hop->sink->keep_going()) return 0;
    hop->stopped = true;
    return 1;
  }
};

// An address and port as text, to tell where a connection goes.
std::string endpoint_text(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    if (::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text)) {
      return std::string(text) + " " + std::to_string(ntohs(v4->sin_port));
    }
  } else if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    if (::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text)) {
      return std::string(text) + " " + std::to_string(ntohs(v6->sin6_port));
    }
  }
  return {};
}

// Made-up addresses (of a block kept for documentation) that stand for the names in a probe.
constexpr const char* kProbeProxyAddress = "192.0.2.2";
constexpr const char* kProbeServerAddress = "192.0.2.1";

// Whether libcurl sends the request for `url` through `proxy`, as libcurl itself decides from
// NO_PROXY. Asked of libcurl: the same request, its names pinned to made-up addresses, is stopped
// at its first connection, or at the lookup libcurl would make of an address written out; either
// tells where it was going. No byte is sent and no name is looked up.
bool goes_through_proxy(const std::string& url, const UrlParts& target, const std::string& proxy,
                        const ProxyAddress& address) {
  struct Probe {
    std::string opened;
    static curl_socket_t open_socket(void* user, curlsocktype, curl_sockaddr* where) {
      static_cast<Probe*>(user)->opened = endpoint_text(&where->addr);
      return CURL_SOCKET_BAD;
    }
    static int refuse_lookup(void*, void*, void*) { return 1; }
  } probe;
  EasyHandle easy(curl_easy_init(), curl_easy_cleanup);
  ListHandle pinned(nullptr, curl_slist_free_all);
  auto pin = [&](const std::string& host, long port, const char* made_up) {
    if (is_address(host)) return true;
    curl_slist* longer =
        curl_slist_append(pinned.get(), resolve_entry(host, port, {made_up}).c_str());
    if (!longer) return false;
    pinned.release();
    pinned.reset(longer);
    return true;
  };
  if (!easy || !pin(address.host, address.port, kProbeProxyAddress) ||
      !pin(target.lookup_host, target.port, kProbeServerAddress)) {
    return true;  // no way to ask: the proxy's name is the one looked up
  }
  CURL* h = easy.get();
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(h, CURLOPT_RESOLVE, pinned.get());
  curl_easy_setopt(h, CURLOPT_RESOLVER_START_FUNCTION, &Probe::refuse_lookup);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &Probe::open_socket);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &probe);
  if (curl_easy_perform(h) == CURLE_COULDNT_RESOLVE_PROXY) return true;
  sockaddr_storage proxy_place{};
  const std::string proxy_host = is_address(address.host) ? address.host : kProbeProxyAddress;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&proxy_place);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&proxy_place);
  if (::inet_pton(AF_INET, proxy_host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<std::uint16_t>(address.port));
  } else if (::inet_pton(AF_INET6, proxy_host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<std::uint16_t>(address.port));
  }
  return probe.opened == endpoint_text(reinterpret_cast<const sockaddr*>(&proxy_place));
}

// What a lookup that did not answer means for the fetch; nothing when it answered.
std::optional<FetchResult> lookup_failure(LookupEnd end, const std::string& host, bool proxy,
                                          std::chrono::milliseconds timeout) {
  switch (end) {
    case LookupEnd::Found:
      return std::nullopt;
    case LookupEnd::NotFound:  // libcurl's own words
      return FetchResult{FetchEnd::NetworkError,
                         std::string("Could not resolve ") + (proxy ? "proxy: " : "host: ") + host};
    case LookupEnd::TimedOut:
      return FetchResult{
          FetchEnd::NetworkError,
          "Resolving timed out after " + std::to_string(timeout.count()) + " milliseconds"};
    case LookupEnd::Stopped:
      return FetchResult{FetchEnd::StoppedBySink, {}};
  }
  return std::nullopt;
}

// Looks up the names libcurl would look up for one request (the proxy's, and the address's own
// unless the proxy connects by name) and hands them to it as CURLOPT_RESOLVE entries, so libcurl
// starts no resolver of its own. Answers the entries, or why the fetch ends.
std::variant<ListHandle, FetchResult> look_up_names(const UrlParts& target,
                                                    const std::string& proxy,
                                                    std::chrono::milliseconds timeout,
                                                    ResponseSink& sink) {
  struct Name {
    std::string host;
    long port;
    bool proxy;
  };
  std::vector<Name> names;
  if (proxy.empty()) {
    names.push_back({target.lookup_host, target.port, false});
  } else if (const auto address = parse_proxy(proxy)) {
    names.push_back({address->host, address->port, true});
    if (address->target_looked_up_locally()) {
      names.push_back({target.lookup_host, target.port, false});
    }
  }
  ListHandle entries(nullptr, curl_slist_free_all);
  for (const Name& name : names) {
    if (!needs_lookup(name.host)) continue;
    const LookupResult found = look_up(name.host, timeout, [&] { return sink.keep_going(); });
    if (auto failure = lookup_failure(found.end, name.host, name.proxy, timeout)) {
      return *failure;
    }
    const std::string entry = resolve_entry(name.host, name.port, found.addresses);
    curl_slist* longer = curl_slist_append(entries.get(), entry.c_str());
    if (!longer) {
      return FetchResult{FetchEnd::NetworkError, curl_easy_strerror(CURLE_OUT_OF_MEMORY)};
    }
    entries.release();
    entries.reset(longer);
  }
  return entries;
}

}  // namespace

AddressPolicy::AddressPolicy(std::string_view dev_origin) {
  auto parts = parse_url(std::string(dev_origin));
  if (parts && parts->scheme == "http" && is_loopback_name(parts->host)) dev_port_ = parts->port;
}

std::optional<std::string> AddressPolicy::refusal(const std::string& url) const {
  auto parts = parse_url(url);
  if (!parts) return std::string("the download address is not a valid URL");
  if (parts->scheme == "https") return std::nullopt;
  if (parts->scheme == "http" && dev_port_ && is_loopback_name(parts->host) &&
      parts->port == *dev_port_) {
    return std::nullopt;
  }
  return "refused the " + parts->scheme + " address: downloads need https";
}

std::string compiled_dev_origin() {
  std::string origin(configured_library_server());
  if (!origin.empty() && origin.back() == '/') origin.pop_back();
  return origin.empty() ? std::string("http://localhost:3000") : origin;
}

std::string proxy_from_environment(std::string_view scheme) {
  const char* proxy = nullptr;
  if (scheme == "https") {
    proxy = env_either("https_proxy", "HTTPS_PROXY");
  } else if (scheme == "http") {
    proxy = env_either("http_proxy", "HTTP_PROXY");
  }
  if (!proxy) proxy = env_either("all_proxy", "ALL_PROXY");
  return proxy ? proxy : "";
}

FetchResult http_get(const std::string& start_url, const FetchSettings& settings,
                     ResponseSink& sink) {
  ensure_curl_initialised();
  EasyHandle easy(curl_easy_init(), curl_easy_cleanup);
  if (!easy) return {FetchEnd::NetworkError, "could not create an HTTP client"};
  CURL* h = easy.get();

  char error_text[CURL_ERROR_SIZE] = {};
  const std::string_view roots = embedded_ca_bundle();
  curl_blob ca_blob{const_cast<char*>(roots.data()), roots.size(), CURL_BLOB_NOCOPY};

  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);  // followed below, each target checked
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  // Only the compiled-in roots: no bundle file or folder from this machine.
  curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &ca_blob);
  curl_easy_setopt(h, CURLOPT_PROXY_CAINFO, nullptr);
  curl_easy_setopt(h, CURLOPT_PROXY_CAPATH, nullptr);
  curl_easy_setopt(h, CURLOPT_PROXY_CAINFO_BLOB, &ca_blob);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, settings.stall_timeout_seconds);
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, static_cast<long>(CURL_MAX_READ_SIZE));
  curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &Hop::open_socket);
  if (!settings.range.empty()) curl_easy_setopt(h, CURLOPT_RANGE, settings.range.c_str());

  Hop hop;
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Hop::on_write);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &hop);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Hop::on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &hop);

  std::string url = start_url;
  for (long redirects = 0;; ++redirects) {
    if (redirects > settings.max_redirects) {
      return {FetchEnd::NetworkError, curl_easy_strerror(CURLE_TOO_MANY_REDIRECTS)};
    }
    if (settings.policy) {
      if (auto refused = settings.policy->refusal(url)) {
        return {FetchEnd::NetworkError, *refused};
      }
    }
    const auto parts = parse_url(url);
    if (!parts) return {FetchEnd::NetworkError, "the download address is not a valid URL"};
    std::string proxy = proxy_from_environment(parts->scheme);
    // libcurl reads NO_PROXY; asked first, so the names looked up below are the ones it needs.
    if (const auto address = parse_proxy(proxy);
        address && !goes_through_proxy(url, *parts, proxy, *address)) {
      proxy.clear();
    }
    // The lookups count against the connection's set-up time, as libcurl's own would (0 means
    // libcurl's default of 300 s).
    const auto connect_timeout = std::chrono::milliseconds(std::chrono::seconds(
        settings.connect_timeout_seconds > 0 ? settings.connect_timeout_seconds : 300));
    const auto lookups_began = std::chrono::steady_clock::now();
    auto names = look_up_names(*parts, proxy, connect_timeout, sink);
    if (auto* failure = std::get_if<FetchResult>(&names)) return *failure;
    const ListHandle resolved = std::move(std::get<ListHandle>(names));
    const auto looking_up = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - lookups_began);
    curl_easy_setopt(
        h, CURLOPT_CONNECTTIMEOUT_MS,
        static_cast<long>(std::max<std::int64_t>((connect_timeout - looking_up).count(), 1)));
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // Set explicitly, even when empty: the proxy is the one whose name was looked up.
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(h, CURLOPT_RESOLVE, resolved.get());

    hop = Hop{};
    hop.easy = h;
    hop.url = &url;
    hop.sink = &sink;
    error_text[0] = '\0';
    const CURLcode code = curl_easy_perform(h);
    if (hop.stopped) return {FetchEnd::StoppedBySink, {}};
    if (!hop.redirect) {
      if (code != CURLE_OK) {
        return {FetchEnd::NetworkError, error_text[0] ? error_text : curl_easy_strerror(code)};
      }
      if (!hop.classify()) return {FetchEnd::StoppedBySink, {}};  // an answer without a body
      if (!hop.redirect) return {FetchEnd::Complete, {}};
    }
    url = *hop.redirect;
  }
}

}  // namespace halvex::download
