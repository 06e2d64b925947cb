#pragma once
// The downloads the host has been asked for, by key: at most one runs per key (a second waits
// for the first to end), and cancellation is kept per download, so a cancelled download of a page
// that went away never cancels the next page's download of the same key. Only admitted downloads
// are held, so the set of cancelled keys cannot grow.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace halvex {

class DownloadRegistry;

// One admitted download.
class DownloadTicket {
 public:
  DownloadTicket(std::string key, std::string owner)
      : key_(std::move(key)), owner_(std::move(owner)) {}
  const std::string& key() const { return key_; }
  const std::string& owner() const { return owner_; }
  bool cancelled() const { return cancelled_.load(std::memory_order_relaxed); }

 private:
  friend class DownloadRegistry;
  std::string key_;
  std::string owner_;                   // the window whose page asked for it
  std::atomic<bool> cancelled_{false};  // set under the registry's lock
};

using Ticket = std::shared_ptr<DownloadTicket>;

class DownloadRegistry {
 public:
  // Queues a download of `key` for the page of window `owner`, behind any earlier download of the
  // same key. Earlier cancellations of the key do not apply to it.
  Ticket admit(const std::string& key, const std::string& owner = {});
  // Blocks until every earlier download of the key has ended. False when the ticket was cancelled
  // first; the ticket is then already released.
  bool wait_turn(const Ticket& ticket);
  // Ends a download (running or waiting); the next one of its key may start.
  void release(const Ticket& ticket);

  // Cancels every admitted download of `key`; a key nothing downloads is not remembered.
  void cancel(const std::string& key);
  // Cancels every admitted download of one window's page.
  void cancel_owner(const std::string& owner);
  // Calls `then` once no download of `owner` is admitted: at once when none is, or else on the
  // thread that releases the last one.
  void when_owner_idle(const std::string& owner, std::function<void()> then);

  // Admitted downloads, running and waiting.
  std::size_t size() const;

 private:
  bool holds(const std::string& owner) const;  // under the lock

  mutable std::mutex mutex_;
  std::condition_variable turn_;
  std::map<std::string, std::deque<Ticket>> queues_;
  std::vector<std::pair<std::string, std::function<void()>>> idle_waiters_;
};

// Holds a download's turn; releases it however the download ends.
class DownloadTurn {
 public:
  DownloadTurn(DownloadRegistry& registry, Ticket ticket)
      : registry_(registry), ticket_(std::move(ticket)) {}
  ~DownloadTurn() { registry_.release(ticket_); }
  DownloadTurn(const DownloadTurn&) = delete;
  DownloadTurn& operator=(const DownloadTurn&) = delete;

 private:
  DownloadRegistry& registry_;
  Ticket ticket_;
};

}  // namespace halvex
