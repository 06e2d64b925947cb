#pragma once
// Credential-store calls on a worker thread of their own, one at a time in the order they came,
// each answered within a bound: a keyring that prompts or hangs answers "credential store
// unavailable: …" instead of freezing the window. A call still running at its bound is
// interrupted, so the calls queued behind it are not held up as well.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/services.h"

namespace halvex {

class BoundedSecretCalls final : public SecretCalls {
 public:
  // Starts its two threads; throws std::system_error when it cannot.
  BoundedSecretCalls(SecretStore& store, std::chrono::milliseconds bound);
  // Waits for a call in progress to return.
  ~BoundedSecretCalls() override;
  BoundedSecretCalls(const BoundedSecretCalls&) = delete;
  BoundedSecretCalls& operator=(const BoundedSecretCalls&) = delete;

  // Any thread. The reply may come from either of the two threads.
  void run(Call call, Reply reply) override;

  struct Job;

 private:
  void work();
  void watch();

  SecretStore& store_;
  const std::chrono::milliseconds bound_;
  std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable deadlines_;
  std::deque<std::shared_ptr<Job>> queue_;     // not yet started
  std::deque<std::shared_ptr<Job>> watching_;  // unanswered, in deadline order
  std::shared_ptr<Job> running_;               // the call the worker is in, if any
  bool stopping_ = false;
  std::thread worker_;
  std::thread watchdog_;
};

}  // namespace halvex
