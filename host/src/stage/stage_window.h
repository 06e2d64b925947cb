#pragma once
// The Stage window: the second, full-screen window that is shared into a meeting. Its title stays
// neutral (it shows in screen-share pickers) and gains " — app loaded" once its page mounted.

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "platform/services.h"
#include "platform/windows.h"

namespace halvex {

std::string stage_title(bool mounted);

// The event that tells the pages how the Stage window was lost: {"cause": "crashed"} when its page
// crashed and is being loaded again, {"cause": "stopped"} when it crashed too often and was left
// out (the window stays, black, until the next opening loads it again), {"cause": "closed"} when
// the window manager closed it.
inline constexpr const char* kStageLostEvent = "stage-lost";
Json stage_lost_payload(WindowLoss loss);

class StageWindow : public StageControl, public std::enable_shared_from_this<StageWindow> {
 public:
  StageWindow(WindowRegistry& windows, UiThread& ui, EventBus& events,
              std::chrono::milliseconds title_refresh_delay = std::chrono::seconds(4));

  void open_stage(Reply reply) override;
  void close_stage(Reply reply) override;
  CommandResult set_fullscreen(bool fullscreen) override;
  void mounted() override;
  Json window_report() override;
  // A window went away without the host asking (UI thread): when it is the Stage window, its page
  // counts as not mounted until the new page says so, and the pages hear what happened.
  void window_lost(std::string_view label, WindowLoss loss);

  bool is_mounted() const { return mounted_.load(); }

 private:
  void open_on_ui(const Reply& reply);
  void close_on_ui(const Reply& reply);
  void refresh_title();

  WindowRegistry& windows_;
  UiThread& ui_;
  EventBus& events_;
  std::chrono::milliseconds refresh_delay_;
  std::atomic<bool> mounted_{false};
  bool page_stopped_ = false;  // UI thread
};

}  // namespace halvex
