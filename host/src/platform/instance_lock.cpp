#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

#include "store/store.h"

namespace halvex {

namespace {

constexpr const char* kLockName = "instance.lock";
constexpr const char* kPipeName = "instance.pipe";

// The pipe, made anew when something else has its name.
int open_pipe(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && !S_ISFIFO(info.st_mode)) ::unlink(path.c_str());
  if (::mkfifo(path.c_str(), 0600) != 0 && errno != EEXIST) return -1;
  // Read and write, so the pipe never reports an end when a writer leaves.
  return ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
}

// Asks the owner to come forward. It may have taken the lock a moment ago and not yet opened
// the pipe, so a missing reader is waited for, briefly.
void signal_owner(const std::filesystem::path& path) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  for (;;) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      const char byte = 1;
      (void)!::write(fd, &byte, 1);
      ::close(fd);
      return;
    }
    if ((errno != ENXIO && errno != ENOENT) || std::chrono::steady_clock::now() > end) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

InstanceLock InstanceLock::acquire(const std::filesystem::path& data_dir) {
  InstanceLock lock;
  create_private_directories(data_dir);
  lock.lock_fd_ = ::open((data_dir / kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock.lock_fd_ < 0) return lock;
  if (::flock(lock.lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    const bool taken = errno == EWOULDBLOCK;
    ::close(std::exchange(lock.lock_fd_, -1));
    if (taken) {
      signal_owner(data_dir / kPipeName);
      lock.outcome_ = Outcome::kOtherRunning;
    }
    return lock;
  }
  lock.outcome_ = Outcome::kOwned;
  lock.pipe_fd_ = open_pipe(data_dir / kPipeName);
  return lock;
}

InstanceLock::~InstanceLock() {
  if (pipe_fd_ >= 0) ::close(pipe_fd_);
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : outcome_(other.outcome_),
      lock_fd_(std::exchange(other.lock_fd_, -1)),
      pipe_fd_(std::exchange(other.pipe_fd_, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    this->~InstanceLock();
    outcome_ = other.outcome_;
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
