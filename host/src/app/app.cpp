#include "app/app.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <keybinder.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "download/download.h"
#include "lib/dispatch.h"
#include "platform/app_config.h"
#include "platform/bounded_secrets.h"
#include "platform/gtk/asset_server.h"
#include "platform/gtk/command_router.h"
#include "platform/gtk/embedded_assets.h"
#include "platform/gtk/main_loop.h"
#include "platform/gtk/secrets_libsecret.h"
#include "platform/gtk/web_app.h"
#include "platform/gtk/web_sandbox.h"
#include "platform/instance_lock.h"
#include "platform/startup.h"
#include "stage/stage_window.h"
#include "store/store.h"

namespace halvex::app {

using namespace gtk;

namespace {

// How long a credential-store call may take before the page hears that the store is unavailable.
constexpr std::chrono::seconds kSecretBound{10};

using startup::end_process;
using startup::fatal;

// What the main loop needs to answer a second copy of the program.
struct Instance {
  InstanceLock& lock;
  WebApp& app;
};

// The compiled-in context: everything the windows need is constant except the embedded front end,
// which a broken build can lack.
std::string check_context() {
  if (embedded_asset_count() == 0 || !find_embedded_asset("/index.html")) {
    return "the embedded front end is missing";
  }
  return {};
}

}  // namespace

int run(int argc, char** argv) {
  // Before any thread: the environment is changed here, and WebKit reads it later.
  if (const auto notice = keep_web_sandbox_on()) std::fprintf(stderr, "%s\n", notice->c_str());
  const startup::Options options = startup::read_options(argc, argv);
  if (const std::string failure = startup::create_context(check_context); !failure.empty()) {
    fatal("the generated application context failed during creation: " + failure);
  }
  // Resolved here for the asset server's scope; a missing one ends the set-up step below, once
  // the main window exists. Until then the empty scope refuses every file.
  const std::optional<std::filesystem::path> data_dir = local_data_dir(config::kIdentifier);
  // Before any window: a second copy only brings the first one's window forward.
  InstanceLock instance = data_dir ? InstanceLock::acquire(*data_dir) : InstanceLock();
  if (instance.outcome() == InstanceLock::Outcome::kRefused) fatal(instance.refusal());
  if (instance.outcome() == InstanceLock::Outcome::kOtherRunning) {
    std::fprintf(stderr, "%s is already running: its window was brought forward\n",
                 config::kProductName);
    end_process(0);
  }

  if (!gtk_init_check(&argc, &argv)) {
    fatal("error while running Halvex Presenter: the display could not be opened");
  }
  g_set_application_name(config::kProductName);
  // The pages are dark: GTK's dark variant keeps what WebKit leaves to GTK (a select's drop-down
  // menu, the form controls' native parts) from painting light widgets into them, and the web
  // view then reports a preferred dark colour scheme.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  keybinder_init();
  // Changes the environment: before the thread below.
  if (const auto notice = keep_pages_off_gone_accessibility_bus()) {
    std::fprintf(stderr, "%s\n", notice->c_str());
  }

  // Bubblewrap takes a tenth of a second or more to answer: asked now, heard before any window.
  std::future<std::optional<std::string>> sandbox_refusal;
  try {
    sandbox_refusal = std::async(std::launch::async, web_sandbox_refusal);
  } catch (const std::exception& e) {
    fatal(std::string("error while running Halvex Presenter: ") + e.what());
  }

  std::unique_ptr<AssetServer> assets;
  try {
    assets = std::make_unique<AssetServer>(data_dir.value_or(std::filesystem::path()),
                                           config::kAppOrigin);
  } catch (const std::exception& e) {
    fatal(std::string("error while running Halvex Presenter: ") + e.what());
  }

  WebAppSettings settings;
  settings.content_security_policy = config::content_security_policy(assets->origin());
  settings.asset_base_url = assets->base_url();
  settings.automation = options.automation;

  GlibUiThread ui;
  ThreadTaskRunner tasks;
  WebApp app(ui, settings);
  LibsecretSecretStore keyring;
  std::unique_ptr<BoundedSecretCalls> secrets;
  try {
    secrets = std::make_unique<BoundedSecretCalls>(keyring, kSecretBound);
  } catch (const std::exception& e) {
    fatal(std::string("error while running Halvex Presenter: ") + e.what());
  }
  // The boot's first read of a credential need not wait for the connection to the keyring.
  secrets->run(
      [](SecretStore& s) {
        s.prepare();
        return Json(nullptr);
      },
      [](CommandResult) {});
  auto stage = std::make_shared<StageWindow>(app, ui, app);
  app.set_on_window_lost(
      [stage](const std::string& label, WindowLoss loss) { stage->window_lost(label, loss); });
  Dispatcher dispatcher(*secrets, *stage, tasks, ui, app);
  dispatcher.set_download(
      [](const Ticket& ticket, const DownloadRequest& request, Store& store, EventBus& events) {
        return download_artifact(ticket, request, store, events);
      });
  CommandRouter router(app, ui,
                       [&dispatcher](const std::string& label, const std::string& name,
                                     const Json& args, Reply reply) {
                         return dispatcher.invoke(name, args, std::move(reply), label);
                       });
  app.set_command_sink(
      [&router](const std::string& label, const std::string& name, const Json& args, Reply reply) {
        router.handle(label, name, args, std::move(reply));
      });
  app.set_on_page_gone([&router, &dispatcher](const std::string& label) {
    router.release_window(label);
    dispatcher.page_gone(label);
  });
  app.set_await_page_end([&dispatcher](const std::string& label, std::function<void()> then) {
    dispatcher.when_downloads_ended(label, std::move(then));
  });
  // Destroying the main window ends the program, the Stage window with it.
  app.set_on_quit([] { gtk_main_quit(); });

  // Before the first web process: outside the sandbox the pages would see the user's files.
  if (const auto refusal = sandbox_refusal.get()) {
    std::fprintf(stderr, "%s\n", refusal->c_str());
    show_start_refusal(*refusal);
    end_process(config::kFatalExitCode);
  }
  try {
    app.open_main_window();
  } catch (const std::exception& e) {
    fatal(std::string("Failed to setup app: ") + e.what());
  }
  // Set-up runs after the main window exists and before the loop serves any request.
  std::unique_ptr<Store> store;
  try {
    if (!data_dir) throw std::runtime_error("the OS must provide a local data directory");
    store = setup_store(*data_dir);
  } catch (const std::exception& e) {
    fatal(std::string("Failed to setup app: ") + e.what());
  }
  dispatcher.set_store(store.get());
  Instance forward{instance, app};  // lives as long as the main loop
  if (instance.signal_fd() >= 0) {
    g_unix_fd_add(
        instance.signal_fd(), G_IO_IN,
        +[](gint, GIOCondition, gpointer data) -> gboolean {
          auto* self = static_cast<Instance*>(data);
          if (self->lock.take_requests()) (void)self->app.focus(config::kMainLabel);
          return G_SOURCE_CONTINUE;
        },
        &forward);
  }

  gtk_main();
  end_process(0);
}

}  // namespace halvex::app
