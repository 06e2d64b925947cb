#include "platform/gtk/asset_server.h"

#include <fcntl.h>
#include <libsoup/soup.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <map>
#include <stdexcept>
#include <vector>

#include "platform/asset_scope.h"
#include "platform/byte_range.h"
#include "platform/connection_admission.h"
#include "platform/gtk/glib_handles.h"
#include "platform/mime_types.h"
#include "platform/request_line.h"
#include "platform/sha256.h"

namespace halvex::gtk {

namespace {

constexpr std::size_t kChunkBytes = 256 * 1024;
// A connection from which no whole request has been read this long after its accept is closed:
// the program's own requests arrive whole at once on loopback.
constexpr guint kRequestHeadSeconds = 5;
// Once its request is served, a connection that moves no byte for this long is closed (a client
// that stops reading).
constexpr guint kIdleSeconds = 30;
// No more than this many are open at once.
constexpr std::size_t kMaxConnections = 32;
// How soon a connection whose request line has not fully arrived is looked at again.
constexpr guint kRequestLineRetryMs = 20;

std::string random_token() {
  std::uint8_t bytes[24];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) throw std::runtime_error("no random source for the asset token");
    got += static_cast<std::size_t>(n);
  }
  return hex_lower(bytes);
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// The GDestroyNotify for data handed to GLib from a std::unique_ptr<T>.
template <typename T>
void delete_as(gpointer data) {
  std::unique_ptr<T>(static_cast<T*>(data));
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
  GSocketService* service = nullptr;
  // The open connections, on the server's thread; each leaves when its object is finalized.
  struct Tracked {
    OpenConnection admission;
    GSocketConnection* connection;  // not owned
    // Handed to libsoup with the connection, which gives this very object back with each of its
    // messages: held here, it names no other open connection.
    ObjectPtr<GSocketAddress> remote;
    bool dropped = false;
  };
  std::map<std::uint64_t, Tracked> live;
  std::uint64_t next_id = 1;

  void handle(SoupServerMessage* msg);
  void accept(GSocketConnection* connection);
  void await_request_line(GSocketConnection* connection, std::uint64_t id);
  void hand_to_libsoup(GSocketConnection* connection, std::uint64_t id);
  // Ends a connection whatever holds it: shut down, its reader sees the end and lets it go.
  void drop(std::uint64_t id);
  bool dropped(std::uint64_t id) const {
    auto it = live.find(id);
    return it == live.end() || it->second.dropped;
  }
  // The connection a message was read from; null if it has already left.
  Tracked* connection_of(SoupServerMessage* msg);
};

namespace {

void close_connection(GSocketConnection* connection) {
  g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
}

// A request the server refuses before libsoup reads it: the whole answer, then the end.
void refuse_bad_request(GSocketConnection* connection) {
  static constexpr char kAnswer[] =
      "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n"
      "X-Content-Type-Options: nosniff\r\n\r\n";
  g_socket_send(g_socket_connection_get_socket(connection), kAnswer, sizeof kAnswer - 1, nullptr,
                nullptr);
  close_connection(connection);
}

// A connection waiting for its request line, with our reference to it.
struct Waiting {
  AssetServer::State* state;
  GSocketConnection* connection;
  std::uint64_t id;
  Waiting(AssetServer::State* s, GSocketConnection* c, std::uint64_t i)
      : state(s), connection(G_SOCKET_CONNECTION(g_object_ref(c))), id(i) {}
  ~Waiting() { g_object_unref(connection); }
  Waiting(const Waiting&) = delete;
  Waiting& operator=(const Waiting&) = delete;
};

// A connection of the server's, named by its id, for callbacks that may outlive it.
struct ConnectionRef {
  AssetServer::State* state;
  std::uint64_t id;
};

// Whether the peer has closed its side: a peek shows the bytes before the end, never the end.
bool peer_closed(int fd) {
  pollfd p{fd, POLLRDHUP, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

}  // namespace

void AssetServer::State::hand_to_libsoup(GSocketConnection* connection, std::uint64_t id) {
  auto it = live.find(id);
  if (it == live.end() || it->second.dropped || !it->second.remote) {
    return close_connection(connection);
  }
  ObjectPtr<GSocketAddress> local(g_socket_connection_get_local_address(connection, nullptr));
  GError* raw = nullptr;
  if (!soup_server_accept_iostream(server, G_IO_STREAM(connection), local.get(),
                                   it->second.remote.get(), &raw)) {
    ErrorPtr error(raw);
    close_connection(connection);
  }
}

// Each connection carries one request (every answer says "Connection: close"), so its request
// line is the first line it sends: it is looked at before libsoup takes the connection, since
// libsoup does not tell an absolute-form target from the origin form.
void AssetServer::State::await_request_line(GSocketConnection* connection, std::uint64_t id) {
  GSource* source =
      g_socket_create_source(g_socket_connection_get_socket(connection), G_IO_IN, nullptr);
  g_source_set_callback(
      source, G_SOURCE_FUNC(+[](GSocket* socket, GIOCondition, gpointer data) -> gboolean {
        auto* w = static_cast<Waiting*>(data);
        if (w->state->dropped(w->id)) {
          close_connection(w->connection);
          return G_SOURCE_REMOVE;
        }
        char peeked[kMaxRequestLineBytes];
        const int fd = g_socket_get_fd(socket);
        const ssize_t got = ::recv(fd, peeked, sizeof peeked, MSG_PEEK | MSG_DONTWAIT);
        if (got <= 0) {  // gone
          close_connection(w->connection);
          return G_SOURCE_REMOVE;
        }
        switch (judge_request_line(std::string_view(peeked, static_cast<std::size_t>(got)))) {
          case RequestLineVerdict::kRefused:
            refuse_bad_request(w->connection);
            break;
          case RequestLineVerdict::kOriginForm:
            w->state->hand_to_libsoup(w->connection, w->id);
            break;
          case RequestLineVerdict::kIncomplete: {
            // A line that will never be finished.
            if (peer_closed(fd)) {
              close_connection(w->connection);
              break;
            }
            // Looked at again shortly: the socket stays readable, so waiting on it would spin.
            GSource* later = g_timeout_source_new(kRequestLineRetryMs);
            g_source_set_callback(
                later,
                +[](gpointer d) -> gboolean {
                  auto* again = static_cast<Waiting*>(d);
                  again->state->await_request_line(again->connection, again->id);
                  return G_SOURCE_REMOVE;
                },
                std::make_unique<Waiting>(w->state, w->connection, w->id).release(),
                delete_as<Waiting>);
            g_source_attach(later, w->state->context);
            g_source_unref(later);
            break;
          }
        }
        return G_SOURCE_REMOVE;
      }),
      std::make_unique<Waiting>(this, connection, id).release(), delete_as<Waiting>);
  g_source_attach(source, context);
  g_source_unref(source);
}

void AssetServer::State::drop(std::uint64_t id) {
  auto it = live.find(id);
  if (it == live.end() || it->second.dropped) return;
  it->second.dropped = true;
  g_socket_shutdown(g_socket_connection_get_socket(it->second.connection), TRUE, TRUE, nullptr);
}

void AssetServer::State::accept(GSocketConnection* connection) {
  std::vector<OpenConnection> current;
  current.reserve(live.size());
  for (const auto& [id, tracked] : live) {
    if (!tracked.dropped) current.push_back(tracked.admission);
  }
  const Admission admission = admit_connection(current, kMaxConnections);
  if (!admission.admit) return close_connection(connection);
  if (admission.evict) drop(*admission.evict);

  const std::uint64_t id = next_id++;
  live.emplace(id, Tracked{{id, g_get_monotonic_time()},
                           connection,
                           ObjectPtr<GSocketAddress>(
                               g_socket_connection_get_remote_address(connection, nullptr))});
  // The record goes with the connection object, and takes its entry along.
  g_object_set_data_full(
      G_OBJECT(connection), "halvex-connection",
      std::make_unique<ConnectionRef>(ConnectionRef{this, id}).release(), +[](gpointer data) {
        std::unique_ptr<ConnectionRef> ref(static_cast<ConnectionRef*>(data));
        ref->state->live.erase(ref->id);
      });
  g_socket_set_timeout(g_socket_connection_get_socket(connection), kIdleSeconds);

  // Milliseconds: a timeout in seconds may fire up to a quarter of a second early.
  GSource* deadline = g_timeout_source_new(kRequestHeadSeconds * 1000);
  g_source_set_callback(
      deadline,
      +[](gpointer data) -> gboolean {
        auto* ref = static_cast<ConnectionRef*>(data);
        auto it = ref->state->live.find(ref->id);
        if (it != ref->state->live.end() &&
            request_head_overdue(it->second.admission, g_get_monotonic_time(),
                                 gint64{kRequestHeadSeconds} * G_USEC_PER_SEC)) {
          ref->state->drop(ref->id);
        }
        return G_SOURCE_REMOVE;
      },
      std::make_unique<ConnectionRef>(ConnectionRef{this, id}).release(), delete_as<ConnectionRef>);
  g_source_attach(deadline, context);
  g_source_unref(deadline);

  await_request_line(connection, id);
}

// By the address object, never by its value: another local address can share a request's port.
AssetServer::State::Tracked* AssetServer::State::connection_of(SoupServerMessage* msg) {
  GSocketAddress* remote = soup_server_message_get_remote_address(msg);
  for (auto& [id, tracked] : live) {
    if (remote && tracked.remote.get() == remote && !tracked.dropped) return &tracked;
  }
  return nullptr;
}

void AssetServer::State::handle(SoupServerMessage* msg) {
  // libsoup calls here once the whole request is read.
  Tracked* from = connection_of(msg);
  if (from) from->admission.request_read = true;
  SoupMessageHeaders* request = soup_server_message_get_request_headers(msg);
  SoupMessageHeaders* response = soup_server_message_get_response_headers(msg);
  soup_message_headers_replace(response, "X-Content-Type-Options", "nosniff");
  soup_message_headers_replace(response, "Connection", "close");
  int hosts = 0;
  soup_message_headers_foreach(
      request,
      +[](const char* name, const char*, gpointer count) {
        if (g_ascii_strcasecmp(name, "Host") == 0) ++*static_cast<int*>(count);
      },
      &hosts);
  if (hosts > 1) return respond_status(msg, SOUP_STATUS_BAD_REQUEST);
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
  // Its request shows the run's token: the connection keeps its place from now on.
  if (from) from->admission.presented = true;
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
  // Stored artifacts end in ".bin": their type is read from their first bytes, since the answer
  // says "nosniff" and the media player would refuse an unnamed type.
  std::string type(content_type_for(resolved.file.string()));
  if (type == "application/octet-stream") {
    char head[kSniffBytes];
    const ssize_t n = pread(stream->fd, head, sizeof head, 0);
    if (n > 0) type = sniff_media_type(std::string_view(head, static_cast<std::size_t>(n)));
  }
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
  g_object_set_data_full(G_OBJECT(msg), "halvex-file-stream", stream.release(),
                         delete_as<FileStream>);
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
    // Connections are accepted here, not by libsoup, to bound and count them.
    state->service = g_socket_service_new();
    // Room in the kernel's queue for a burst of connections (a page loading many covers), so each
    // reaches the cap check here instead of waiting on the client's retries.
    g_socket_listener_set_backlog(G_SOCKET_LISTENER(state->service), 128);
    g_signal_connect(state->service, "incoming",
                     G_CALLBACK(+[](GSocketService*, GSocketConnection* connection, GObject*,
                                    gpointer data) -> gboolean {
                       static_cast<State*>(data)->accept(connection);
                       return TRUE;
                     }),
                     state);
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
    GSocketAddress* bound = nullptr;
    int port = -1;
    if (g_socket_listener_add_address(G_SOCKET_LISTENER(state->service), address,
                                      G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr, &bound,
                                      nullptr)) {
      port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
      g_object_unref(bound);
      g_socket_service_start(state->service);
    }
    g_object_unref(address);
    g_object_unref(loopback);
    if (port > 0) state->expected_host = "127.0.0.1:" + std::to_string(port);
    port_promise.set_value(port);
    if (port > 0) g_main_loop_run(state->loop);
    g_socket_service_stop(state->service);
    g_socket_listener_close(G_SOCKET_LISTENER(state->service));
    g_object_unref(state->service);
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
