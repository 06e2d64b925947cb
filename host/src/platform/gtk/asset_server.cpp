#include "platform/gtk/asset_server.h"

#include <fcntl.h>
#include <libsoup/soup.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <stdexcept>

#include "platform/asset_scope.h"
#include "platform/byte_range.h"
#include "platform/mime_types.h"

namespace halvex::gtk {

namespace {

constexpr std::size_t kChunkBytes = 256 * 1024;

std::string random_token() {
  unsigned char bytes[24];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) throw std::runtime_error("no random source for the asset token");
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// One response body being streamed from a file, chunk by chunk, as libsoup writes it.
struct FileStream {
  int fd = -1;
  std::uint64_t offset = 0;
  std::uint64_t remaining = 0;
  ~FileStream() {
    if (fd >= 0) close(fd);
  }
};

void append_next_chunk(SoupServerMessage* msg, FileStream* stream) {
  SoupMessageBody* body = soup_server_message_get_response_body(msg);
  if (stream->remaining == 0) {
    soup_message_body_complete(body);
    return;
  }
  std::size_t want =
      static_cast<std::size_t>(std::min<std::uint64_t>(stream->remaining, kChunkBytes));
  auto* buffer = static_cast<char*>(g_malloc(want));
  ssize_t n = pread(stream->fd, buffer, want, static_cast<off_t>(stream->offset));
  if (n <= 0) {
    // The file shrank under us: end the body short so the client sees a broken transfer.
    g_free(buffer);
    stream->remaining = 0;
    soup_message_body_complete(body);
    return;
  }
  stream->offset += static_cast<std::uint64_t>(n);
  stream->remaining -= static_cast<std::uint64_t>(n);
  soup_message_body_append_take(body, reinterpret_cast<guchar*>(buffer), static_cast<gsize>(n));
}

void respond_status(SoupServerMessage* msg, guint status) {
  soup_server_message_set_status(msg, status, nullptr);
  soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_STATIC, "", 0);
}

}  // namespace

struct AssetServer::State {
  std::filesystem::path scope_root;
  std::string allowed_origin;
  std::string expected_host;
  std::string token;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  SoupServer* server = nullptr;

  void handle(SoupServerMessage* msg);
};

void AssetServer::State::handle(SoupServerMessage* msg) {
  SoupMessageHeaders* request = soup_server_message_get_request_headers(msg);
  SoupMessageHeaders* response = soup_server_message_get_response_headers(msg);
  const char* host = soup_message_headers_get_one(request, "Host");
  if (!host || expected_host != host) return respond_status(msg, SOUP_STATUS_FORBIDDEN);

  const char* origin = soup_message_headers_get_one(request, "Origin");
  if (origin) {
    if (allowed_origin != origin) return respond_status(msg, SOUP_STATUS_FORBIDDEN);
    soup_message_headers_replace(response, "Access-Control-Allow-Origin", origin);
    soup_message_headers_replace(response, "Vary", "Origin");
    soup_message_headers_replace(response, "Access-Control-Expose-Headers",
                                 "Content-Range, Accept-Ranges, Content-Length");
  }

  const std::string_view method = soup_server_message_get_method(msg);
  if (method == "OPTIONS") {
    soup_message_headers_replace(response, "Access-Control-Allow-Methods", "GET, HEAD");
    soup_message_headers_replace(response, "Access-Control-Allow-Headers", "Range");
    soup_message_headers_replace(response, "Access-Control-Max-Age", "600");
    return respond_status(msg, SOUP_STATUS_NO_CONTENT);
  }
  if (method != "GET" && method != "HEAD") {
    soup_message_headers_replace(response, "Allow", "GET, HEAD");
    return respond_status(msg, SOUP_STATUS_METHOD_NOT_ALLOWED);
  }

  // The path as sent, still percent-encoded: "/<token>/<encoded absolute path>".
  const char* raw_path = g_uri_get_path(soup_server_message_get_uri(msg));
  std::string_view path = raw_path ? raw_path : "";
  if (path.size() < token.size() + 2 || path[0] != '/' ||
      !constant_time_equal(path.substr(1, token.size()), token) || path[token.size() + 1] != '/') {
    return respond_status(msg, SOUP_STATUS_NOT_FOUND);
  }
  auto resolved = resolve_asset_path(path.substr(token.size() + 2), scope_root);
  if (resolved.outcome == AssetLookup::kRefused) return respond_status(msg, SOUP_STATUS_FORBIDDEN);
  if (resolved.outcome == AssetLookup::kNotFound) return respond_status(msg, SOUP_STATUS_NOT_FOUND);

  auto stream = std::make_unique<FileStream>();
  stream->fd = open(resolved.file.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (stream->fd < 0 || fstat(stream->fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    return respond_status(msg, SOUP_STATUS_NOT_FOUND);
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  const char* range_header = soup_message_headers_get_one(request, "Range");
  auto range = decide_range(
      range_header ? std::optional<std::string_view>(range_header) : std::nullopt, size);
  soup_message_headers_replace(response, "Accept-Ranges", "bytes");
  soup_message_headers_replace(response, "Cache-Control", "no-store");
  if (range.kind == RangeDecision::kUnsatisfiable) {
    std::string content_range = "bytes */" + std::to_string(size);
    soup_message_headers_replace(response, "Content-Range", content_range.c_str());
    return respond_status(msg, SOUP_STATUS_REQUESTED_RANGE_NOT_SATISFIABLE);
  }
  if (range.kind == RangeDecision::kPartial) {
    std::string content_range = "bytes " + std::to_string(range.first) + "-" +
                                std::to_string(range.first + range.length - 1) + "/" +
                                std::to_string(size);
    soup_message_headers_replace(response, "Content-Range", content_range.c_str());
    soup_server_message_set_status(msg, SOUP_STATUS_PARTIAL_CONTENT, nullptr);
  } else {
    soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
  }
  const std::string type(content_type_for(resolved.file.string()));
  soup_message_headers_replace(response, "Content-Type", type.c_str());
  soup_message_headers_set_content_length(response, static_cast<goffset>(range.length));

  SoupMessageBody* body = soup_server_message_get_response_body(msg);
  soup_message_body_set_accumulate(body, FALSE);
  if (method == "HEAD") {
    soup_message_body_complete(body);
    return;
  }
  stream->offset = range.first;
  stream->remaining = range.length;
  FileStream* raw = stream.get();
  g_object_set_data_full(G_OBJECT(msg), "halvex-file-stream", stream.release(), [](gpointer p) {
    std::unique_ptr<FileStream>(static_cast<FileStream*>(p));
  });
  g_signal_connect(msg, "wrote-chunk", G_CALLBACK(+[](SoupServerMessage* m, gpointer data) {
                     append_next_chunk(m, static_cast<FileStream*>(data));
                   }),
                   raw);
  append_next_chunk(msg, raw);
}

AssetServer::AssetServer(std::filesystem::path scope_root, std::string allowed_origin)
    : state_(std::make_unique<State>()), token_(random_token()) {
  state_->scope_root = std::move(scope_root);
  state_->allowed_origin = std::move(allowed_origin);
  state_->token = token_;
  state_->context = g_main_context_new();
  state_->loop = g_main_loop_new(state_->context, FALSE);

  std::promise<int> port_promise;
  auto port_future = port_promise.get_future();
  thread_ = std::thread([state = state_.get(), &port_promise] {
    g_main_context_push_thread_default(state->context);
    state->server = soup_server_new("server-header", nullptr, nullptr);
    soup_server_add_handler(
        state->server, nullptr,
        +[](SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer data) {
          static_cast<State*>(data)->handle(msg);
        },
        state, nullptr);
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
    GError* error = nullptr;
    int port = -1;
    if (soup_server_listen(state->server, address, static_cast<SoupServerListenOptions>(0),
                           &error)) {
      GSList* uris = soup_server_get_uris(state->server);
      if (uris) port = g_uri_get_port(static_cast<GUri*>(uris->data));
      g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    } else {
      g_error_free(error);
    }
    g_object_unref(address);
    g_object_unref(loopback);
    if (port > 0) state->expected_host = "127.0.0.1:" + std::to_string(port);
    port_promise.set_value(port);
    if (port > 0) g_main_loop_run(state->loop);
    soup_server_disconnect(state->server);
    g_object_unref(state->server);
    g_main_context_pop_thread_default(state->context);
  });
  const int port = port_future.get();
  if (port <= 0) {
    thread_.join();
    g_main_loop_unref(state_->loop);
    g_main_context_unref(state_->context);
    throw std::runtime_error("the asset server could not listen on the loopback address");
  }
  origin_ = "http://127.0.0.1:" + std::to_string(port);
}

AssetServer::~AssetServer() {
  g_main_loop_quit(state_->loop);
  if (thread_.joinable()) thread_.join();
  g_main_loop_unref(state_->loop);
  g_main_context_unref(state_->context);
}

}  // namespace halvex::gtk
