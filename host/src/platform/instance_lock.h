#pragma once
// One running copy of the program per data folder: the first copy holds an exclusive lock on a
// file in the folder for as long as it runs (the system drops it however the process ends), and
// listens on a named pipe beside it. A second copy finds the lock taken, writes one byte into the
// pipe, which asks the first copy to bring its main window forward, and ends. Neither name is
// followed when it is a symbolic link, and only a plain file and a named pipe of the user's own
// are used: anything else at either name stops the program with a sentence that says so, so
// nothing is ever created or written elsewhere through them.

#include <filesystem>
#include <string>

namespace halvex {

class InstanceLock {
 public:
  enum class Outcome {
    kOwned,         // this copy owns the folder
    kOtherRunning,  // another copy owns it and was asked to come forward
    kUnlocked,      // the lock could not be taken or tested (the folder cannot be made)
    kRefused,       // something other than the user's own file or pipe has one of the names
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
  // Why the program cannot go on, for kRefused.
  const std::string& refusal() const { return refusal_; }
  // Readable when another copy asked this one to come forward; -1 when there is no pipe.
  int signal_fd() const { return pipe_fd_; }
  // Empties the pipe; answers whether any request was waiting.
  bool take_requests();

 private:
  Outcome outcome_ = Outcome::kUnlocked;
  std::string refusal_;
  int lock_fd_ = -1;
  int pipe_fd_ = -1;
};

}  // namespace halvex
