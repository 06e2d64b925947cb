#include "platform/bounded_secrets.h"

#include <atomic>
#include <exception>

#include "platform/secret_rules.h"

namespace halvex {

struct BoundedSecretCalls::Job {
  Call call;
  Reply reply;
  std::chrono::steady_clock::time_point deadline;
  std::atomic<bool> answered{false};

  // The first answer wins; a call that returns after its bound is dropped.
  bool claim() { return !answered.exchange(true); }
  void answer(CommandResult result) {
    if (claim()) reply(std::move(result));
  }
};

BoundedSecretCalls::BoundedSecretCalls(SecretStore& store, std::chrono::milliseconds bound)
    : store_(store), bound_(bound) {
  worker_ = std::thread([this] { work(); });
  try {
    watchdog_ = std::thread([this] { watch(); });
  } catch (...) {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    queued_.notify_all();
    worker_.join();
    throw;
  }
}

BoundedSecretCalls::~BoundedSecretCalls() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  deadlines_.notify_all();
  worker_.join();
  watchdog_.join();
}

void BoundedSecretCalls::run(Call call, Reply reply) {
  auto job = std::make_shared<Job>();
  job->call = std::move(call);
  job->reply = std::move(reply);
  job->deadline = std::chrono::steady_clock::now() + bound_;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(job);
    watching_.push_back(job);
  }
  queued_.notify_one();
  deadlines_.notify_one();
}

void BoundedSecretCalls::work() {
  for (;;) {
    std::shared_ptr<Job> job;
    {
      std::unique_lock lock(mutex_);
      queued_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
      // A call whose page was already told the store is unavailable must not act after all.
      if (job->answered.load()) continue;
      running_ = job;
    }
    CommandResult result;
    try {
      result = CommandResult::success(job->call(store_));
    } catch (const std::exception& e) {
      result = CommandResult::failure(e.what());
    } catch (...) {
      result = CommandResult::failure(secret_store_unavailable("the call failed unexpectedly"));
    }
    job->answer(std::move(result));
    std::lock_guard lock(mutex_);
    running_.reset();
  }
}

void BoundedSecretCalls::watch() {
  const auto ms = bound_.count();
  const std::string late = secret_store_unavailable(
      "the keyring did not answer within " +
      (ms % 1000 == 0 ? std::to_string(ms / 1000) + " seconds" : std::to_string(ms) + " ms"));
  std::unique_lock lock(mutex_);
  for (;;) {
    while (!watching_.empty() && watching_.front()->answered.load()) watching_.pop_front();
    if (stopping_) return;
    if (watching_.empty()) {
      deadlines_.wait(lock);
      continue;
    }
    auto job = watching_.front();
    if (std::chrono::steady_clock::now() < job->deadline) {
      deadlines_.wait_until(lock, job->deadline);
      continue;
    }
    watching_.pop_front();
    // Claimed before the interrupt: the interrupted call fails at once with a reason of its own,
    // and the page is owed the bound's sentence, not that one.
    if (!job->claim()) continue;
    // Under the lock the worker cannot move on, so only this call is interrupted, never the next.
    if (job == running_) store_.interrupt();
    lock.unlock();
    job->reply(CommandResult::failure(late));
    lock.lock();
  }
}

}  // namespace halvex
