#pragma once
// download_artifact and cancel_download: fetch one artifact into the blobs folder, resuming a
// partial file, reporting progress, verifying its SHA-256, fetching its cover, and recording it
// in the blob index.

#include <chrono>
#include <cstdint>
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
};

// Forgets a cancellation left from an earlier download of `key`. The dispatcher calls this on the
// main thread when download_artifact arrives, before the download's task starts, so that a
// cancel_download sent right after the command is kept.
void begin_download(Store& store, const std::string& key);

// The body of download_artifact; runs on a worker thread. Throws DownloadError.
DownloadOutcome download_artifact(const DownloadRequest& request, Store& store, EventBus& events,
                                  const DownloadOptions& options = {});

// The body of cancel_download: the running download of `key` stops at its next step.
void cancel_download(Store& store, const std::string& key);

// Lower-case hexadecimal SHA-256 of a file, read in steps of 256 KiB. Throws DownloadError
// (FileSystem).
std::string sha256_file_hex(const std::filesystem::path& file);

// Whether a computed digest matches the expected text: ASCII letter case and surrounding blanks
// are ignored.
bool checksum_matches(const std::string& expected, const std::string& computed);

}  // namespace halvex
