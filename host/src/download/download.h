#pragma once
// download_artifact: fetch one artifact into the blobs folder, resuming a
// partial file, reporting progress, verifying its SHA-256, fetching its cover, and recording it
// in the blob index.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "download/http_fetch.h"
#include "platform/services.h"
#include "records/records.h"
#include "store/store.h"

namespace halvex {

enum class DownloadErrorKind {
  Network,
  FileSystem,
  ChecksumMismatch,
  Cancelled,
  ServerStatus,
  Database
};

// A failed download; what() is the one sentence the page shows.
class DownloadError : public std::runtime_error {
 public:
  DownloadError(DownloadErrorKind kind, const std::string& text)
      : std::runtime_error(text), kind_(kind) {}
  DownloadErrorKind kind() const { return kind_; }

  static DownloadError network(const std::string& description);
  static DownloadError file_system(const std::string& description);
  static DownloadError checksum_mismatch(const std::string& expected, const std::string& got);
  static DownloadError cancelled();
  static DownloadError server_status(long status);

 private:
  DownloadErrorKind kind_;
};

struct DownloadOptions {
  // The library server's development origin; plain http is fetched only from it, on loopback.
  std::string dev_origin = download::compiled_dev_origin();
  long connect_timeout_seconds = 30;
  long stall_timeout_seconds = 60;
  // Least time between two "downloading" events of one download (the first and last always go).
  std::chrono::milliseconds progress_interval{100};
  // A cover larger than this is not kept.
  std::int64_t max_cover_bytes = 8 * 1024 * 1024;
  // A file whose size nobody gave is taken up to this many bytes, and only while the disk keeps
  // `free_space_reserve` bytes free beside it.
  std::int64_t unknown_size_ceiling = std::int64_t{32} * 1024 * 1024 * 1024;
  std::int64_t free_space_reserve = 512 * 1024 * 1024;
  // The bytes the file system of a folder still takes (nothing when unknown); statvfs when unset.
  std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> free_space;
};

// The body of download_artifact; runs on a worker thread. `ticket` is the download's place in
// the store's registry: it first waits for an earlier download of the same key to end, and stops
// at its next step once the ticket is cancelled. Throws DownloadError.
DownloadOutcome download_artifact(const Ticket& ticket, const DownloadRequest& request,
                                  Store& store, EventBus& events,
                                  const DownloadOptions& options = {});

// The same for a download that no page asked for (benchmarks, tests): admits its own ticket.
DownloadOutcome download_artifact(const DownloadRequest& request, Store& store, EventBus& events,
                                  const DownloadOptions& options = {});

// Whether a computed digest matches the expected text: ASCII letter case and surrounding blanks
// are ignored.
bool checksum_matches(const std::string& expected, const std::string& computed);

}  // namespace halvex
