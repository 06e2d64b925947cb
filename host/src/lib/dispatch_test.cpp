/*
 * Tests the command dispatcher, which maps a host command name and its JSON arguments to the
 * credential store, the on-disk store, the stage window control or a download function, and
 * answers through a reply callback. Fakes replace each dependency. QueuedWork acts as both task
 * runner and UI thread and holds posted work until run_all, so a test can tell which answers
 * arrive inside invoke and which only after queued work runs. Each test gets a fresh temporary
 * directory, and store commands are refused until open_store opens a store there and hands it to
 * the dispatcher.
 */
#include "lib/dispatch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <system_error>

#include "platform/sha256.h"

namespace fs = std::filesystem;

namespace halvex {
namespace {

// Credential store kept in a map. While fail_with is non-empty, every get throws with that text,
// so a test can see a read failure reach the reply unchanged. set overwrites an existing key, and
// remove of an absent key does nothing.
struct FakeSecrets : SecretStore {
  std::map<std::string, std::string> entries;
  std::string fail_with;
  std::optional<std::string> get(const std::string& key) override {
    if (!fail_with.empty()) throw std::runtime_error(fail_with);
    auto it = entries.find(key);
    if (it == entries.end()) return std::nullopt;
    return it->second;
  }
  void set(const std::string& key, const std::string& value) override { entries[key] = value; }
  void remove(const std::string& key) override { entries.erase(key); }
};

// Runs each credential-store call at once (the bounded worker has tests of its own).
struct InlineSecretCalls : SecretCalls {
  SecretStore& store;
  explicit InlineSecretCalls(SecretStore& s) : store(s) {}
  // Runs the call synchronously and wraps its value as a success, or turns any std::exception into
  // a failure carrying what(). Secret commands therefore answer before invoke returns.
  void run(Call call, Reply reply) override {
    try {
      reply(CommandResult::success(call(store)));
    } catch (const std::exception& e) {
      reply(CommandResult::failure(e.what()));
    }
  }
};

// Records every stage call in order so a test can compare the sequence. Open and close reply at
// once; close reports that a window labelled main existed.
struct FakeStage : StageControl {
  std::vector<std::string> calls;
  void open_stage(Reply reply) override {
    calls.push_back("open");
    reply(CommandResult::success(nullptr));
  }
  void close_stage(Reply reply) override {
    calls.push_back("close");
    reply(CommandResult::success(StageCloseOutcome{true, {"main"}}));
  }
  CommandResult set_fullscreen(bool fullscreen) override {
    calls.push_back(fullscreen ? "fullscreen" : "windowed");
    return CommandResult::success(fullscreen);
  }
  void mounted() override { calls.push_back("mounted"); }
  // A single window whose fields appear under the JSON keys that StageCommands checks.
  Json window_report() override {
    return Json::array({Json(StageWindowInfo{"main", "u", true, "T", true})});
  }
};

// Holds work until the test runs it, so the order of answers is visible.
struct QueuedWork : TaskRunner, UiThread {
  // One FIFO queue serves both spawn and post, so download tasks and UI posts run in the order
  // they were queued.
  std::deque<std::function<void()>> queue;
  void spawn(std::function<void()> work) override { queue.push_back(std::move(work)); }
  void post(std::function<void()> work) override { queue.push_back(std::move(work)); }
  // Re-checks emptiness on each pass, so work queued by a running item also runs before this
  // returns. The front is moved out before pop_front so the function object is still alive when it
  // is called.
  void run_all() {
    while (!queue.empty()) {
      auto w = std::move(queue.front());
      queue.pop_front();
      w();
    }
  }
};

// Drops every event, so no test depends on what downloads report while they run.
struct NoEvents : EventBus {
  void emit(std::string_view, const Json&) override {}
};

class DispatchTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the XXXXXX in tmpl in place with a unique name. ASSERT_NE ends the test if
  // the directory could not be made.
  void SetUp() override {
    char tmpl[] = "/tmp/halvex-dispatch-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    // Destroys the store before removing the directory it was opened in.
    store_.reset();
    fs::remove_all(dir_);
  }
  // Until this runs, the dispatcher has no store, and store commands answer with the "state not
  // managed" text.
  void open_store() {
    store_ = setup_store(dir_);
    dispatcher_.set_store(store_.get());
  }

  // Invokes and collects the answers (running queued work); nullopt when not handled.
  std::optional<CommandResult> call(const std::string& name, const Json& args) {
    std::vector<CommandResult> answers;
    // invoke returns false for a name it does not handle; the helper then reports nullopt and runs
    // no queued work.
    if (!dispatcher_.invoke(name, args,
                            [&](CommandResult r) { answers.push_back(std::move(r)); })) {
      return std::nullopt;
    }
    // Queued downloads and UI posts answer only here.
    work_.run_all();
    // Every handled command must answer exactly once. If there was no answer, the "no answer"
    // failure makes the caller's assertion fail with readable text.
    EXPECT_EQ(answers.size(), 1u) << name;
    return answers.empty() ? CommandResult::failure("no answer") : answers.front();
  }
  // Folds the three outcomes into one string ("not handled", "ok: " plus the JSON, or the error
  // text) so each case needs a single comparison.
  std::string error_of(const std::string& name, const Json& args) {
    auto r = call(name, args);
    if (!r) return "not handled";
    return r->ok ? "ok: " + write_json(r->value) : r->error;
  }
  // Fails the test on a refused or unhandled command and then returns a null Json, so later
  // comparisons still run.
  Json value_of(const std::string& name, const Json& args) {
    auto r = call(name, args);
    EXPECT_TRUE(r && r->ok) << (r ? r->error : "not handled");
    return r && r->ok ? r->value : Json();
  }

  // Members are built in declaration order. secret_calls_ and dispatcher_ keep references to the
  // members above them, so those members must stay declared first.
  FakeSecrets secrets_;
  InlineSecretCalls secret_calls_{secrets_};
  FakeStage stage_;
  QueuedWork work_;
  NoEvents events_;
  // work_ is passed twice: once as the task runner and once as the UI thread.
  Dispatcher dispatcher_{secret_calls_, stage_, work_, work_, events_};
  fs::path dir_;
  std::unique_ptr<Store> store_;
};

// A complete, valid download request with key "i:v". Tests copy it and change one field.
Json request_json() {
  return Json(
      DownloadRequest{"i:v", "i", "v", "a", "https://x/a", std::nullopt, 3, "ab", "m", "f"});
}

// Matching is exact: a different letter case, a trailing space, the empty name, a prefix such as
// "blob" and a foreign plugin command are all rejected.
TEST(CommandNames, OnlyTheSixteenExactNames) {
  for (const char* n : {"blob_list", "secret_get", "secret_set", "state_read", "sha256_hex",
                        "state_write", "blob_delete", "secret_delete", "stage_mounted",
                        "window_report", "cancel_download", "blob_delete_item", "download_artifact",
                        "open_stage_window", "close_stage_window", "stage_set_fullscreen"}) {
    EXPECT_TRUE(is_host_command(n)) << n;
  }
  for (const char* n : {"Blob_list", "blob_list ", "BLOB_LIST", "", "plugin:event|emit", "blob"}) {
    EXPECT_FALSE(is_host_command(n)) << n;
  }
  EXPECT_EQ(command_not_found_text("Blob_list"), "Command Blob_list not found");
}

// Near-misses are declined rather than refused, so the caller can pass them on.
TEST_F(DispatchTest, UnknownNamesAreLeftToTheCaller) {
  EXPECT_EQ(call("Secret_get", Json::object()), std::nullopt);
  EXPECT_EQ(call("secret_get ", Json::object()), std::nullopt);
}

// Before a store exists, store commands report the missing state first, even when their arguments
// are also wrong. After open_store, argument errors name the argument and quote the decoder's
// message. Non-object args such as an array count as a missing key, and blob_delete_item wants the
// camel-case itemId.
TEST_F(DispatchTest, RefusalTexts) {
  const std::string state_text = ". You must call `.manage()` before using this command";
  const struct {
    const char* name;
    Json args;
    std::string text;
  } before_setup[] = {
      {"blob_list", Json::object(),
       "state not managed for field `state` on command `blob_list`" + state_text},
      // state comes first, so a missing key is not what is reported
      {"cancel_download", Json::object(),
       "state not managed for field `state` on command `cancel_download`" + state_text},
      {"state_read", Json::object(),
       "state not managed for field `state` on command `state_read`" + state_text},
      {"download_artifact", Json::object({{"request", request_json()}}),
       "state not managed for field `state` on command `download_artifact`" + state_text},
  };
  for (const auto& c : before_setup) EXPECT_EQ(error_of(c.name, c.args), c.text) << c.name;

  open_store();
  const struct {
    const char* name;
    Json args;
    std::string text;
  } cases[] = {
      {"secret_get", Json::object(),
       "invalid args `key` for command `secret_get`: command secret_get missing required key key"},
      {"secret_get", Json::array(),
       "invalid args `key` for command `secret_get`: command secret_get missing required key key"},
      {"secret_get", Json::object({{"key", 5}}),
       "invalid args `key` for command `secret_get`: invalid type: integer `5`, expected a string"},
      {"secret_set", Json::object({{"key", "k"}}),
       "invalid args `value` for command `secret_set`: command secret_set missing required key "
       "value"},
      {"sha256_hex", Json::object({{"data", Json::array()}}),
       "invalid args `payload` for command `sha256_hex`: command sha256_hex missing required key "
       "payload"},
      {"sha256_hex", Json::object({{"payload", "x"}}),
       "invalid args `payload` for command `sha256_hex`: invalid type: string \"x\", expected "
       "struct Sha256Payload"},
      {"sha256_hex", Json::object({{"payload", Json::object({{"data", Json::array({256})}})}}),
       "invalid args `payload` for command `sha256_hex`: invalid value: integer `256`, expected "
       "u8"},
      {"blob_delete", Json::object(),
       "invalid args `handle` for command `blob_delete`: command blob_delete missing required key "
       "handle"},
      {"blob_delete_item", Json::object({{"item_id", "a"}}),
       "invalid args `itemId` for command `blob_delete_item`: command blob_delete_item missing "
       "required key itemId"},
      {"state_write", Json::object({{"json", nullptr}}),
       "invalid args `json` for command `state_write`: invalid type: null, expected a string"},
      {"stage_set_fullscreen", Json::object({{"fullscreen", "yes"}}),
       "invalid args `fullscreen` for command `stage_set_fullscreen`: invalid type: string "
       "\"yes\", expected a boolean"},
      {"download_artifact", Json::object(),
       "invalid args `request` for command `download_artifact`: command download_artifact "
       "missing required key request"},
      {"download_artifact",
       Json::object({{"request",
                      [] {
                        // Builds a request without its key field, to check that a missing field
                        // inside the struct is reported.
                        Json r = request_json();
                        r.erase("key");
                        return r;
                      }()}}),
       "invalid args `request` for command `download_artifact`: missing field `key`"},
      {"download_artifact", Json::object({{"request", 5}}),
       "invalid args `request` for command `download_artifact`: invalid type: integer `5`, "
       "expected struct DownloadRequest"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.name, c.args), c.text) << c.name;
  // The refused stage_set_fullscreen never reached the stage, so no call was recorded.
  EXPECT_TRUE(stage_.calls.empty());  // the refused fullscreen changed nothing
}

TEST_F(DispatchTest, Sha256) {
  // The payload may be an object with a data array, or positional (an array holding the byte
  // array), and unknown top-level keys such as "extra" are ignored. The expected digests are for
  // the empty input and for bytes 97, 98, 99.
  EXPECT_EQ(value_of("sha256_hex", Json::parse(R"({"payload":{"data":[]}})")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(value_of("sha256_hex", Json::parse(R"({"payload":[[97,98,99]],"extra":1})")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Calls the digest directly on a million bytes, outside the dispatcher.
  EXPECT_EQ(hex_sha256(std::string(1000000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// Reading a missing key answers null. A second set overwrites the first. Deleting an absent key
// still succeeds with null.
TEST_F(DispatchTest, SecretCommands) {
  EXPECT_EQ(value_of("secret_get", Json::object({{"key", "k"}})), nullptr);
  EXPECT_EQ(value_of("secret_set", Json::object({{"key", "k"}, {"value", "v1"}})), nullptr);
  EXPECT_EQ(value_of("secret_set", Json::object({{"key", "k"}, {"value", "v2"}})), nullptr);
  EXPECT_EQ(value_of("secret_get", Json::object({{"key", "k"}})), "v2");
  EXPECT_EQ(value_of("secret_delete", Json::object({{"key", "k"}})), nullptr);
  EXPECT_EQ(value_of("secret_delete", Json::object({{"key", "never"}})), nullptr);

  // The store's exception text becomes the command's error unchanged.
  secrets_.fail_with = "could not read credential: locked";
  EXPECT_EQ(error_of("secret_get", Json::object({{"key", "k"}})),
            "could not read credential: locked");
}

// state_read answers null before any write and ignores extra arguments. Deleting an unknown item
// on an empty store reports zero counts.
TEST_F(DispatchTest, StoreCommands) {
  open_store();
  EXPECT_EQ(value_of("state_read", Json::object()), nullptr);
  EXPECT_EQ(value_of("state_write", Json::object({{"json", "{\"version\":1}"}})), nullptr);
  EXPECT_EQ(value_of("state_read", Json::object({{"ignored", true}})), "{\"version\":1}");
  EXPECT_EQ(value_of("blob_list", Json::object()), Json::array());
  EXPECT_EQ(write_json(value_of("blob_delete_item", Json::object({{"itemId", "a"}}))),
            R"({"files":0,"bytes":0,"filesLeft":0})");
  EXPECT_EQ(value_of("cancel_download", Json::object({{"key", "i:v"}})), nullptr);
  // Cancelling a key that nothing downloads must not leave an entry in the registry.
  EXPECT_EQ(store_->downloads().size(), 0u);  // nothing downloads the key: nothing is kept
}

TEST_F(DispatchTest, StageCommands) {
  EXPECT_EQ(value_of("stage_mounted", Json::object()), nullptr);
  EXPECT_EQ(value_of("stage_set_fullscreen", Json::object({{"fullscreen", false}})), false);
  EXPECT_EQ(write_json(value_of("window_report", Json::object())),
            R"([{"label":"main","url":"u","visible":true,"title":"T","mounted":true}])");
  EXPECT_EQ(write_json(value_of("close_stage_window", Json::object())),
            R"({"existed":true,"labels":["main"]})");
  EXPECT_EQ(value_of("open_stage_window", Json::object()), nullptr);
  // The calls are recorded in the order the commands ran, and the fullscreen request with false is
  // recorded as "windowed".
  EXPECT_EQ(stage_.calls, (std::vector<std::string>{"mounted", "windowed", "close", "open"}));

  // Opening waits for the main loop: nothing happens inside the request itself.
  bool answered = false;
  // open_stage_window is handled, but its reply waits in the UI queue until run_all.
  EXPECT_TRUE(dispatcher_.invoke("open_stage_window", Json::object(),
                                 [&](CommandResult) { answered = true; }));
  EXPECT_FALSE(answered);
  work_.run_all();
  EXPECT_TRUE(answered);
}

// Downloads are spawned as tasks. A command invoked after them still answers at once, and each
// download answers on its own when its task runs.
TEST_F(DispatchTest, DownloadsRunAsTasksAndLaterCommandsDoNotWait) {
  open_store();
  std::vector<DownloadRequest> ran;
  dispatcher_.set_download([&](const Ticket& ticket, const DownloadRequest& r, Store&, EventBus&) {
    // The earlier cancel of "i:v" must not mark this new download as cancelled.
    EXPECT_FALSE(ticket->cancelled());
    ran.push_back(r);
    if (r.artifactId == "bad") throw std::runtime_error("server returned 404");
    return DownloadOutcome{
        StoredBlob{r.itemId, r.versionId, r.artifactId, "h", 3, "c", r.mime, r.filename, "1"},
        std::nullopt};
  });
  // Cancels "i:v" before any download of that key has started.
  store_->downloads().cancel("i:v");  // left from an earlier download
  std::vector<CommandResult> answers;
  Json bad = request_json();
  bad["artifactId"] = "bad";
  ASSERT_TRUE(dispatcher_.invoke("download_artifact", Json::object({{"request", request_json()}}),
                                 [&](CommandResult r) { answers.push_back(r); }));
  ASSERT_TRUE(dispatcher_.invoke("download_artifact", Json::object({{"request", bad}}),
                                 [&](CommandResult r) { answers.push_back(r); }));
  ASSERT_TRUE(dispatcher_.invoke("secret_get", Json::object({{"key", "k"}}),
                                 [&](CommandResult r) { answers.push_back(r); }));
  // answers[0] is the secret_get reply; neither download has run yet.
  ASSERT_EQ(answers.size(), 1u);  // the secret answered while both downloads wait
  EXPECT_TRUE(ran.empty());
  work_.run_all();
  ASSERT_EQ(answers.size(), 3u);
  // answers[1] is the first download: the blob from the download function, plus a null thumbnail
  // handle.
  EXPECT_EQ(
      write_json(answers[1].value),
      R"({"blob":{"itemId":"i","versionId":"v","artifactId":"a","handle":"h","sizeBytes":3,)"
      R"("checksumSha256":"c","mime":"m","filename":"f","verifiedAt":"1"},"thumbnailHandle":null})");
  // The second download threw, and its answer is a failure carrying the exception's text.
  EXPECT_FALSE(answers[2].ok);
  EXPECT_EQ(answers[2].error, "server returned 404");
  // Downloads that end in success and in failure both leave the registry.
  EXPECT_EQ(store_->downloads().size(), 0u);  // both ended: the registry holds nothing
}

// page_gone cancels only downloads that the named window started before the call. The start lambda
// passes the window label as invoke's fourth argument, and all three tasks stay queued until
// run_all.
TEST_F(DispatchTest, APageThatGoesAwayCancelsItsOwnDownloadsOnly) {
  open_store();
  std::map<std::string, bool> cancelled;
  dispatcher_.set_download([&](const Ticket& ticket, const DownloadRequest& r, Store&, EventBus&) {
    cancelled[r.key] = ticket->cancelled();
    return DownloadOutcome{};
  });
  const auto start = [&](const std::string& key, const std::string& window) {
    Json request = request_json();
    request["key"] = key;
    EXPECT_TRUE(dispatcher_.invoke(
        "download_artifact", Json::object({{"request", request}}), [](CommandResult) {}, window));
  };
  start("old:1", "main");
  start("stage:1", "stage");
  // new:1 is started after this call, so it must run uncancelled even though it comes from the
  // same window.
  dispatcher_.page_gone("main");  // reloaded: the new page's downloads come after
  start("new:1", "main");
  work_.run_all();
  EXPECT_EQ(cancelled,
            (std::map<std::string, bool>{{"old:1", true}, {"stage:1", false}, {"new:1", false}}));
}

// A system out of threads: the download answers with the failure instead of throwing out of the
// request (which would end the program from inside the web view's callback).
TEST_F(DispatchTest, ATaskThatCannotStartIsTheCommandsFailure) {
  // A task runner whose spawn fails the way thread creation does when the system is out of
  // resources.
  struct NoThreads : TaskRunner {
    void spawn(std::function<void()>) override {
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
  } no_threads;
  // A separate dispatcher so that only downloads go through the failing runner, while the UI posts
  // still use work_.
  Dispatcher dispatcher{secret_calls_, stage_, no_threads, work_, events_};
  store_ = setup_store(dir_);
  dispatcher.set_store(store_.get());
  std::vector<CommandResult> answers;
  bool handled = false;
  // invoke must report the command as handled and answer with a failure, rather than let the
  // exception escape.
  EXPECT_NO_THROW(handled = dispatcher.invoke("download_artifact",
                                              Json::object({{"request", request_json()}}),
                                              [&](CommandResult r) { answers.push_back(r); }));
  EXPECT_TRUE(handled);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_FALSE(answers[0].ok);
  // rfind at position 0 returns 0 only when the error starts with the given prefix.
  EXPECT_EQ(answers[0].error.rfind("the download could not be started: ", 0), 0u)
      << answers[0].error;
}

}  // namespace
}  // namespace halvex
