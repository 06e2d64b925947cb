// The window layer against a real X server and WebKitGTK; run by scripts/tests.d/web-windows.sh
// under Xvfb with a window manager.

#include "platform/gtk/web_app.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/glib_handles.h"
#include "platform/gtk/main_loop.h"

namespace halvex {
namespace {

using Clock = std::chrono::steady_clock;

void pump_main_loop(std::chrono::milliseconds for_at_least = std::chrono::milliseconds(0)) {
  const auto until = Clock::now() + for_at_least;
  do {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(10'000);
  } while (Clock::now() < until);
}

WebWindowSpec stage_spec(const std::string& label = "stage") {
  WebWindowSpec spec;
  spec.label = label;
  spec.title = "web-app-test " + label;
  spec.width = 640;
  spec.height = 360;
  spec.background = "#000000";
  return spec;
}

// The toplevel GTK window with this title, if one is alive.
GtkWindow* toplevel_titled(const std::string& title) {
  GtkWindow* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* at = all; at; at = at->next) {
    auto* window = GTK_WINDOW(at->data);
    const char* t = gtk_window_get_title(window);
    if (t && title == t) found = window;
  }
  g_list_free(all);
  return found;
}

// This process's web processes, by pid: below it, not its children, since WebKit starts each
// through bubblewrap.
std::vector<pid_t> web_processes() {
  std::map<pid_t, pid_t> parent_of;
  std::vector<pid_t> pages;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string comm, state;
    pid_t pid = 0, parent = 0;
    if (!(stat >> pid >> comm >> state >> parent)) continue;
    parent_of[pid] = parent;
    if (state != "Z" && comm == "(WebKitWebProces)") pages.push_back(pid);
  }
  std::vector<pid_t> found;
  for (pid_t page : pages) {
    for (pid_t p = parent_of[page]; p > 1; p = parent_of[p]) {
      if (p == ::getpid()) {
        found.push_back(page);
        break;
      }
    }
  }
  return found;
}

// What a script evaluated in the view's page answers, as text ("(no answer)" when it does not).
std::string page_answer(WebKitWebView* view, const char* script) {
  struct Answer {
    std::string text = "(no answer)";
    bool done = false;
  } answer;
  webkit_web_view_evaluate_javascript(
      view, script, -1, nullptr, nullptr, nullptr,
      +[](GObject* object, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Answer*>(data);
        out->done = true;
        const gtk::ObjectPtr<JSCValue> value(
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, nullptr));
        if (!value) return;
        const gtk::StringPtr text(jsc_value_to_string(value.get()));
        out->text = text.get();
      },
      &answer);
  for (int i = 0; i < 300 && !answer.done; ++i) pump_main_loop(std::chrono::milliseconds(10));
  return answer.text;
}

// Waits until the view's page has loaded in a web process of its own, the one this process has.
pid_t loaded_page(WebKitWebView* view) {
  std::vector<pid_t> pages;
  for (int i = 0; i < 500 && (pages.size() != 1 || webkit_web_view_is_loading(view)); ++i) {
    pump_main_loop(std::chrono::milliseconds(20));
    pages = web_processes();
  }
  return pages.size() == 1 ? pages[0] : 0;
}

std::vector<std::string> labels(WindowRegistry& windows) {
  std::vector<std::string> out;
  for (const auto& w : windows.windows()) out.push_back(w.label);
  std::sort(out.begin(), out.end());
  return out;
}

class WebAppTest : public testing::Test {
 protected:
  WebAppTest() {
    app.set_on_window_lost(
        [this](const std::string& label, WindowLoss loss) { lost.emplace_back(label, loss); });
  }

  gtk::GlibUiThread ui;
  gtk::WebApp app{ui, gtk::WebAppSettings{}};
  std::vector<std::pair<std::string, WindowLoss>> lost;
};

TEST_F(WebAppTest, OpenCloseReopenCloseKeepsOneWindowPerLabel) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(app.create(stage_spec()), std::nullopt);
    EXPECT_EQ(app.create(stage_spec()), "a window labelled stage already exists");
    EXPECT_TRUE(app.exists("stage"));
    EXPECT_EQ(labels(app), std::vector<std::string>{"stage"});
    pump_main_loop(std::chrono::milliseconds(300));

    ASSERT_EQ(app.destroy("stage"), std::nullopt);
    // Gone at once: a report or an open right after the close finds no window of the label.
    EXPECT_FALSE(app.exists("stage"));
    EXPECT_TRUE(labels(app).empty());
    EXPECT_EQ(app.destroy("stage"), "no window labelled stage");
    pump_main_loop(std::chrono::milliseconds(100));
    EXPECT_EQ(toplevel_titled("web-app-test stage"), nullptr);
  }
  // The program's own closes are not losses.
  EXPECT_TRUE(lost.empty());
}

TEST_F(WebAppTest, TheWindowManagerClosingAWindowIsReportedAsALoss) {
  ASSERT_EQ(app.create(stage_spec()), std::nullopt);
  pump_main_loop(std::chrono::milliseconds(300));
  GtkWindow* window = toplevel_titled("web-app-test stage");
  ASSERT_NE(window, nullptr);
  // What a window manager's close does: a delete event, which GTK answers by destroying it.
  gtk_window_close(window);
  pump_main_loop(std::chrono::milliseconds(300));
  EXPECT_FALSE(app.exists("stage"));
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(lost[0], std::make_pair(std::string("stage"), WindowLoss::kClosedOutside));
  // The label is free again.
  ASSERT_EQ(app.create(stage_spec()), std::nullopt);
  ASSERT_EQ(app.destroy("stage"), std::nullopt);
  EXPECT_EQ(lost.size(), 1u);
}

// The main window's sentence is for the representative; any other window may be the one shared
// with the client, so it is left with nothing but its background, and loads the page again on
// request with a fresh allowance.
TEST_F(WebAppTest, APageThatKeepsCrashingIsReloadedAFewTimesThenTheWindowSaysWhatToDo) {
  const std::string kSentence =
      "The page in this window stopped working several times in a row, so Halvex Presenter "
      "stopped reloading it. Close Halvex Presenter and start it again.";
  for (const std::string label : {"stage", "main"}) {
    SCOPED_TRACE(label);
    lost.clear();
    ASSERT_EQ(app.create(stage_spec(label)), std::nullopt);
    auto url = [&] { return app.windows().at(0).url.value_or(""); };
    auto* view =
        WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(toplevel_titled("web-app-test " + label))));
    for (int crash = 1; crash <= 5; ++crash) {
      SCOPED_TRACE(crash);
      // Each page is let load first: WebKit's launcher ends the program when a web process dies
      // before it has told its pid.
      const pid_t page = loaded_page(view);
      ASSERT_NE(page, 0);
      if (crash == 5) {
        EXPECT_EQ(page_answer(view, "document.body.innerText"), label == "main" ? kSentence : "");
        EXPECT_EQ(page_answer(view, "getComputedStyle(document.body).backgroundColor"),
                  label == "main" ? "rgb(0, 10, 25)" : "rgb(0, 0, 0)");
      }
      ::kill(page, SIGKILL);
      pump_main_loop(std::chrono::milliseconds(700));
      // Loaded again three times; the fourth crash in a minute leaves the page stopped, and a
      // crash of the stopped page loads nothing more.
      ASSERT_EQ(lost.size(), static_cast<std::size_t>(std::min(crash, 4)));
      EXPECT_EQ(lost.back().second,
                crash < 4 ? WindowLoss::kPageCrashed : WindowLoss::kPageStopped);
      if (crash < 5) {
        EXPECT_EQ(url(),
                  crash < 4 ? "halvex://localhost/index.html" : "halvex://localhost/page-stopped");
      } else {
        EXPECT_TRUE(web_processes().empty());
      }
    }
    // Asked to, the window loads the page again, and a crash then is loaded again too.
    ASSERT_EQ(app.reload(label), std::nullopt);
    ASSERT_NE(loaded_page(view), 0);
    EXPECT_EQ(url(), "halvex://localhost/index.html");
    ::kill(loaded_page(view), SIGKILL);
    pump_main_loop(std::chrono::milliseconds(700));
    ASSERT_EQ(lost.size(), 5u);
    EXPECT_EQ(lost.back().second, WindowLoss::kPageCrashed);
    EXPECT_NE(loaded_page(view), 0);
    EXPECT_EQ(url(), "halvex://localhost/index.html");
    ASSERT_EQ(app.destroy(label), std::nullopt);
    pump_main_loop(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(app.reload("stage"), "no window labelled stage");
}

}  // namespace
}  // namespace halvex

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (!gtk_init_check(&argc, &argv)) {
    fprintf(stderr, "no display\n");
    return 2;
  }
  return RUN_ALL_TESTS();
}
