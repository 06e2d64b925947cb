#include "platform/bounded_secrets.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace halvex {
namespace {

using namespace std::chrono_literals;

// A keyring whose calls can be held, as a locked keyring waiting on its prompt holds them.
struct HeldKeyring : SecretStore {
  std::mutex mutex;
  std::condition_variable released;
  bool holding = false;
  std::map<std::string, std::string> entries;
  std::vector<std::string> calls;

  void pass() {
    std::unique_lock lock(mutex);
    released.wait(lock, [&] { return !holding; });
  }
  void hold(bool on) {
    {
      std::lock_guard lock(mutex);
      holding = on;
    }
    released.notify_all();
  }
  std::optional<std::string> get(const std::string& key) override {
    pass();
    std::lock_guard lock(mutex);
    calls.push_back("get " + key);
    auto it = entries.find(key);
    return it == entries.end() ? std::nullopt : std::optional(it->second);
  }
  void set(const std::string& key, const std::string& value) override {
    pass();
    std::lock_guard lock(mutex);
    calls.push_back("set " + key);
    entries[key] = value;
  }
  void remove(const std::string& key) override {
    pass();
    std::lock_guard lock(mutex);
    calls.push_back("remove " + key);
    if (key == "broken") throw std::runtime_error("could not delete credential: broken");
    entries.erase(key);
  }
};

// Collects the answer of one call.
struct Answer {
  std::promise<CommandResult> promise;
  std::future<CommandResult> future = promise.get_future();
  Reply reply() {
    return [this](CommandResult r) { promise.set_value(std::move(r)); };
  }
};

TEST(BoundedSecretCalls, AnswersInOrderAndPassesFailuresOn) {
  HeldKeyring keyring;
  BoundedSecretCalls calls(keyring, 5s);
  Answer set, get, broken;
  calls.run([](SecretStore& s) { return s.set("k", "v"), Json(nullptr); }, set.reply());
  calls.run([](SecretStore& s) { return Json(*s.get("k")); }, get.reply());
  calls.run([](SecretStore& s) { return s.remove("broken"), Json(nullptr); }, broken.reply());
  EXPECT_TRUE(set.future.get().ok);
  EXPECT_EQ(get.future.get().value, "v");
  EXPECT_EQ(broken.future.get().error, "could not delete credential: broken");
}

// A keyring that hangs answers "unavailable" within the bound, the caller never waits for it, and
// a call queued behind the hung one is answered the same way and never reaches the keyring later.
TEST(BoundedSecretCalls, AHungKeyringAnswersUnavailableWithinTheBound) {
  HeldKeyring keyring;
  keyring.hold(true);
  {
    BoundedSecretCalls calls(keyring, 300ms);
    Answer hung, queued;
    const auto start = std::chrono::steady_clock::now();
    calls.run([](SecretStore& s) { return s.set("a", "1"), Json(nullptr); }, hung.reply());
    calls.run([](SecretStore& s) { return s.set("b", "2"), Json(nullptr); }, queued.reply());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);  // run() does not wait

    ASSERT_EQ(hung.future.wait_for(5s), std::future_status::ready);
    const CommandResult first = hung.future.get();
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    EXPECT_FALSE(first.ok);
    EXPECT_EQ(first.error,
              "credential store unavailable: the keyring did not answer within 300 ms");
    ASSERT_EQ(queued.future.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(queued.future.get().error, first.error);

    keyring.hold(false);  // the hung call returns late: its answer is dropped
    Answer later;
    calls.run([](SecretStore& s) { return Json(s.get("a").value_or("none")); }, later.reply());
    EXPECT_EQ(later.future.get().value, "1");
  }
  EXPECT_EQ(keyring.calls, (std::vector<std::string>{"set a", "get a"}));
}

// A keyring whose first call hangs, as a stopped keyring daemon leaves a D-Bus call waiting, until
// it is interrupted; the calls after it answer.
struct HangsOnce : SecretStore {
  std::mutex mutex;
  std::condition_variable woken;
  bool first = true;
  bool interrupted = false;
  bool ending = false;
  std::map<std::string, std::string> entries;

  void maybe_hang() {
    std::unique_lock lock(mutex);
    if (!first) return;
    first = false;
    woken.wait(lock, [&] { return interrupted || ending; });
    if (interrupted) throw std::runtime_error("credential store unavailable: cancelled");
  }
  void wake(bool& flag) {
    {
      std::lock_guard lock(mutex);
      flag = true;
    }
    woken.notify_all();
  }
  std::optional<std::string> get(const std::string& key) override {
    maybe_hang();
    std::lock_guard lock(mutex);
    auto it = entries.find(key);
    return it == entries.end() ? std::nullopt : std::optional(it->second);
  }
  void set(const std::string& key, const std::string& value) override {
    maybe_hang();
    std::lock_guard lock(mutex);
    entries[key] = value;
  }
  void remove(const std::string& key) override {
    maybe_hang();
    std::lock_guard lock(mutex);
    entries.erase(key);
  }
  void interrupt() override {
    wake(interrupted);
    // The interrupted call fails at once; give it the time to answer before the bound does.
    std::this_thread::sleep_for(50ms);
  }
};

// A call still running at its bound is interrupted, so the calls after it reach the keyring at
// once instead of each waiting out a bound of its own behind it.
TEST(BoundedSecretCalls, ACallPastItsBoundIsInterruptedSoTheNextOnesRun) {
  HangsOnce keyring;
  BoundedSecretCalls calls(keyring, 300ms);
  // Lets a hang that was never interrupted end, so the worker can be joined.
  struct End {
    HangsOnce& keyring;
    ~End() { keyring.wake(keyring.ending); }
  } end{keyring};

  Answer hung;
  calls.run([](SecretStore& s) { return s.remove("token.accessToken"), Json(nullptr); },
            hung.reply());
  ASSERT_EQ(hung.future.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(hung.future.get().error,
            "credential store unavailable: the keyring did not answer within 300 ms");

  const auto start = std::chrono::steady_clock::now();
  Answer set, get;
  calls.run([](SecretStore& s) { return s.set("pendingUser", "{}"), Json(nullptr); }, set.reply());
  calls.run([](SecretStore& s) { return Json(s.get("pendingUser").value_or("none")); },
            get.reply());
  ASSERT_EQ(get.future.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(set.future.get().ok);
  EXPECT_EQ(get.future.get().value, "{}");
  // Sooner than one bound: calls that waited out a bound behind the hung one would take longer.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 300ms);
}

}  // namespace
}  // namespace halvex
