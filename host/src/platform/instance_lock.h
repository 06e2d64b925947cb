#pragma once
// One running copy of the program per data folder: the first copy holds an exclusive lock on a
// file in the folder for as long as it runs (the system drops it however the process ends), and
// listens on a named pipe beside it. A second copy finds the lock taken, writes one byte into the
// pipe, which asks the first copy to bring its main window forward, and ends.

#include <filesystem>

namespace halvex {

class InstanceLock {
 public:
  enum class Outcome {
    kOwned,         // this copy owns the folder
    kOtherRunning,  // another copy owns it and was asked to come forward
    kUnlocked,      // the lock could not be taken or tested (the folder cannot be made)
  };

  // Makes the folder (for the user alone) when missing, then takes the lock or signals its owner.
  static InstanceLock acquire(const std::filesystem::path& data_dir);

  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  Outcome outcome() const { return outcome_; }
  // Readable when another copy asked this one to come forward; -1 when there is no pipe.
  int signal_fd() const { return pipe_fd_; }
  // Empties the pipe; answers whether any request was waiting.
  bool take_requests();

 private:
  Outcome outcome_ = Outcome::kUnlocked;
  int lock_fd_ = -1;
  int pipe_fd_ = -1;
};

}  // namespace halvex
