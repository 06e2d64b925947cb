/*
 * Keeps one queue of tickets per key under a single mutex, and the ticket at a queue's front is
 * the download allowed to run. wait_turn sleeps on the condition variable until its ticket reaches
 * the front or is cancelled. release takes the ticket out, drops an emptied queue and wakes every
 * waiter. Callbacks waiting for an owner to go idle run after release, outside the lock.
 */
#include "store/download_registry.h"

#include <algorithm>

namespace halvex {

Ticket DownloadRegistry::admit(const std::string& key, const std::string& owner) {
  auto ticket = std::make_shared<DownloadTicket>(key, owner);
  std::lock_guard lock(mutex_);
  queues_[key].push_back(ticket);
  return ticket;
}

bool DownloadRegistry::wait_turn(const Ticket& ticket) {
  {
    std::unique_lock lock(mutex_);
    turn_.wait(lock, [&] {
      // A cancelled ticket ends the wait at once, even when it is not at the front, which is why
      // cancel notifies.
      if (ticket->cancelled()) return true;
      auto it = queues_.find(ticket->key_);
      return it == queues_.end() || it->second.empty() || it->second.front() == ticket;
    });
    if (!ticket->cancelled()) return true;
  }
  // Called after the lock scope closes, since release takes the same mutex.
  release(ticket);
  return false;
}

void DownloadRegistry::release(const Ticket& ticket) {
  std::vector<std::function<void()>> idle;
  {
    std::lock_guard lock(mutex_);
    auto it = queues_.find(ticket->key_);
    if (it == queues_.end()) return;
    auto& queue = it->second;
    queue.erase(std::remove(queue.begin(), queue.end(), ticket), queue.end());
    if (queue.empty()) queues_.erase(it);
    // Waiters whose owner still holds a ticket stay at the front. The others are moved out and run
    // after the lock is dropped, so a callback may call the registry again.
    auto waiting = std::stable_partition(idle_waiters_.begin(), idle_waiters_.end(),
                                         [&](const auto& waiter) { return holds(waiter.first); });
    for (auto at = waiting; at != idle_waiters_.end(); ++at) idle.push_back(std::move(at->second));
    idle_waiters_.erase(waiting, idle_waiters_.end());
  }
  turn_.notify_all();
  for (auto& then : idle) then();
}

void DownloadRegistry::cancel(const std::string& key) {
  {
    std::lock_guard lock(mutex_);
    auto it = queues_.find(key);
    if (it == queues_.end()) return;
    for (auto& ticket : it->second) ticket->cancelled_ = true;
  }
  turn_.notify_all();
}

void DownloadRegistry::cancel_owner(const std::string& owner) {
  {
    std::lock_guard lock(mutex_);
    for (auto& [key, queue] : queues_) {
      for (auto& ticket : queue) {
        if (ticket->owner_ == owner) ticket->cancelled_ = true;
      }
    }
  }
  turn_.notify_all();
}

void DownloadRegistry::when_owner_idle(const std::string& owner, std::function<void()> then) {
  {
    std::lock_guard lock(mutex_);
    if (holds(owner)) {
      idle_waiters_.emplace_back(owner, std::move(then));
      return;
    }
  }
  then();
}

bool DownloadRegistry::holds(const std::string& owner) const {
  for (const auto& [key, queue] : queues_) {
    for (const auto& ticket : queue) {
      if (ticket->owner_ == owner) return true;
    }
  }
  return false;
}

std::size_t DownloadRegistry::size() const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& [key, queue] : queues_) n += queue.size();
  return n;
}

}  // namespace halvex
