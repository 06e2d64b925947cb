#pragma once
// One HTTP GET over libcurl with the host's network rules: which addresses may be fetched (every
// redirect hop included), proxies only from the environment, the compiled-in TLS roots, and
// bounded connection set-up and stalls. The response is streamed to a sink.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace halvex::download {

// https anywhere; plain http only for the development server's origin on this machine.
class AddressPolicy {
 public:
  // `dev_origin` is the configured library-server origin; it admits plain http only when it is
  // itself http on localhost, 127.0.0.1 or [::1], and then on its port under any of those names.
  explicit AddressPolicy(std::string_view dev_origin);

  // Why `url` may not be fetched, or nothing when it may.
  std::optional<std::string> refusal(const std::string& url) const;

 private:
  std::optional<long> dev_port_;
};

// The development server's origin compiled into the host (empty configuration means
// http://localhost:3000).
std::string compiled_dev_origin();

// The proxy for one request, from HTTP_PROXY / HTTPS_PROXY / ALL_PROXY in lower or upper case
// (lower case wins when both are set); empty means a direct connection. NO_PROXY is libcurl's to
// read.
std::string proxy_from_environment(std::string_view scheme);

struct FetchSettings {
  const AddressPolicy* policy = nullptr;
  long connect_timeout_seconds = 30;
  long stall_timeout_seconds = 60;  // no byte for this long ends the transfer
  long max_redirects = 10;
  std::string range;  // the value of a Range header, or empty
};

// Receives the final (non-redirect) response. Any member returning false stops the transfer;
// the sink keeps its own reason.
class ResponseSink {
 public:
  virtual ~ResponseSink() = default;
  // Called once, before any body byte; `content_length` is -1 when the response gives none.
  virtual bool begin(long status, std::int64_t content_length) = 0;
  virtual bool body(const char* data, std::size_t size) = 0;
  // Polled while the transfer runs, also while it is stalled.
  virtual bool keep_going() = 0;
};

enum class FetchEnd { Complete, StoppedBySink, NetworkError };

struct FetchResult {
  FetchEnd end = FetchEnd::Complete;
  std::string error;  // the client's description when end == NetworkError
};

FetchResult http_get(const std::string& url, const FetchSettings& settings, ResponseSink& sink);

}  // namespace halvex::download
