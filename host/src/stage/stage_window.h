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

class StageWindow : public StageControl, public std::enable_shared_from_this<StageWindow> {
 public:
  StageWindow(WindowRegistry& windows, UiThread& ui,
              std::chrono::milliseconds title_refresh_delay = std::chrono::seconds(4));

  void open_stage(Reply reply) override;
  void close_stage(Reply reply) override;
  CommandResult set_fullscreen(bool fullscreen) override;
  void mounted() override;
  Json window_report() override;

  bool is_mounted() const { return mounted_.load(); }

 private:
  void open_on_ui(const Reply& reply);
  void close_on_ui(const Reply& reply);
  void refresh_title();

  WindowRegistry& windows_;
  UiThread& ui_;
  std::chrono::milliseconds refresh_delay_;
  std::atomic<bool> mounted_{false};
};

}  // namespace halvex
