// The command dispatcher's reading of a page's request: any name and any JSON arguments answer
// exactly once, with a result or one sentence, and never reach a body with a refused argument.
// Input: the command name, a line break, then the arguments as JSON text.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "lib/dispatch.h"

using namespace halvex;
namespace fs = std::filesystem;

namespace {

struct Secrets : SecretStore {
  std::map<std::string, std::string> entries;
  std::optional<std::string> get(const std::string& key) override {
    auto it = entries.find(key);
    return it == entries.end() ? std::nullopt : std::optional(it->second);
  }
  void set(const std::string& key, const std::string& value) override {
    if (entries.size() < 64) entries[key] = value;
  }
  void remove(const std::string& key) override { entries.erase(key); }
};

// Runs each credential-store call at once.
struct InlineSecretCalls : SecretCalls {
  SecretStore& store;
  explicit InlineSecretCalls(SecretStore& s) : store(s) {}
  void run(Call call, Reply reply) override {
    try {
      reply(CommandResult::success(call(store)));
    } catch (const std::exception& e) {
      reply(CommandResult::failure(e.what()));
    }
  }
};

struct Stage : StageControl {
  void open_stage(Reply reply) override { reply(CommandResult::success(nullptr)); }
  void close_stage(Reply reply) override {
    reply(CommandResult::success(StageCloseOutcome{false, {"main"}}));
  }
  CommandResult set_fullscreen(bool fullscreen) override {
    return CommandResult::success(fullscreen);
  }
  void mounted() override {}
  Json window_report() override { return Json::array(); }
};

struct Inline : TaskRunner, UiThread {
  std::deque<std::function<void()>> queue;
  void spawn(std::function<void()> work) override { queue.push_back(std::move(work)); }
  void post(std::function<void()> work) override { queue.push_back(std::move(work)); }
  void run_all() {
    while (!queue.empty()) {
      auto work = std::move(queue.front());
      queue.pop_front();
      work();
    }
  }
};

struct NoEvents : EventBus {
  void emit(std::string_view, const Json&) override {}
};

struct Host {
  fs::path dir;
  std::unique_ptr<Store> store;
  Secrets secrets;
  InlineSecretCalls secret_calls{secrets};
  Stage stage;
  Inline work;
  NoEvents events;
  Dispatcher dispatcher{secret_calls, stage, work, work, events};

  Host() {
    char tmpl[] = "/tmp/halvex-dispatch-fuzz-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) std::abort();
    dir = tmpl;
    store = setup_store(dir);
    dispatcher.set_store(store.get());
    // The download body itself is the download tests' business; here only its arguments count.
    dispatcher.set_download(
        [](const Ticket&, const DownloadRequest&, Store&, EventBus&) { return DownloadOutcome{}; });
  }
  ~Host() {
    store.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Host host;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto line = text.find('\n');
  const std::string name = text.substr(0, line);
  const Json args = line == std::string::npos ? Json::object()
                                              : Json::parse(text.substr(line + 1), nullptr, false);
  if (args.is_discarded()) return 0;

  int answers = 0;
  const bool handled = host.dispatcher.invoke(
      name, args,
      [&](CommandResult result) {
        ++answers;
        if (!result.ok && result.error.empty()) std::abort();
        if (result.ok) (void)write_json(result.value);
      },
      "main");
  host.work.run_all();
  if (handled != is_host_command(name)) std::abort();
  if (handled && answers != 1) std::abort();
  if (!handled && answers != 0) std::abort();
  if (host.store->downloads().size() != 0) std::abort();  // every download let go of its key
  return 0;
}
