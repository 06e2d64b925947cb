#include "stage/stage_window.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "platform/app_config.h"
#include "records/records.h"

namespace halvex {
namespace {

// Marks the page as the Stage's before its own scripts run, and its root element the moment that
// exists: the stylesheet then draws the page black from the first frame, where the program's own
// dark blue would otherwise show on the shared screen until the Stage is drawn.
constexpr const char* kStageInitScript =
    "window.__HALVEX_STAGE__ = true;\n"
    "(() => {\n"
    "  const mark = () => {\n"
    "    document.documentElement.dataset.stage = \"\";\n"
    "    document.documentElement.style.background = \"#000\";\n"
    "  };\n"
    "  if (document.documentElement) return mark();\n"
    "  new MutationObserver((_, seen) => {\n"
    "    if (!document.documentElement) return;\n"
    "    seen.disconnect();\n"
    "    mark();\n"
    "  }).observe(document, { childList: true });\n"
    "})();";

}  // namespace

std::string stage_title(bool mounted) {
  std::string title = std::string(config::kProductName) + " " + config::kVersion + " — Stage";
  if (mounted) title += " — app loaded";
  return title;
}

Json stage_lost_payload(WindowLoss loss) {
  switch (loss) {
    case WindowLoss::kPageCrashed:
      return {{"cause", "crashed"}};
    case WindowLoss::kPageStopped:
      return {{"cause", "stopped"}};
    case WindowLoss::kClosedOutside:
      break;
  }
  return {{"cause", "closed"}};
}

StageWindow::StageWindow(WindowRegistry& windows, UiThread& ui, EventBus& events,
                         std::chrono::milliseconds title_refresh_delay)
    : windows_(windows), ui_(ui), events_(events), refresh_delay_(title_refresh_delay) {}

// Building or destroying a window is main-loop work, so both answer from there.
void StageWindow::open_stage(Reply reply) {
  ui_.post([self = shared_from_this(), reply = std::move(reply)] { self->open_on_ui(reply); });
}

void StageWindow::close_stage(Reply reply) {
  ui_.post([self = shared_from_this(), reply = std::move(reply)] { self->close_on_ui(reply); });
}

void StageWindow::open_on_ui(const Reply& reply) {
  const std::string label = config::kStageLabel;
  if (page_stopped_ && windows_.exists(label)) {
    // The page left out after crashing too often is loaded again in the same window, which may be
    // the one shared into the meeting; a window that cannot load it gives way to a new one.
    if (windows_.reload(label)) (void)windows_.destroy(label);
  }
  page_stopped_ = false;
  if (windows_.exists(label)) {
    // Raising is best effort: the window is usable without it. It takes no focus: every move from
    // the cockpit raises the Stage again, and the cockpit's keys must keep working after the first.
    (void)windows_.show(label);
    (void)windows_.set_fullscreen(label, true);
    reply(CommandResult::success(nullptr));
    return;
  }
  mounted_.store(false);
  WebWindowSpec spec;
  spec.label = label;
  spec.title = stage_title(mounted_.load());
  spec.init_script = kStageInitScript;
  spec.width = 1440;
  spec.height = 810;
  spec.min_width = 640;
  spec.min_height = 360;
  spec.fullscreen = true;
  spec.autoplay_with_sound = true;
  spec.background = "#000000";
  if (auto failure = windows_.create(spec)) {
    reply(CommandResult::failure("could not open the stage window: " + *failure));
    return;
  }
  (void)windows_.focus(label);
  // Catches a page that mounted while the window was still being built. Without the thread the
  // window is still usable and `stage_mounted` still retitles it.
  try {
    std::thread([self = shared_from_this()] {
      std::this_thread::sleep_for(self->refresh_delay_);
      self->ui_.post([self] { self->refresh_title(); });
    }).detach();
  } catch (const std::system_error&) {
  }
  reply(CommandResult::success(nullptr));
}

void StageWindow::close_on_ui(const Reply& reply) {
  const std::string label = config::kStageLabel;
  const bool existed = windows_.exists(label);
  if (existed) {
    if (auto failure = windows_.destroy(label)) {
      reply(CommandResult::failure("could not close the stage window: " + *failure));
      return;
    }
  }
  page_stopped_ = false;
  StageCloseOutcome outcome;
  outcome.existed = existed;
  for (const auto& w : windows_.windows()) outcome.labels.push_back(w.label);
  std::sort(outcome.labels.begin(), outcome.labels.end());
  reply(CommandResult::success(Json(outcome)));
}

CommandResult StageWindow::set_fullscreen(bool fullscreen) {
  const std::string label = config::kStageLabel;
  if (!windows_.exists(label)) return CommandResult::failure("the stage window is not open");
  if (auto failure = windows_.set_fullscreen(label, fullscreen)) {
    return CommandResult::failure("could not change fullscreen: " + *failure);
  }
  return CommandResult::success(fullscreen);
}

void StageWindow::mounted() {
  mounted_.store(true);
  refresh_title();
}

void StageWindow::refresh_title() {
  const std::string label = config::kStageLabel;
  if (!windows_.exists(label)) return;
  (void)windows_.set_title(label, stage_title(mounted_.load()));
}

void StageWindow::window_lost(std::string_view label, WindowLoss loss) {
  if (label != config::kStageLabel) return;
  page_stopped_ = loss == WindowLoss::kPageStopped;
  if (loss != WindowLoss::kClosedOutside) {
    // No page of the program runs there now: the load check must be able to say so.
    mounted_.store(false);
    refresh_title();
  }
  events_.emit(kStageLostEvent, stage_lost_payload(loss));
}

Json StageWindow::window_report() {
  auto snapshots = windows_.windows();
  std::sort(snapshots.begin(), snapshots.end(),
            [](const WindowSnapshot& a, const WindowSnapshot& b) { return a.label < b.label; });
  Json rows = Json::array();
  for (const auto& w : snapshots) {
    StageWindowInfo row;
    row.label = w.label;
    row.url = w.url.value_or("unknown");
    row.visible = w.visible.value_or(false);
    row.title = w.title.value_or("");
    row.mounted = w.label == config::kStageLabel && mounted_.load();
    rows.push_back(Json(row));
  }
  return rows;
}

}  // namespace halvex
