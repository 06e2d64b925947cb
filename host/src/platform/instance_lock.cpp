#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>
#include <utility>

#include "store/private_directories.h"

namespace halvex {

namespace {

constexpr const char* kLockName = "instance.lock";
constexpr const char* kPipeName = "instance.pipe";

// Opens never follow a symbolic link, never make a terminal the controlling one and never wait
// on a pipe.
constexpr int kOpenFlags = O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;

std::string refusal_text(const std::filesystem::path& path, const char* problem) {
  return path.string() + " " + problem +
         ", so Halvex Presenter does not use it: remove it and start the program again";
}

// What is wrong with an opened file that should be the user's own file of `type`, if anything.
std::optional<std::string> check_own(int fd, const std::filesystem::path& path, mode_t type,
                                     const char* wrong_type) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return refusal_text(path, "cannot be examined");
  if ((info.st_mode & S_IFMT) != type) return refusal_text(path, wrong_type);
  if (info.st_uid != ::geteuid()) return refusal_text(path, "belongs to another user");
  return std::nullopt;
}

// Why an open of `path` failed, when the cause is something at the name other than the user's
// own file of `type`; nothing when the name is free or the folder itself is at fault.
std::optional<std::string> failed_open_refusal(const std::filesystem::path& path, mode_t type,
                                               const char* wrong_type) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  if (S_ISLNK(info.st_mode)) return refusal_text(path, "is a symbolic link");
  if ((info.st_mode & S_IFMT) != type) return refusal_text(path, wrong_type);
  if (info.st_uid != ::geteuid()) return refusal_text(path, "belongs to another user");
  return std::nullopt;
}

constexpr const char* kNotAFile = "is not a plain file";
constexpr const char* kNotAPipe = "is not a named pipe";

// Opens the pipe (making it when missing) for reading and writing, so it never reports an end
// when a writer leaves. Answers the descriptor, -1 when it cannot be made, or the refusal.
int open_pipe(const std::filesystem::path& path, std::string& refusal) {
  if (::mkfifo(path.c_str(), 0600) != 0 && errno != EEXIST) return -1;
  const int fd = ::open(path.c_str(), O_RDWR | kOpenFlags);
  if (fd < 0) {
    if (auto why = failed_open_refusal(path, S_IFIFO, kNotAPipe)) refusal = *why;
    return -1;
  }
  if (auto why = check_own(fd, path, S_IFIFO, kNotAPipe)) {
    ::close(fd);
    refusal = *why;
    return -1;
  }
  return fd;
}

// Asks the owner to come forward. It may have taken the lock a moment ago and not yet opened
// the pipe, so a missing reader is waited for, briefly. Answers a refusal when the name is not
// the user's own pipe: nothing is written then.
std::optional<std::string> signal_owner(const std::filesystem::path& path) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  for (;;) {
    const int fd = ::open(path.c_str(), O_WRONLY | kOpenFlags);
    if (fd >= 0) {
      auto why = check_own(fd, path, S_IFIFO, kNotAPipe);
      if (!why) {
        const char byte = 1;
        (void)!::write(fd, &byte, 1);
      }
      ::close(fd);
      return why;
    }
    const int error = errno;
    if (auto why = failed_open_refusal(path, S_IFIFO, kNotAPipe)) return why;
    if ((error != ENXIO && errno != ENOENT) || std::chrono::steady_clock::now() > end) {
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

InstanceLock InstanceLock::acquire(const std::filesystem::path& data_dir) {
  InstanceLock lock;
  create_private_directories(data_dir);
  const auto lock_path = data_dir / kLockName;
  lock.lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | kOpenFlags, 0600);
  if (lock.lock_fd_ < 0) {
    if (auto why = failed_open_refusal(lock_path, S_IFREG, kNotAFile)) {
      lock.outcome_ = Outcome::kRefused;
      lock.refusal_ = *why;
    }
    return lock;
  }
  if (auto why = check_own(lock.lock_fd_, lock_path, S_IFREG, kNotAFile)) {
    ::close(std::exchange(lock.lock_fd_, -1));
    lock.outcome_ = Outcome::kRefused;
    lock.refusal_ = *why;
    return lock;
  }
  if (::flock(lock.lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    const bool taken = errno == EWOULDBLOCK;
    ::close(std::exchange(lock.lock_fd_, -1));
    if (taken) {
      if (auto why = signal_owner(data_dir / kPipeName)) {
        lock.outcome_ = Outcome::kRefused;
        lock.refusal_ = *why;
      } else {
        lock.outcome_ = Outcome::kOtherRunning;
      }
    }
    return lock;
  }
  lock.pipe_fd_ = open_pipe(data_dir / kPipeName, lock.refusal_);
  lock.outcome_ = lock.refusal_.empty() ? Outcome::kOwned : Outcome::kRefused;
  return lock;
}

InstanceLock::~InstanceLock() {
  if (pipe_fd_ >= 0) ::close(pipe_fd_);
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : outcome_(other.outcome_),
      refusal_(std::move(other.refusal_)),
      lock_fd_(std::exchange(other.lock_fd_, -1)),
      pipe_fd_(std::exchange(other.pipe_fd_, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    if (pipe_fd_ >= 0) ::close(pipe_fd_);
    if (lock_fd_ >= 0) ::close(lock_fd_);
    outcome_ = other.outcome_;
    refusal_ = std::move(other.refusal_);
    lock_fd_ = std::exchange(other.lock_fd_, -1);
    pipe_fd_ = std::exchange(other.pipe_fd_, -1);
  }
  return *this;
}

bool InstanceLock::take_requests() {
  if (pipe_fd_ < 0) return false;
  bool any = false;
  char buffer[64];
  while (::read(pipe_fd_, buffer, sizeof buffer) > 0) any = true;
  return any;
}

}  // namespace halvex
