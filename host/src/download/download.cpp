#include "download/download.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "store/blob_files.h"

namespace halvex {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kHashReadBytes = 256 * 1024;
constexpr int kAttempts = 2;

std::string os_error_text(int error) { return std::system_category().message(error); }

// An owned file descriptor.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes and reports the error of close itself, which can be the first sign of a failed write.
  int close_checked() {
    const int fd = fd_;
    fd_ = -1;
    return fd >= 0 && ::close(fd) != 0 ? errno : 0;
  }

 private:
  int fd_ = -1;
};

// Writes all of data, retrying short writes. Returns 0 or errno.
int write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

// Sends "download-progress" events for one download; "downloading" at a bounded rate.
class ProgressReporter {
 public:
  ProgressReporter(EventBus& events, std::string key, std::chrono::milliseconds interval)
      : events_(events), key_(std::move(key)), interval_(interval) {}

  void emit(DownloadPhase phase, std::uint64_t done, std::uint64_t total) {
    try {
      events_.emit(kDownloadProgressEvent, Json(DownloadProgressEvent{key_, phase, done, total}));
    } catch (...) {
      // A window that cannot take the event changes nothing about the download.
    }
  }

  // `first` and `last` of an attempt are always sent; others at most once per interval.
  void downloading(std::uint64_t done, std::uint64_t total, bool first, bool last) {
    if (last && done == sent_done_ && total == sent_total_ && !first) return;
    const auto now = Clock::now();
    if (!first && !last && now - last_sent_ < interval_) return;
    last_sent_ = now;
    sent_done_ = done;
    sent_total_ = total;
    emit(DownloadPhase::Downloading, done, total);
  }

 private:
  EventBus& events_;
  std::string key_;
  std::chrono::milliseconds interval_;
  Clock::time_point last_sent_{};
  std::uint64_t sent_done_ = 0;
  std::uint64_t sent_total_ = 0;
};

std::uint64_t unsigned_size(std::int64_t size) {
  return static_cast<std::uint64_t>(std::max<std::int64_t>(size, 0));
}

// Receives the artifact's body of one attempt into the partial file. The file is opened only once
// the answer's status is known, so a refused or redirected answer never touches it.
class PartWriter final : public download::ResponseSink {
 public:
  PartWriter(Store& store, const std::string& key, const fs::path& part, std::int64_t offset,
             std::int64_t total, ProgressReporter& progress)
      : store_(store),
        key_(key),
        part_(part),
        offset_(offset),
        total_(total),
        progress_(progress) {}

  bool begin(long status, std::int64_t content_length) override {
    if (status < 200 || status > 299) return fail(DownloadError::server_status(status));
    // A server that ignores the range sends the whole file again.
    start_ = status == 206 ? offset_ : 0;
    expected_ = content_length >= 0 ? content_length + start_ : total_;
    const int flags = O_WRONLY | O_CLOEXEC | (start_ > 0 ? O_APPEND : (O_CREAT | O_TRUNC));
    fd_.reset(::open(part_.c_str(), flags, 0644));
    if (!fd_.valid()) return fail(DownloadError::file_system(os_error_text(errno)));
    done_ = start_;
    return true;
  }

  bool body(const char* data, std::size_t size) override {
    if (store_.is_cancelled(key_)) return fail(DownloadError::cancelled());
    // Straight to the file, unbuffered: what arrived survives a program killed mid-transfer, and
    // the next run resumes from it.
    if (const int error = write_all(fd_.get(), data, size)) {
      return fail(DownloadError::file_system(os_error_text(error)));
    }
    done_ += static_cast<std::int64_t>(size);
    progress_.downloading(unsigned_size(done_), unsigned_size(std::max(expected_, done_)),
                          !sent_any_, false);
    sent_any_ = true;
    return true;
  }

  bool keep_going() override {
    return !store_.is_cancelled(key_) || fail(DownloadError::cancelled());
  }

  // After the whole body: the last progress, then everything on the disk.
  void finish() {
    if (sent_any_) {
      progress_.downloading(unsigned_size(done_), unsigned_size(std::max(expected_, done_)), false,
                            true);
    }
    if (::fsync(fd_.get()) != 0) throw DownloadError::file_system(os_error_text(errno));
    if (const int error = fd_.close_checked()) {
      throw DownloadError::file_system(os_error_text(error));
    }
  }

  DownloadError failure() const {
    return failure_ ? *failure_ : DownloadError::network("the transfer stopped");
  }

 private:
  bool fail(DownloadError error) {
    failure_ = std::move(error);
    return false;
  }

  Store& store_;
  const std::string& key_;
  const fs::path& part_;
  std::int64_t offset_;
  std::int64_t total_;
  ProgressReporter& progress_;
  FileDescriptor fd_;
  std::int64_t start_ = 0;
  std::int64_t expected_ = 0;
  std::int64_t done_ = 0;
  bool sent_any_ = false;
  std::optional<DownloadError> failure_;
};

// Collects a cover image in memory, up to a limit.
class CoverSink final : public download::ResponseSink {
 public:
  CoverSink(Store& store, const std::string& key, std::int64_t limit)
      : store_(store),
        key_(key),
        limit_(static_cast<std::size_t>(std::max<std::int64_t>(limit, 0))) {}

  bool begin(long status, std::int64_t content_length) override {
    if (status < 200 || status > 299) return false;
    if (content_length > static_cast<std::int64_t>(limit_)) return false;
    if (content_length > 0) bytes.reserve(static_cast<std::size_t>(content_length));
    return true;
  }
  bool body(const char* data, std::size_t size) override {
    if (bytes.size() + size > limit_) return false;
    bytes.append(data, size);
    return true;
  }
  bool keep_going() override { return !store_.is_cancelled(key_); }

  std::string bytes;

 private:
  Store& store_;
  const std::string& key_;
  std::size_t limit_;
};

download::FetchSettings fetch_settings(const download::AddressPolicy& policy,
                                       const DownloadOptions& options, std::string range = {}) {
  download::FetchSettings settings;
  settings.policy = &policy;
  settings.connect_timeout_seconds = options.connect_timeout_seconds;
  settings.stall_timeout_seconds = options.stall_timeout_seconds;
  settings.range = std::move(range);
  return settings;
}

// Fetches the cover and writes it beside the blob. Any failure means no cover.
std::optional<std::string> fetch_cover(const DownloadRequest& request, Store& store,
                                       const download::AddressPolicy& policy, const fs::path& cover,
                                       const DownloadOptions& options) {
  try {
    if (store.is_cancelled(request.key)) return std::nullopt;
    CoverSink sink(store, request.key, options.max_cover_bytes);
    const auto result =
        download::http_get(*request.thumbnailUrl, fetch_settings(policy, options), sink);
    if (result.end != download::FetchEnd::Complete) return std::nullopt;
    FileDescriptor fd(::open(cover.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.valid()) return std::nullopt;
    if (write_all(fd.get(), sink.bytes.data(), sink.bytes.size()) != 0 || fd.close_checked() != 0) {
      std::error_code ignored;
      fs::remove(cover, ignored);  // no half-written cover
      return std::nullopt;
    }
    return cover.string();
  } catch (...) {
    return std::nullopt;
  }
}

std::string seconds_since_epoch() {
  const std::time_t now = std::time(nullptr);
  return now < 0 ? std::string("0") : std::to_string(static_cast<long long>(now));
}

// One transfer into the partial file, from `offset`. Throws DownloadError.
void transfer_once(const DownloadRequest& request, Store& store, const fs::path& part,
                   std::int64_t offset, std::int64_t total, ProgressReporter& progress,
                   const download::AddressPolicy& policy, const DownloadOptions& options) {
  PartWriter writer(store, request.key, part, offset, total, progress);
  const std::string range = offset > 0 ? std::to_string(offset) + "-" : std::string();
  const auto result =
      download::http_get(request.url, fetch_settings(policy, options, range), writer);
  switch (result.end) {
    case download::FetchEnd::NetworkError:
      throw DownloadError::network(result.error);
    case download::FetchEnd::StoppedBySink:
      throw writer.failure();
    case download::FetchEnd::Complete:
      writer.finish();
      return;
  }
}

DownloadOutcome fetch_and_store_files(const DownloadRequest& request, Store& store,
                                      EventBus& events, const DownloadOptions& options) {
  const fs::path& blobs = store.blobs_dir();
  std::error_code ec;
  fs::create_directories(blobs, ec);
  if (ec) throw DownloadError::file_system(ec.message());

  const fs::path final_file =
      blob_path(blobs, request.itemId, request.versionId, request.artifactId);
  const fs::path part = part_path(blobs, request.itemId, request.versionId, request.artifactId);
  const fs::path cover = thumb_path(blobs, request.itemId, request.versionId, request.artifactId);
  const std::int64_t total = std::max<std::int64_t>(request.totalBytes, 0);
  const auto total_u = static_cast<std::uint64_t>(total);

  const download::AddressPolicy policy(options.dev_origin);
  ProgressReporter progress(events, request.key, options.progress_interval);
  progress.emit(DownloadPhase::Connecting, 0, total_u);

  std::optional<DownloadError> last_error;
  std::string digest;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (store.is_cancelled(request.key)) throw DownloadError::cancelled();
    std::int64_t offset = 0;
    if (attempt == 0) {
      const auto size = fs::file_size(part, ec);
      if (!ec) offset = static_cast<std::int64_t>(size);
    } else {
      fs::remove(part, ec);
    }
    try {
      transfer_once(request, store, part, offset, total, progress, policy, options);
      progress.emit(DownloadPhase::Verifying, total_u, total_u);
      digest = sha256_file_hex(part);
      if (!checksum_matches(request.checksumSha256, digest)) {
        throw DownloadError::checksum_mismatch(request.checksumSha256, digest);
      }
      last_error.reset();
      break;
    } catch (const DownloadError& error) {
      if (error.kind() == DownloadErrorKind::Cancelled) throw;  // the part stays for a resume
      last_error = error;
    }
  }
  if (last_error) {
    fs::remove(part, ec);
    throw *last_error;
  }

  progress.emit(DownloadPhase::Storing, total_u, total_u);
  fs::rename(part, final_file, ec);
  if (ec) throw DownloadError::file_system(ec.message());
  const auto size = fs::file_size(final_file, ec);
  if (ec) throw DownloadError::file_system(ec.message());

  DownloadOutcome outcome;
  outcome.blob = StoredBlob{request.itemId,
                            request.versionId,
                            request.artifactId,
                            final_file.string(),
                            static_cast<std::int64_t>(size),
                            digest,
                            request.mime,
                            request.filename,
                            {}};
  if (request.thumbnailUrl) {
    outcome.thumbnailHandle = fetch_cover(request, store, policy, cover, options);
  }
  outcome.blob.verifiedAt = seconds_since_epoch();
  return outcome;
}

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

DownloadError DownloadError::network(const std::string& description) {
  return {DownloadErrorKind::Network, "network error: " + description};
}
DownloadError DownloadError::file_system(const std::string& description) {
  return {DownloadErrorKind::FileSystem, "file system error: " + description};
}
DownloadError DownloadError::checksum_mismatch(const std::string& expected,
                                               const std::string& got) {
  return {DownloadErrorKind::ChecksumMismatch,
          "checksum mismatch: expected " + expected + ", got " + got};
}
DownloadError DownloadError::cancelled() {
  return {DownloadErrorKind::Cancelled, "download cancelled"};
}
DownloadError DownloadError::server_status(long status) {
  return {DownloadErrorKind::ServerStatus, "server returned " + std::to_string(status)};
}

void begin_download(Store& store, const std::string& key) { store.clear_cancel(key); }

void cancel_download(Store& store, const std::string& key) { store.request_cancel(key); }

DownloadOutcome download_artifact(const DownloadRequest& request, Store& store, EventBus& events,
                                  const DownloadOptions& options) {
  // An earlier cancellation was forgotten by begin_download; one seen now arrived after it.
  if (store.is_cancelled(request.key)) throw DownloadError::cancelled();
  DownloadOutcome outcome = fetch_and_store_files(request, store, events, options);
  try {
    store.upsert_blob(outcome.blob);
  } catch (const StoreError& error) {
    throw DownloadError(DownloadErrorKind::Database, error.what());
  }
  return outcome;
}

std::string sha256_file_hex(const std::filesystem::path& file) {
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) throw DownloadError::file_system(os_error_text(errno));
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    throw DownloadError::file_system("could not start a SHA-256 digest");
  }
  std::vector<unsigned char> chunk(kHashReadBytes);
  for (;;) {
    const ssize_t got = ::read(fd.get(), chunk.data(), chunk.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      throw DownloadError::file_system(os_error_text(errno));
    }
    if (got == 0) break;
    EVP_DigestUpdate(context.get(), chunk.data(), static_cast<std::size_t>(got));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), digest, &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 0x0f]);
  }
  return hex;
}

bool checksum_matches(const std::string& expected, const std::string& computed) {
  std::size_t begin = 0;
  std::size_t end = expected.size();
  while (begin < end && is_blank(expected[begin])) ++begin;
  while (end > begin && is_blank(expected[end - 1])) --end;
  if (end - begin != computed.size()) return false;
  for (std::size_t i = 0; i < computed.size(); ++i) {
    if (ascii_lower(expected[begin + i]) != ascii_lower(computed[i])) return false;
  }
  return true;
}

}  // namespace halvex
