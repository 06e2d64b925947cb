/*
 * Each accepted connection gets its own worker thread, which reads one request head, records it,
 * asks the handler for an HttpResponse and writes it in one of three ways: repeated, chunked, or
 * plain with optional truncation or stall. stopping_ is the flag the accept, read and stall loops
 * check, at most 20 ms apart. stop() joins the acceptor first so no new worker can appear, then
 * shuts down the open sockets and joins the workers. requests() returns a copy taken under the
 * mutex, so a test can inspect what arrived while serving goes on.
 */
#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests and benchmarks of the download: each request is
// answered by a handler, which can also make the answer misbehave (drop the connection, stall,
// leave out the length). Not part of the program.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace halvex::testing {

// Only the method, target and Range header are kept; every other header is read and dropped.
struct HttpRequest {
  std::string method;
  std::string target;
  std::optional<std::string> range;  // the Range header's value
};

// When repeat_up_to is set it decides the answer, else chunked does, and both use only body;
// otherwise file_fd takes the place of body, and drop_after and stall_after each cap the bytes
// sent, the smaller cap winning.
struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int file_fd = -1;  // when set, the body is file_length bytes of this file from file_offset
  std::int64_t file_offset = 0;
  std::int64_t file_length = 0;
  bool send_length = true;        // without it the body ends when the connection closes
  bool chunked = false;           // the body as one chunk of a chunked answer, then its end
  std::int64_t drop_after = -1;   // close the connection after this many body bytes
  std::int64_t stall_after = -1;  // send this many body bytes, then nothing until the server stops
  // Send the body again and again (as chunks of a chunked answer, or bare without send_length)
  // until this many bytes went out or the client left; then close without ending the body.
  std::int64_t repeat_up_to = -1;

  static HttpResponse status_only(int status) {
    HttpResponse response;
    response.status = status;
    return response;
  }
  static HttpResponse redirect(int status, std::string location) {
    HttpResponse response = status_only(status);
    response.headers.emplace_back("Location", std::move(location));
    return response;
  }
};

// Accepts only an open range "bytes=N-": "bytes=100-" gives 100, while "bytes=0-99" or no header
// give nothing; a non-numeric N makes std::stoll throw.
inline std::optional<std::int64_t> range_start(const std::optional<std::string>& range) {
  if (!range || range->rfind("bytes=", 0) != 0 || range->back() != '-') return std::nullopt;
  return std::stoll(range->substr(6, range->size() - 7));
}

// 200 with the whole content, 206 from the range's start, or 416 when it starts at the end.
inline HttpResponse range_response(const std::string& content, const HttpRequest& request) {
  HttpResponse response;
  const auto size = static_cast<std::int64_t>(content.size());
  if (auto start = range_start(request.range)) {
    if (*start >= size) {
      response.status = 416;
      response.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
      return response;
    }
    response.status = 206;
    response.headers.emplace_back("Content-Range", "bytes " + std::to_string(*start) + "-" +
                                                       std::to_string(size - 1) + "/" +
                                                       std::to_string(size));
    response.body = content.substr(static_cast<std::size_t>(*start));
    return response;
  }
  response.body = content;
  return response;
}

class TestHttpServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;

  // Binding port 0 on loopback lets the kernel pick a free port, read back with getsockname.
  // SIGPIPE is ignored process-wide because sendfile has no MSG_NOSIGNAL, so a client that hangs
  // up makes a send fail instead of ending the process.
  explicit TestHttpServer(Handler handler) : handler_(std::move(handler)) {
    ::signal(SIGPIPE, SIG_IGN);
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) throw std::runtime_error("socket failed");
    const int yes = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd_, 64) != 0) {
      ::close(listen_fd_);
      throw std::runtime_error("bind or listen failed");
    }
    socklen_t length = sizeof address;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  ~TestHttpServer() { stop(); }
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  // The exchange makes a second call, such as the destructor after an explicit stop, return at
  // once. Joining the acceptor first means workers_ can no longer grow; shutting down each open
  // socket ends a worker's pending send or read, and the listening socket is closed only after
  // every thread is done.
  void stop() {
    if (stopping_.exchange(true)) return;
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::thread> workers;
    {
      std::lock_guard lock(mutex_);
      for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
      workers.swap(workers_);
    }
    for (auto& worker : workers) worker.join();
    ::close(listen_fd_);
  }

  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string url(const std::string& path) const { return origin() + path; }

  std::vector<HttpRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  // The new socket enters open_fds_ under the same lock as its worker enters workers_, so stop()
  // sees both or neither.
  void accept_loop() {
    while (!stopping_) {
      pollfd waiting{listen_fd_, POLLIN, 0};
      if (::poll(&waiting, 1, 20) <= 0) continue;
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard lock(mutex_);
      open_fds_.push_back(fd);
      workers_.emplace_back([this, fd] { serve(fd); });
    }
  }

  // Returns false on stop or a poll error; the 20 ms slices let a stop be noticed even when the
  // client never sends.
  bool wait_readable(int fd) {
    while (!stopping_) {
      pollfd waiting{fd, POLLIN, 0};
      const int ready = ::poll(&waiting, 1, 20);
      if (ready > 0) return true;
      if (ready < 0) return false;
    }
    return false;
  }

  // Loops over partial sends; a send of 0 bytes or an error counts as failure.
  static bool send_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
      if (sent <= 0) return false;
      data += sent;
      size -= static_cast<std::size_t>(sent);
    }
    return true;
  }

  // sendfile advances position itself; each call asks for at most 1 << 30 bytes.
  static bool send_file(int fd, int file_fd, std::int64_t offset, std::int64_t length) {
    off_t position = offset;
    while (length > 0) {
      const ssize_t sent =
          ::sendfile(fd, file_fd, &position,
                     static_cast<std::size_t>(std::min<std::int64_t>(length, 1 << 30)));
      if (sent <= 0) return false;
      length -= sent;
    }
    return true;
  }

  // Header names are lower-cased and leading spaces are trimmed from values, so "RANGE:  bytes=5-"
  // gives range "bytes=5-"; when Range appears more than once, the last one is kept.
  static std::optional<HttpRequest> parse(const std::string& head) {
    HttpRequest request;
    const auto line_end = head.find("\r\n");
    const std::string line = head.substr(0, line_end);
    const auto first = line.find(' ');
    const auto second = line.find(' ', first + 1);
    if (first == std::string::npos || second == std::string::npos) return std::nullopt;
    request.method = line.substr(0, first);
    request.target = line.substr(first + 1, second - first - 1);
    std::size_t at = line_end + 2;
    while (at < head.size()) {
      const auto end = head.find("\r\n", at);
      const std::string header = head.substr(at, end - at);
      at = end == std::string::npos ? head.size() : end + 2;
      const auto colon = header.find(':');
      if (colon == std::string::npos) continue;
      std::string name = header.substr(0, colon);
      std::transform(name.begin(), name.end(), name.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      std::string value = header.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      if (name == "range") request.range = value;
    }
    return request;
  }

  // Reads until the blank line; bytes after it, such as a request body, are ignored. Every status
  // line carries the reason "Status", whatever the code.
  void serve(int fd) {
    std::string head;
    char chunk[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      if (!wait_readable(fd)) return finish(fd);
      const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
      if (got <= 0) return finish(fd);
      head.append(chunk, static_cast<std::size_t>(got));
    }
    // The +2 keeps the last header's CRLF, so parse sees every header line ended the same way.
    auto request = parse(head.substr(0, head.find("\r\n\r\n") + 2));
    if (!request) return finish(fd);
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(*request);
    }
    const HttpResponse response = handler_(*request);
    const bool from_file = response.file_fd >= 0;
    const std::int64_t length =
        from_file ? response.file_length : static_cast<std::int64_t>(response.body.size());

    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " Status\r\n";
    for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
    // Repeated and chunked answers do their own framing and skip Content-Length, the file,
    // drop_after and stall_after.
    if (response.repeat_up_to >= 0) return send_repeated(fd, out, response);
    if (response.chunked) return send_chunked(fd, out, response.body);
    if (response.send_length) out += "Content-Length: " + std::to_string(length) + "\r\n";
    out += "Connection: close\r\n\r\n";
    if (!send_all(fd, out.data(), out.size())) return finish(fd);

    // Example: a 1000-byte body with stall_after 500 announces 1000 bytes, sends 500, then holds
    // the connection open; with drop_after 300 instead, it sends 300 and closes, leaving the
    // client short.
    std::int64_t to_send = length;
    if (response.drop_after >= 0) to_send = std::min(to_send, response.drop_after);
    if (response.stall_after >= 0) to_send = std::min(to_send, response.stall_after);
    const bool sent = from_file
                          ? send_file(fd, response.file_fd, response.file_offset, to_send)
                          : send_all(fd, response.body.data(), static_cast<std::size_t>(to_send));
    // The worker sleeps in 10 ms steps until stop(), so the client sees an open connection with no
    // further bytes.
    if (sent && response.stall_after >= 0) {
      while (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    finish(fd);
  }

  // Here send_length selects chunked framing: with it each copy of body is one chunk, without it
  // copies go out bare. Copies are counted by body size, so repeat_up_to 10 with a 4-byte body
  // sends 3 copies (12 bytes), and the chunked body never gets its closing zero chunk.
  void send_repeated(int fd, std::string head, const HttpResponse& response) {
    const bool chunked = response.send_length;
    if (chunked) head += "Transfer-Encoding: chunked\r\n";
    head += "Connection: close\r\n\r\n";
    std::string piece = response.body;
    if (chunked) {
      char size[32];
      std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
      piece = size + piece + "\r\n";
    }
    bool sent = send_all(fd, head.data(), head.size());
    for (std::int64_t total = 0; sent && !stopping_ && total < response.repeat_up_to;
         total += static_cast<std::int64_t>(response.body.size())) {
      sent = send_all(fd, piece.data(), piece.size());
    }
    finish(fd);
  }

  // An empty body skips the data chunk and sends only the closing "0" chunk.
  void send_chunked(int fd, std::string head, const std::string& body) {
    head += "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", body.size());
    if (!body.empty()) head += size + body + "\r\n";
    head += "0\r\n\r\n";
    send_all(fd, head.data(), head.size());
    finish(fd);
  }

  // The fd leaves open_fds_ under the lock before it is closed, so stop() never shuts down a
  // descriptor number the system may already have handed out again.
  void finish(int fd) {
    std::lock_guard lock(mutex_);
    open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
  }

  Handler handler_;
  int listen_fd_ = -1;
  int port_ = 0;
  // Read by the acceptor and every worker without the mutex, hence atomic.
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  // Guards open_fds_, workers_ and requests_; mutable so that the const requests() can lock it.
  mutable std::mutex mutex_;
  std::vector<int> open_fds_;
  std::vector<std::thread> workers_;
  std::vector<HttpRequest> requests_;
};

}  // namespace halvex::testing
