/*
 * Exercises StageWindow against three fakes: FakeWindows keeps its windows in memory, records
 * every build, show, focus and reload, and can be made to fail create, set_fullscreen, destroy or
 * reload; QueueUi holds posted work until drain runs it; RecordedEvents keeps every emitted event.
 * The fixture's call helper invokes an open or close command, checks that nothing answered before
 * the queue is drained, then drains and returns the reply. Each test starts with a visible "main"
 * window, so reports and close outcomes always have a second label to list.
 */
#include "stage/stage_window.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/app_config.h"

namespace halvex {
namespace {

// The Stage window's title before its page has mounted, with the compiled-in version.
std::string stage_title() {
  // Spells the product name out instead of reading config::kProductName, so every title check also
  // pins that name.
  return std::string("Halvex Presenter ") + config::kVersion + " — Stage";
}

// Windows are keyed by label with std::less<> so string_view lookups need no copy; each *_failure,
// when set, makes the matching call answer that text and change nothing.
class FakeWindows : public WindowRegistry {
 public:
  std::map<std::string, WindowSnapshot, std::less<>> open;
  std::map<std::string, bool, std::less<>> fullscreen;
  std::vector<WebWindowSpec> built;
  std::optional<std::string> create_failure;
  std::optional<std::string> fullscreen_failure;
  std::optional<std::string> destroy_failure;
  std::optional<std::string> reload_failure;
  std::vector<std::string> reloaded;

  bool exists(std::string_view label) override { return open.count(label) > 0; }
  std::vector<WindowSnapshot> windows() override {
    std::vector<WindowSnapshot> out;
    // Answers in reverse label order, so only the sorting in window_report and close_stage can
    // give the ascending order the tests expect.
    for (auto it = open.rbegin(); it != open.rend(); ++it) out.push_back(it->second);
    return out;
  }
  std::optional<std::string> create(const WebWindowSpec& spec) override {
    if (create_failure) return create_failure;
    built.push_back(spec);
    // Every built window reports the same URL, shows as visible and takes the title from its spec.
    open[spec.label] = {spec.label, "halvex://localhost/index.html", true, spec.title};
    fullscreen[spec.label] = spec.fullscreen;
    return std::nullopt;
  }
  std::optional<std::string> show(std::string_view label) override {
    shown.emplace_back(label);
    return std::nullopt;
  }
  std::optional<std::string> set_fullscreen(std::string_view label, bool on) override {
    if (fullscreen_failure) return fullscreen_failure;
    fullscreen[std::string(label)] = on;
    return std::nullopt;
  }
  std::vector<std::string> focused;
  std::vector<std::string> shown;
  std::optional<std::string> focus(std::string_view label) override {
    focused.emplace_back(label);
    return std::nullopt;
  }
  std::optional<std::string> set_title(std::string_view label, std::string_view title) override {
    open.find(label)->second.title = std::string(title);
    return std::nullopt;
  }
  std::optional<std::string> destroy(std::string_view label) override {
    if (destroy_failure) return destroy_failure;
    open.erase(open.find(label));
    return std::nullopt;
  }
  std::optional<std::string> reload(std::string_view label) override {
    if (reload_failure) return reload_failure;
    // Only a successful reload is recorded, so after a failed one `reloaded` is unchanged while
    // the stage destroys and rebuilds the window.
    reloaded.emplace_back(label);
    return std::nullopt;
  }
};

// Runs posted work when drained, like a main loop.
class QueueUi : public UiThread {
 public:
  // The mutex is needed because the detached title-refresh thread posts from its own thread while
  // the test thread drains.
  void post(std::function<void()> work) override {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
  }
  // Takes one item at a time and runs it outside the lock, so work posted while draining neither
  // deadlocks nor waits: the loop runs it before returning.
  void drain() {
    for (;;) {
      std::function<void()> work;
      {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return;
        work = std::move(queue_.front());
        queue_.erase(queue_.begin());
      }
      work();
    }
  }

 private:
  std::mutex mutex_;
  std::vector<std::function<void()>> queue_;
};

class RecordedEvents : public EventBus {
 public:
  std::vector<std::pair<std::string, Json>> sent;
  void emit(std::string_view event, const Json& payload) override {
    sent.emplace_back(std::string(event), payload);
  }
};

class StageWindowTest : public ::testing::Test {
 protected:
  StageWindowTest() {
    windows.open["main"] = {"main", "halvex://localhost/index.html", true, "Halvex Presenter"};
  }
  // A title-refresh thread posts to `ui` after its delay: let it finish before `ui` goes away.
  ~StageWindowTest() override { std::this_thread::sleep_for(kRefreshDelay * 5); }

  // Keeps the delayed title refresh short; the destructor waits five times this, 100 ms, for the
  // detached thread to post.
  static constexpr std::chrono::milliseconds kRefreshDelay{20};
  // Takes a pointer to open_stage or close_stage; the reply lambda captures `result` by reference,
  // which stays valid because the drain happens before this returns.
  CommandResult call(void (StageWindow::*op)(Reply)) {
    CommandResult result = CommandResult::failure("no reply");
    ((*stage).*op)([&](CommandResult r) { result = std::move(r); });
    EXPECT_EQ(result.error, "no reply");  // answered only from the main loop
    ui.drain();
    return result;
  }

  FakeWindows windows;
  QueueUi ui;
  RecordedEvents events;
  std::shared_ptr<StageWindow> stage =
      std::make_shared<StageWindow>(windows, ui, events, kRefreshDelay);
};

// Three openings: the first builds and focuses, the next two only show and restore full screen, so
// built and focused keep one entry while shown grows to two.
TEST_F(StageWindowTest, OpensOnceWithItsSettingsAndRaisesAfterwards) {
  EXPECT_EQ(call(&StageWindow::open_stage).value, nullptr);
  ASSERT_EQ(windows.built.size(), 1u);
  const auto& spec = windows.built[0];
  EXPECT_EQ(spec.label, "stage");
  EXPECT_EQ(spec.title, stage_title());
  // The page is marked as the Stage's first thing, before its own scripts run.
  EXPECT_TRUE(spec.init_script.starts_with("window.__HALVEX_STAGE__ = true;\n"));
  EXPECT_EQ(std::tie(spec.width, spec.height, spec.min_width, spec.min_height),
            std::make_tuple(1440, 810, 640, 360));
  EXPECT_TRUE(spec.fullscreen);
  EXPECT_TRUE(spec.autoplay_with_sound);
  EXPECT_EQ(spec.background, "#000000");

  EXPECT_EQ(windows.focused, std::vector<std::string>{"stage"});

  // Raising shows it again in full screen and leaves the focus where it is (the cockpit).
  windows.fullscreen["stage"] = false;
  EXPECT_TRUE(call(&StageWindow::open_stage).ok);
  EXPECT_TRUE(call(&StageWindow::open_stage).ok);
  EXPECT_EQ(windows.built.size(), 1u);
  EXPECT_TRUE(windows.fullscreen["stage"]);
  EXPECT_EQ(windows.shown, (std::vector<std::string>{"stage", "stage"}));
  EXPECT_EQ(windows.focused, std::vector<std::string>{"stage"});
}

// Each case remounts first, so mounted_after shows whether that loss cleared the flag; the fake
// keeps the window after kClosedOutside, so its title keeps " — app loaded".
TEST_F(StageWindowTest, ALostStageIsReportedAndACrashedPageCountsAsNotMounted) {
  call(&StageWindow::open_stage);
  stage->mounted();
  struct Case {
    WindowLoss loss;
    bool mounted_after;
    const char* title_after;
    const char* payload;
  };
  // The titles spell the version out, so they must match config::kVersion.
  const Case cases[] = {
      {WindowLoss::kPageCrashed, false, "Halvex Presenter 0.1.11 — Stage",
       R"({"cause":"crashed"})"},
      {WindowLoss::kPageStopped, false, "Halvex Presenter 0.1.11 — Stage",
       R"({"cause":"stopped"})"},
      {WindowLoss::kClosedOutside, true, "Halvex Presenter 0.1.11 — Stage — app loaded",
       R"({"cause":"closed"})"},
  };
  for (const auto& c : cases) {
    stage->mounted();
    events.sent.clear();
    stage->window_lost("stage", c.loss);
    EXPECT_EQ(stage->is_mounted(), c.mounted_after);
    EXPECT_EQ(windows.open["stage"].title, c.title_after);
    ASSERT_EQ(events.sent.size(), 1u);
    EXPECT_EQ(events.sent[0].first, "stage-lost");
    EXPECT_EQ(events.sent[0].second.dump(), c.payload);
  }
  // The main window's losses are not the Stage's.
  events.sent.clear();
  // A loss under any other label returns before emitting anything.
  stage->window_lost("main", WindowLoss::kPageCrashed);
  EXPECT_TRUE(events.sent.empty());
}

// Traces page_stopped_: set by a kPageStopped loss, consumed by the next opening, and cleared by
// close_stage or a kClosedOutside loss.
TEST_F(StageWindowTest, TheNextOpeningLoadsAStoppedPageAgainInItsWindowOrANewOne) {
  call(&StageWindow::open_stage);
  stage->mounted();
  stage->window_lost("stage", WindowLoss::kPageStopped);
  EXPECT_TRUE(call(&StageWindow::open_stage).ok);
  EXPECT_EQ(windows.reloaded, std::vector<std::string>{"stage"});
  EXPECT_EQ(windows.built.size(), 1u);
  // The reload leaves the window in place, so the opening falls through to the raise branch and
  // shows it once.
  EXPECT_EQ(windows.shown, std::vector<std::string>{"stage"});
  // Still false: the kPageStopped loss cleared it and the reloaded page has not called mounted.
  EXPECT_FALSE(stage->is_mounted());
  // Once: a page that runs is only raised by the next move.
  EXPECT_TRUE(call(&StageWindow::open_stage).ok);
  EXPECT_EQ(windows.reloaded.size(), 1u);

  // A window that cannot load it gives way to a new one.
  stage->window_lost("stage", WindowLoss::kPageStopped);
  // With reload failing, open_on_ui destroys the window and builds a second one.
  windows.reload_failure = "the view is gone";
  EXPECT_TRUE(call(&StageWindow::open_stage).ok);
  EXPECT_EQ(windows.built.size(), 2u);
  windows.reload_failure.reset();

  // Closed by Stop or by the window manager, a stopped page is forgotten: the next opening builds.
  for (bool by_stop : {true, false}) {
    // Each pass ends with one more build, 2 + 2 = 4, and no further reload because the flag was
    // cleared before the opening.
    stage->window_lost("stage", WindowLoss::kPageStopped);
    if (by_stop) {
      call(&StageWindow::close_stage);
    } else {
      windows.open.erase("stage");
      stage->window_lost("stage", WindowLoss::kClosedOutside);
    }
    call(&StageWindow::open_stage);
  }
  EXPECT_EQ(windows.built.size(), 4u);
  EXPECT_EQ(windows.reloaded.size(), 1u);
}

// Main is listed before stage although the fake answers in reverse; mounted is true only on the
// stage row.
TEST_F(StageWindowTest, MountedFlagDrivesTitleAndReport) {
  call(&StageWindow::open_stage);
  auto report = stage->window_report();
  EXPECT_EQ(report.dump(),
            R"([{"label":"main","url":"halvex://localhost/index.html","visible":true,)"
            R"("title":"Halvex Presenter","mounted":false},)"
            R"({"label":"stage","url":"halvex://localhost/index.html","visible":true,)"
            R"("title":")" +
                stage_title() + R"(","mounted":false}])");
  stage->mounted();
  EXPECT_EQ(windows.open["stage"].title, stage_title() + " — app loaded");
  report = stage->window_report();
  EXPECT_FALSE(report[0]["mounted"].get<bool>());
  EXPECT_TRUE(report[1]["mounted"].get<bool>());

  // Closing keeps the flag; only a new window starts over, and the delayed refresh puts the title
  // right again.
  call(&StageWindow::close_stage);
  EXPECT_TRUE(stage->is_mounted());
  // open_on_ui stores false before building, so a new window starts unmounted.
  call(&StageWindow::open_stage);
  EXPECT_FALSE(stage->is_mounted());
  // The stale title is set after open returns, so only the delayed refresh can restore it; each
  // pass drains what the refresh thread has posted.
  windows.open["stage"].title = "stale";
  // The refresh comes when its thread gets to it, which on a busy machine may take a while.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  do {
    std::this_thread::sleep_for(kRefreshDelay);
    ui.drain();
  } while (windows.open["stage"].title != stage_title() &&
           std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(windows.open["stage"].title, stage_title());
}

// A snapshot with every optional empty reports "unknown", false and an empty title; index 1 is the
// stage row because "main" sorts first.
TEST_F(StageWindowTest, UnreadableMembersAreReportedWithDefaults) {
  windows.open["stage"] = {"stage", std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(stage->window_report()[1].dump(),
            R"({"label":"stage","url":"unknown","visible":false,"title":"","mounted":false})");
}

// Closing with no stage still succeeds with existed false; set_fullscreen answers directly, not
// through the queue, so it needs no drain.
TEST_F(StageWindowTest, CloseAndFullscreenOutcomes) {
  EXPECT_EQ(call(&StageWindow::close_stage).value.dump(), R"({"existed":false,"labels":["main"]})");
  auto no_window = stage->set_fullscreen(true);
  EXPECT_FALSE(no_window.ok);
  EXPECT_EQ(no_window.error, "the stage window is not open");

  call(&StageWindow::open_stage);
  auto off = stage->set_fullscreen(false);
  // A successful set_fullscreen answers the value it was asked for.
  EXPECT_EQ(off.value, false);
  EXPECT_FALSE(windows.fullscreen["stage"]);
  EXPECT_EQ(call(&StageWindow::close_stage).value.dump(), R"({"existed":true,"labels":["main"]})");
}

// Failed calls leave the fake unchanged: full screen stays true from the build and the stage
// window still exists.
TEST_F(StageWindowTest, FailedFullscreenAndCloseAreReported) {
  call(&StageWindow::open_stage);
  windows.fullscreen_failure = "the window manager refused";
  auto fullscreen = stage->set_fullscreen(false);
  EXPECT_FALSE(fullscreen.ok);
  EXPECT_EQ(fullscreen.error, "could not change fullscreen: the window manager refused");
  EXPECT_TRUE(windows.fullscreen["stage"]);

  windows.destroy_failure = "window busy";
  auto closed = call(&StageWindow::close_stage);
  EXPECT_FALSE(closed.ok);
  EXPECT_EQ(closed.error, "could not close the stage window: window busy");
  EXPECT_TRUE(windows.exists("stage"));
}

// With create failing nothing is built, and open_on_ui returns before focusing or starting the
// refresh thread.
TEST_F(StageWindowTest, BuildFailureIsReported) {
  windows.create_failure = "no display";
  auto result = call(&StageWindow::open_stage);
  EXPECT_EQ(result.error, "could not open the stage window: no display");
}

}  // namespace
}  // namespace halvex
