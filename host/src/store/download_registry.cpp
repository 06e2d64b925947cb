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
      if (ticket->cancelled()) return true;
      auto it = queues_.find(ticket->key_);
      return it == queues_.end() || it->second.empty() || it->second.front() == ticket;
    });
    if (!ticket->cancelled()) return true;
  }
  release(ticket);
  return false;
}

void DownloadRegistry::release(const Ticket& ticket) {
  {
    std::lock_guard lock(mutex_);
    auto it = queues_.find(ticket->key_);
    if (it == queues_.end()) return;
    auto& queue = it->second;
    queue.erase(std::remove(queue.begin(), queue.end(), ticket), queue.end());
    if (queue.empty()) queues_.erase(it);
  }
  turn_.notify_all();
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

std::size_t DownloadRegistry::size() const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& [key, queue] : queues_) n += queue.size();
  return n;
}

}  // namespace halvex
