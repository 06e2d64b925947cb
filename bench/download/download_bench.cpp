// Benchmark driver for the artifact download.
//   download_bench serve <file>                           serve <file> with ranges on loopback
//   download_bench download <url> <sha256> <size> <dir>   download_artifact into a Store at <dir>
//   download_bench mirror <items> <dir>                   the mirror of many small items
// The download mode prints the wall time, the progress events sent and the peak memory.
// The mirror mode stores <items> copies, decks (one file) and images (a picture and its cover)
// alternately, three at a time as the page asks for them, into one blobs folder; it prints, for
// each kind and each tenth of its files, the files a minute and the process's CPU milliseconds a
// file (the loopback server's included; for one kind, the CPU of its tenth shared by its files),
// and last tenth ÷ first tenth of both.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iomanip>
#include <iostream>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "download/download.h"
#include "download/test_http_server.h"
#include "platform/sha256.h"

namespace {

class CountingEvents : public halvex::EventBus {
 public:
  void emit(std::string_view, const halvex::Json&) override { ++count; }
  std::atomic<long> count{0};
};

int serve(const char* file) {
  const int fd = ::open(file, O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0) {
    std::perror(file);
    return 1;
  }
  const std::int64_t size = info.st_size;
  halvex::testing::TestHttpServer server([&](const halvex::testing::HttpRequest& request) {
    halvex::testing::HttpResponse response;
    response.file_fd = fd;
    const std::int64_t start = halvex::testing::range_start(request.range).value_or(0);
    if (start > 0) response.status = 206;
    response.file_offset = start;
    response.file_length = size - start;
    return response;
  });
  std::cout << server.port() << std::endl;
  std::string line;
  std::getline(std::cin, line);  // runs until its input closes
  return 0;
}

int download(const std::string& url, const std::string& checksum, long long size,
             const std::string& dir) {
  auto store = halvex::Store::open(dir);
  CountingEvents events;
  halvex::DownloadRequest request{"bench:1",  "bench",  "1",
                                  "artifact", url,      std::nullopt,
                                  size,       checksum, "application/octet-stream",
                                  "bench.bin"};
  halvex::DownloadOptions options;
  options.dev_origin = url.substr(0, url.find('/', 7));
  const auto begin = std::chrono::steady_clock::now();
  try {
    halvex::download_artifact(request, *store, events, options);
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  std::cout << "seconds=" << seconds << " events=" << events.count.load()
            << " peak_kib=" << usage.ru_maxrss << "\n";
  return 0;
}

double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Stored {
  double wall;
  double cpu;
};

// Files a minute and CPU milliseconds a file for each tenth of `done`, in order of completion.
void report_tenths(const char* kind, const std::vector<Stored>& done, const Stored& start) {
  constexpr int kTenths = 10;
  const std::size_t size = done.size() / kTenths;
  if (size == 0) return;
  std::vector<double> paces, cpu_ms;
  Stored from = start;
  for (int k = 0; k < kTenths; ++k) {
    const Stored& to = done[(k + 1) * size - 1];
    const auto count = static_cast<double>(size);
    paces.push_back(count / std::max(to.wall - from.wall, 1e-9) * 60);
    cpu_ms.push_back((to.cpu - from.cpu) * 1000 / count);
    from = to;
  }
  const auto line = [](const char* what, const std::vector<double>& values, double ratio) {
    std::cout << "  " << what << ":";
    for (const double v : values) std::cout << " " << std::fixed << std::setprecision(1) << v;
    std::cout << "  (last / first " << std::setprecision(2) << ratio << ")\n";
  };
  std::cout << kind << " (" << size << " files a tenth)\n";
  line("files a minute", paces, paces.back() / paces.front());
  line("CPU ms a file ", cpu_ms, cpu_ms.back() / cpu_ms.front());
}

// A loopback server for many short requests: a few threads take connections in turn and answer
// each whole, then close it (the test server keeps a thread per connection until it stops).
class LoopbackFiles {
 public:
  explicit LoopbackFiles(std::function<const std::string&(const std::string& target)> body)
      : body_(std::move(body)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 128) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("the loopback server cannot listen");
    }
    port_ = ntohs(address.sin_port);
    for (int i = 0; i < 4; ++i) std::thread([this] { serve(); }).detach();
  }
  int port() const { return port_; }

 private:
  void serve() {
    for (;;) {
      const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::string head;
      char chunk[4096];
      while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0) break;
        head.append(chunk, static_cast<std::size_t>(got));
      }
      const auto first = head.find(' ');
      const auto second = head.find(' ', first + 1);
      if (first != std::string::npos && second != std::string::npos) {
        const std::string& body = body_(head.substr(first + 1, second - first - 1));
        const std::string answer =
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n\r\n" + body;
        std::size_t at = 0;
        while (at < answer.size()) {
          const ssize_t sent = ::send(fd, answer.data() + at, answer.size() - at, MSG_NOSIGNAL);
          if (sent <= 0) break;
          at += static_cast<std::size_t>(sent);
        }
      }
      ::close(fd);
    }
  }

  std::function<const std::string&(const std::string&)> body_;
  int fd_ = -1;
  int port_ = 0;
};

int mirror(int items, const std::string& dir) {
  std::mt19937_64 random(1);
  const auto bytes = [&](std::size_t size) {
    std::string out(size, '\0');
    for (char& c : out) c = static_cast<char>(random());
    return out;
  };
  // A deck is as large as a picture and its cover together, so every item is the same work.
  const std::string picture = bytes(192 * 1024);
  const std::string cover = bytes(24 * 1024);
  const std::string deck = bytes(picture.size() + cover.size());
  LoopbackFiles server([&](const std::string& target) -> const std::string& {
    return target == "/deck" ? deck : target == "/picture" ? picture : cover;
  });
  const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
  const std::string deck_sum = halvex::hex_sha256(deck);
  const std::string picture_sum = halvex::hex_sha256(picture);

  auto store = halvex::Store::open(dir);
  CountingEvents events;
  halvex::DownloadOptions options;
  options.dev_origin = origin;
  std::atomic<int> next{0};
  std::mutex mutex;
  std::vector<Stored> decks, images;
  std::atomic<int> failures{0};
  const auto clock_start = std::chrono::steady_clock::now();
  const auto wall = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - clock_start).count();
  };
  const Stored start{wall(), cpu_seconds()};
  const auto worker = [&] {
    for (int n = next++; n < items; n = next++) {
      const bool is_deck = n % 2 == 0;
      char id[32];
      std::snprintf(id, sizeof id, "bench_%s_%05d", is_deck ? "deck" : "image", n);
      const std::string item = id;
      halvex::DownloadRequest request{
          item + ":" + item + "_v1",
          item,
          item + "_v1",
          item + "_source",
          origin + (is_deck ? "/deck" : "/picture"),
          is_deck ? std::nullopt : std::optional<std::string>(origin + "/cover"),
          static_cast<std::int64_t>(is_deck ? deck.size() : picture.size()),
          is_deck ? deck_sum : picture_sum,
          is_deck ? "application/pdf" : "image/png",
          is_deck ? "deck.pdf" : "picture.png"};
      try {
        halvex::download_artifact(request, *store, events, options);
      } catch (const std::exception& error) {
        if (failures++ == 0) std::cerr << error.what() << "\n";
        continue;
      }
      const Stored stored{wall(), cpu_seconds()};
      std::lock_guard lock(mutex);
      (is_deck ? decks : images).push_back(stored);
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) threads.emplace_back(worker);
  for (std::thread& thread : threads) thread.join();
  std::cout << "items " << items << ", stored " << decks.size() + images.size() << " in "
            << std::fixed << std::setprecision(1) << wall() - start.wall << " s, failures "
            << failures.load() << "\n";
  std::vector<Stored> all(decks);
  all.insert(all.end(), images.begin(), images.end());
  std::sort(all.begin(), all.end(),
            [](const Stored& a, const Stored& b) { return a.wall < b.wall; });
  report_tenths("all", all, start);
  report_tenths("decks", decks, start);
  report_tenths("images", images, start);
  return failures.load() == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "serve" && argc == 3) return serve(argv[2]);
  if (mode == "download" && argc == 6) {
    return download(argv[2], argv[3], std::stoll(argv[4]), argv[5]);
  }
  if (mode == "mirror" && argc == 4) return mirror(std::stoi(argv[2]), argv[3]);
  std::cerr << "usage: download_bench serve <file> | download <url> <sha256> <size> <dir> | "
               "mirror <items> <dir>\n";
  return 2;
}
