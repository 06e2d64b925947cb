#include "download/download.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/ascii_text.h"
#include "platform/sha256.h"
#include "store/blob_files.h"
#include "store/partial_files.h"
#include "store/private_directories.h"

namespace halvex {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kHashReadBytes = 256 * 1024;
constexpr int kAttempts = 2;
constexpr std::int64_t kWritebackBytes = 8 * 1024 * 1024;
// How often a download waiting for another holder of its partial file looks again.
constexpr auto kLockRetry = std::chrono::milliseconds(50);

std::string os_error_text(int error) { return std::system_category().message(error); }

// An owned file descriptor.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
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

// Sizes come from the server: their sums are checked, never assumed to fit.
std::optional<std::int64_t> checked_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return std::nullopt;
  return sum;
}

// The most bytes a file of `expected` bytes may take on the disk while it downloads: a little
// more than expected still arrives (the request's size may be a little off and the digest
// decides), but past this the bytes cannot verify.
std::int64_t size_bound(std::int64_t expected) {
  constexpr std::int64_t kLeastSlack = 1024 * 1024;
  return checked_add(expected, std::max(kLeastSlack, expected / 16))
      .value_or(std::numeric_limits<std::int64_t>::max());
}

std::string bytes_text(std::int64_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

std::uint64_t unsigned_size(std::int64_t size) {
  return static_cast<std::uint64_t>(std::max<std::int64_t>(size, 0));
}

// Bytes an ordinary process may still write on the file system of `dir`; nothing when unknown.
std::optional<std::uint64_t> free_bytes(const fs::path& dir) {
  struct statvfs info {};
  if (::statvfs(dir.c_str(), &info) != 0) return std::nullopt;
  std::uint64_t bytes = 0;
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(info.f_bavail),
                             static_cast<std::uint64_t>(info.f_frsize), &bytes)) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return bytes;
}

// How much a download may write to the disk of the blobs folder: for a file of known size all
// that is free, for one of unknown size what is free beyond a reserve and up to a ceiling.
class DiskRoom {
 public:
  DiskRoom(fs::path dir, const DownloadOptions& options)
      : dir_(std::move(dir)),
        free_space_(options.free_space ? options.free_space : free_bytes),
        reserve_(unsigned_size(options.free_space_reserve)),
        ceiling_(options.unknown_size_ceiling) {}

  std::int64_t ceiling() const { return ceiling_; }

  // A full disk is a file-system failure before any byte is written, not a transfer that fails
  // late. `released` bytes of the partial file would be given back first.
  void require(std::int64_t needed, std::uint64_t released, bool unknown_size) const {
    if (needed <= 0 && !unknown_size) return;
    const auto free = free_space_(dir_);
    if (!free) return;
    const std::uint64_t available = *free + released;
    const std::uint64_t kept = unknown_size ? reserve_ : 0;
    const std::uint64_t usable = available > kept ? available - kept : 0;
    if (needed > 0 && usable >= static_cast<std::uint64_t>(needed)) return;
    if (needed <= 0 && usable > 0) return;
    std::string text = "not enough free space on the disk: ";
    if (needed > 0) {
      text += std::to_string(needed) + " more bytes are needed and " + std::to_string(usable) +
              " are free";
      if (unknown_size) text += " beyond the " + std::to_string(reserve_) + " kept free";
    } else {
      text += std::to_string(available) + " bytes are free and " + std::to_string(reserve_) +
              " are kept free";
    }
    throw DownloadError::file_system(text);
  }

  // Whether `size` more bytes of a file of unknown size leave the reserve free.
  bool takes(std::size_t size) const {
    const auto free = free_space_(dir_);
    return !free || *free >= reserve_ + size;
  }

  std::uint64_t reserve() const { return reserve_; }

 private:
  fs::path dir_;
  std::function<std::optional<std::uint64_t>(const fs::path&)> free_space_;
  std::uint64_t reserve_;
  std::int64_t ceiling_;
};

// Makes the renames in `dir` durable.
void sync_folder(const fs::path& dir) {
  FileDescriptor fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid() || ::fsync(fd.get()) != 0) {
    throw DownloadError::file_system(os_error_text(errno));
  }
}

// Opens `path` (creating it) and takes its exclusive lock. While another holder has the lock,
// `keep_waiting` is asked between tries; when it answers false the answer is nothing. A file the
// holder renamed or removed meanwhile is no longer at `path`, so the name is opened again.
std::optional<FileDescriptor> open_locked(const fs::path& path,
                                          const std::function<bool()>& keep_waiting) {
  for (;;) {
    FileDescriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid()) throw DownloadError::file_system(os_error_text(errno));
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) throw DownloadError::file_system(os_error_text(errno));
      if (!keep_waiting()) return std::nullopt;
      std::this_thread::sleep_for(kLockRetry);
    }
    struct stat held {
    }, named{};
    if (::fstat(fd.get(), &held) != 0) throw DownloadError::file_system(os_error_text(errno));
    if (::lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino) {
      return fd;
    }
  }
}

// The partial file, open and exclusively locked from the download's start to its rename, so no
// other download (in this program or in another running copy) writes it in between and the
// bytes that were verified are the bytes that are kept.
class PartFile {
 public:
  PartFile(fs::path path, const DownloadTicket& ticket) : path_(std::move(path)) {
    auto fd = open_locked(path_, [&] { return !ticket.cancelled(); });
    if (!fd) throw DownloadError::cancelled();
    fd_ = std::move(*fd);
  }
  // One that ended empty (cancelled before a byte arrived, or refused) leaves nothing behind.
  ~PartFile() {
    struct stat info {};
    if (!gone_ && ::fstat(fd_.get(), &info) == 0 && info.st_size == 0) remove();
  }
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  int fd() const { return fd_.get(); }

  std::int64_t size() const {
    struct stat info {};
    if (::fstat(fd_.get(), &info) != 0) throw DownloadError::file_system(os_error_text(errno));
    return info.st_size;
  }

  // Keeps the first `length` bytes and writes on from there.
  void truncate(std::int64_t length) {
    if (::ftruncate(fd_.get(), length) != 0 || ::lseek(fd_.get(), length, SEEK_SET) < 0) {
      throw DownloadError::file_system(os_error_text(errno));
    }
  }

  // Feeds the first `length` bytes, already on disk, to the digest.
  void hash_prefix(Sha256Stream& hash, std::int64_t length) const {
    std::vector<char> chunk(kHashReadBytes);
    std::int64_t at = 0;
    while (at < length) {
      const auto want = static_cast<std::size_t>(
          std::min<std::int64_t>(length - at, static_cast<std::int64_t>(chunk.size())));
      const ssize_t got = ::pread(fd_.get(), chunk.data(), want, at);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw DownloadError::file_system(os_error_text(errno));
      if (got == 0) throw DownloadError::file_system("the partial file ended early");
      hash.update(chunk.data(), static_cast<std::size_t>(got));
      at += got;
    }
  }

  void sync() const {
    if (::fsync(fd_.get()) != 0) throw DownloadError::file_system(os_error_text(errno));
  }

  // Renames it under the lock; the lock ends when this object does.
  void rename_to(const fs::path& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) {
      throw DownloadError::file_system(os_error_text(errno));
    }
    gone_ = true;
  }

  void remove() {
    if (!gone_) ::unlink(path_.c_str());
    gone_ = true;
  }

 private:
  fs::path path_;
  FileDescriptor fd_;
  bool gone_ = false;  // renamed or removed: the name may be another download's now
};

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

// Takes the digest on a thread of its own, so hashing overlaps the transfer: the receiving thread
// only copies each chunk into a block. At most a few blocks wait, whatever the file's size. When
// no thread can be started the digest is taken in line.
class HashPipeline {
 public:
  explicit HashPipeline(Sha256Stream& hash) : hash_(hash) {
    current_.reserve(kBlockBytes);
    try {
      worker_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      // hashed in line below
    }
  }
  ~HashPipeline() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable()) worker_.join();
  }
  HashPipeline(const HashPipeline&) = delete;
  HashPipeline& operator=(const HashPipeline&) = delete;

  void update(const char* data, std::size_t size) {
    if (!worker_.joinable()) {
      hash_.update(data, size);
      return;
    }
    while (size > 0) {
      const std::size_t take = std::min(size, kBlockBytes - current_.size());
      current_.insert(current_.end(), data, data + take);
      data += take;
      size -= take;
      if (current_.size() == kBlockBytes) hand_over();
    }
  }

  // Waits until every byte given so far is in the digest.
  void drain() {
    if (!worker_.joinable()) return;
    if (!current_.empty()) hand_over();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return waiting_.empty() && !hashing_; });
  }

 private:
  static constexpr std::size_t kBlockBytes = 1024 * 1024;
  static constexpr std::size_t kMaxWaiting = 4;

  void hand_over() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return waiting_.size() < kMaxWaiting; });
    waiting_.push_back(std::move(current_));
    if (!spare_.empty()) {
      current_ = std::move(spare_.back());
      spare_.pop_back();
    } else {
      current_ = {};
      current_.reserve(kBlockBytes);
    }
    current_.clear();
    lock.unlock();
    changed_.notify_all();
  }

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
      if (stopping_) return;
      std::vector<char> block = std::move(waiting_.front());
      waiting_.pop_front();
      hashing_ = true;
      lock.unlock();
      hash_.update(block.data(), block.size());
      lock.lock();
      hashing_ = false;
      spare_.push_back(std::move(block));
      changed_.notify_all();
    }
  }

  Sha256Stream& hash_;
  std::vector<char> current_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<char>> waiting_;
  std::vector<std::vector<char>> spare_;
  bool hashing_ = false;
  bool stopping_ = false;
  std::thread worker_;  // last: it starts once everything it uses exists
};

// Receives the artifact's body of one attempt into the partial file and its digest. The file is
// touched only once the answer's status is known, so a refused or redirected answer never
// changes it.
class PartWriter final : public download::ResponseSink {
 public:
  PartWriter(const DownloadTicket& ticket, PartFile& part, Sha256Stream& hash, const DiskRoom& room,
             std::int64_t offset, std::int64_t total, ProgressReporter& progress)
      : ticket_(ticket),
        part_(part),
        hash_(hash),
        room_(room),
        offset_(offset),
        total_(total),
        bound_(total > 0 ? size_bound(total) : room.ceiling()),
        progress_(progress) {}

  bool begin(long status, std::int64_t content_length) override {
    if (status < 200 || status > 299) return fail(DownloadError::server_status(status));
    try {
      // A server that ignores the range sends the whole file again.
      start_ = status == 206 ? offset_ : 0;
      expected_ = total_;
      if (content_length >= 0) {
        const auto announced = checked_add(content_length, start_);
        if (!announced) {
          return fail(DownloadError::network("the server announced an impossible length"));
        }
        expected_ = *announced;
        // Bytes that cannot verify are not taken, though the disk could hold them; the answer
        // is refused before the partial file or the disk is looked at.
        if (expected_ > bound_) {
          return fail(DownloadError::network("the server announced " + bytes_text(expected_) +
                                             " for a file of " + size_text()));
        }
      }
      // What the partial file holds past the start is given back before anything is written.
      const std::int64_t held = part_.size();
      room_.require(content_length >= 0 ? content_length : total_ - start_,
                    unsigned_size(held - start_), total_ <= 0);
      part_.truncate(start_);
      // A resumed file is read once for the digest; everything after streams into it.
      hash_.reset();
      part_.hash_prefix(hash_, start_);
      synced_ = start_;
    } catch (const DownloadError& error) {
      return fail(error);
    }
    done_ = start_;
    return true;
  }

  bool body(const char* data, std::size_t size) override {
    if (ticket_.cancelled()) return fail(DownloadError::cancelled());
    const auto done = checked_add(done_, static_cast<std::int64_t>(size));
    if (!done) return fail(DownloadError::network("the server sent more bytes than a file holds"));
    if (*done > bound_) {
      return fail(DownloadError::network("the server sent more than " + bytes_text(bound_) +
                                         " for a file of " + size_text()));
    }
    // A file of unknown size may fill the disk only up to its reserve, whoever else writes.
    if (total_ <= 0 && !room_.takes(size)) {
      return fail(DownloadError::file_system(
          "not enough free space on the disk: a file of unknown size stopped at " +
          bytes_text(done_) + ", to keep " +
          bytes_text(static_cast<std::int64_t>(room_.reserve())) + " free"));
    }
    // Straight to the file, unbuffered: what arrived survives a program killed mid-transfer, and
    // the next run resumes from it.
    if (const int error = write_all(part_.fd(), data, size)) {
      return fail(DownloadError::file_system(os_error_text(error)));
    }
    pipeline_.update(data, size);
    done_ = *done;
    // Start writing back what arrived, so the final sync has little left to wait for.
    if (done_ - synced_ >= kWritebackBytes) {
      ::sync_file_range(part_.fd(), synced_, done_ - synced_, SYNC_FILE_RANGE_WRITE);
      synced_ = done_;
    }
    progress_.downloading(unsigned_size(done_), unsigned_size(std::max(expected_, done_)),
                          !sent_any_, false);
    sent_any_ = true;
    return true;
  }

  bool keep_going() override { return !ticket_.cancelled() || fail(DownloadError::cancelled()); }

  // After the whole body: the last progress, then everything on the disk. Answers the digest.
  std::string finish() {
    if (sent_any_) {
      progress_.downloading(unsigned_size(done_), unsigned_size(std::max(expected_, done_)), false,
                            true);
    }
    part_.sync();
    pipeline_.drain();
    return hash_.finish_hex();
  }

  DownloadError failure() const {
    return failure_ ? *failure_ : DownloadError::network("the transfer stopped");
  }

 private:
  bool fail(DownloadError error) {
    failure_ = std::move(error);
    return false;
  }

  std::string size_text() const { return total_ > 0 ? bytes_text(total_) : "unknown size"; }

  const DownloadTicket& ticket_;
  PartFile& part_;
  Sha256Stream& hash_;
  const DiskRoom& room_;
  std::int64_t offset_;
  std::int64_t total_;
  std::int64_t bound_;  // no byte past it is written
  ProgressReporter& progress_;
  std::int64_t start_ = 0;
  std::int64_t expected_ = 0;
  std::int64_t done_ = 0;
  std::int64_t synced_ = 0;
  bool sent_any_ = false;
  std::optional<DownloadError> failure_;
  HashPipeline pipeline_{hash_};
};

// Collects a cover image in memory, up to a limit.
class CoverSink final : public download::ResponseSink {
 public:
  CoverSink(const DownloadTicket& ticket, std::int64_t limit)
      : ticket_(ticket), limit_(static_cast<std::size_t>(std::max<std::int64_t>(limit, 0))) {}

  bool begin(long status, std::int64_t content_length) override {
    if (status < 200 || status > 299) return false;
    if (content_length > static_cast<std::int64_t>(limit_)) return false;
    if (content_length > 0) bytes.reserve(static_cast<std::size_t>(content_length));
    return true;
  }
  bool body(const char* data, std::size_t size) override {
    if (size > limit_ - bytes.size()) return false;
    bytes.append(data, size);
    return true;
  }
  bool keep_going() override { return !ticket_.cancelled(); }

  std::string bytes;

 private:
  const DownloadTicket& ticket_;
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

// Writes the cover beside the blob through a file of its own and a rename, so the cover in place
// is always whole (a reader of the old one keeps reading the old one). False on any failure.
bool store_cover(const std::string& bytes, const fs::path& temporary, const fs::path& cover) {
  // Another copy of the program writing the same cover: this one goes without.
  auto fd = open_locked(temporary, [] { return false; });
  if (!fd) return false;
  const bool written = ::ftruncate(fd->get(), 0) == 0 &&
                       write_all(fd->get(), bytes.data(), bytes.size()) == 0 &&
                       ::fsync(fd->get()) == 0 && ::rename(temporary.c_str(), cover.c_str()) == 0;
  if (!written) ::unlink(temporary.c_str());
  return written;
}

// Fetches the cover and writes it beside the blob. Any failure means no cover.
std::optional<std::string> fetch_cover(const DownloadRequest& request, const DownloadTicket& ticket,
                                       const download::AddressPolicy& policy,
                                       const fs::path& temporary, const fs::path& cover,
                                       const DownloadOptions& options) {
  try {
    if (ticket.cancelled()) return std::nullopt;
    CoverSink sink(ticket, options.max_cover_bytes);
    const auto result =
        download::http_get(*request.thumbnailUrl, fetch_settings(policy, options), sink);
    if (result.end != download::FetchEnd::Complete) return std::nullopt;
    if (!store_cover(sink.bytes, temporary, cover)) return std::nullopt;
    return cover.string();
  } catch (...) {
    return std::nullopt;
  }
}

std::string seconds_since_epoch() {
  const std::time_t now = std::time(nullptr);
  return now < 0 ? std::string("0") : std::to_string(static_cast<long long>(now));
}

// One transfer into the partial file, from `offset`; answers the file's digest. Throws
// DownloadError.
std::string transfer_once(const DownloadRequest& request, const DownloadTicket& ticket,
                          PartFile& part, Sha256Stream& hash, const DiskRoom& room,
                          std::int64_t offset, std::int64_t total, ProgressReporter& progress,
                          const download::AddressPolicy& policy, const DownloadOptions& options) {
  PartWriter writer(ticket, part, hash, room, offset, total, progress);
  const std::string range = offset > 0 ? std::to_string(offset) + "-" : std::string();
  const auto result =
      download::http_get(request.url, fetch_settings(policy, options, range), writer);
  switch (result.end) {
    case download::FetchEnd::NetworkError:
      throw DownloadError::network(result.error);
    case download::FetchEnd::StoppedBySink:
      throw writer.failure();
    case download::FetchEnd::Complete:
      break;
  }
  return writer.finish();
}

DownloadOutcome fetch_and_store_files(const Ticket& ticket, const DownloadRequest& request,
                                      Store& store, EventBus& events,
                                      const DownloadOptions& options) {
  const fs::path& blobs = store.blobs_dir();
  create_private_directories(blobs);
  std::error_code ec;
  if (!fs::is_directory(blobs, ec)) {
    throw DownloadError::file_system(ec ? ec.message() : "the blobs folder cannot be made");
  }
  // Begun before the partial file is opened, so the download's end is recorded once the file is
  // closed (or removed, when nothing was written): one kept for a resume stays known.
  const PartialFiles::Download partial = store.partial_files().start_download(
      blobs, request.itemId, blob_stem(request.itemId, request.versionId, request.artifactId));

  const fs::path final_file =
      blob_path(blobs, request.itemId, request.versionId, request.artifactId);
  const fs::path cover = thumb_path(blobs, request.itemId, request.versionId, request.artifactId);
  const std::int64_t total = std::max<std::int64_t>(request.totalBytes, 0);
  const auto total_u = static_cast<std::uint64_t>(total);

  const download::AddressPolicy policy(options.dev_origin);
  ProgressReporter progress(events, request.key, options.progress_interval);
  progress.emit(DownloadPhase::Connecting, 0, total_u);

  const DiskRoom room(blobs, options);
  PartFile part(part_path(blobs, request.itemId, request.versionId, request.artifactId), *ticket);
  Sha256Stream hash;
  std::optional<DownloadError> last_error;
  std::string digest;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (ticket->cancelled()) throw DownloadError::cancelled();
    std::int64_t offset = 0;
    if (attempt == 0) {
      offset = part.size();
    } else {
      part.truncate(0);
    }
    // Refused before anything is sent; the partial file stays for a later resume.
    room.require(total - offset, 0, false);
    try {
      digest = transfer_once(request, *ticket, part, hash, room, offset, total, progress, policy,
                             options);
      progress.emit(DownloadPhase::Verifying, total_u, total_u);
      if (!checksum_matches(request.checksumSha256, digest)) {
        throw DownloadError::checksum_mismatch(request.checksumSha256, digest);
      }
      last_error.reset();
      break;
    } catch (const DownloadError& error) {
      if (error.kind() == DownloadErrorKind::Cancelled) throw;  // the part stays for a resume
      last_error = error;
      // A disk that cannot take the file will not take it on a second transfer either.
      if (error.kind() == DownloadErrorKind::FileSystem) break;
    }
  }
  if (last_error) {
    part.remove();
    throw *last_error;
  }

  progress.emit(DownloadPhase::Storing, total_u, total_u);
  const std::int64_t size = part.size();
  part.rename_to(final_file);

  DownloadOutcome outcome;
  outcome.blob = StoredBlob{request.itemId,
                            request.versionId,
                            request.artifactId,
                            final_file.string(),
                            size,
                            digest,
                            request.mime,
                            request.filename,
                            {}};
  if (request.thumbnailUrl) {
    outcome.thumbnailHandle =
        fetch_cover(request, *ticket, policy,
                    thumb_part_path(blobs, request.itemId, request.versionId, request.artifactId),
                    cover, options);
  }
  // The renames reach the disk before the index names the file.
  sync_folder(blobs);
  outcome.blob.verifiedAt = seconds_since_epoch();
  return outcome;
}

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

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

DownloadOutcome download_artifact(const Ticket& ticket, const DownloadRequest& request,
                                  Store& store, EventBus& events, const DownloadOptions& options) {
  DownloadRegistry& downloads = store.downloads();
  if (!downloads.wait_turn(ticket)) throw DownloadError::cancelled();
  const DownloadTurn turn(downloads, ticket);
  // A cancellation sent after the command and before its turn came stops it before any work.
  if (ticket->cancelled()) throw DownloadError::cancelled();
  DownloadOutcome outcome = fetch_and_store_files(ticket, request, store, events, options);
  try {
    store.upsert_blob(outcome.blob);
  } catch (const StoreError& error) {
    throw DownloadError(DownloadErrorKind::Database, error.what());
  }
  return outcome;
}

DownloadOutcome download_artifact(const DownloadRequest& request, Store& store, EventBus& events,
                                  const DownloadOptions& options) {
  return download_artifact(store.downloads().admit(request.key), request, store, events, options);
}

bool checksum_matches(const std::string& expected, const std::string& computed) {
  std::size_t begin = 0;
  std::size_t end = expected.size();
  while (begin < end && is_blank(expected[begin])) ++begin;
  while (end > begin && is_blank(expected[end - 1])) --end;
  return ascii_iequals(std::string_view(expected).substr(begin, end - begin), computed);
}

}  // namespace halvex
