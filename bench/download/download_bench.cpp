// Benchmark driver for the artifact download.
//   download_bench serve <file>                           serve <file> with ranges on loopback
//   download_bench download <url> <sha256> <size> <dir>   download_artifact into a Store at <dir>
// The download mode prints the wall time, the progress events sent and the peak memory.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

#include "download/download.h"
#include "download/test_http_server.h"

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

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "serve" && argc == 3) return serve(argv[2]);
  if (mode == "download" && argc == 6) {
    return download(argv[2], argv[3], std::stoll(argv[4]), argv[5]);
  }
  std::cerr << "usage: download_bench serve <file> | download <url> <sha256> <size> <dir>\n";
  return 2;
}
