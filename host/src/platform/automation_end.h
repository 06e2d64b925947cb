#pragma once
// Whether the end of a WebDriver session ends the program. WebKit also ends the session when a
// page under automation crashes, and the program then carries on with the page loaded again. The
// crash report may come before or after the session's end, in the same turn of the main loop or
// a later one, so the session's end asks every page whether its web process still runs: the
// program ends once all have answered that they do, and no page crashed.

#include <cstddef>

namespace halvex {

class AutomationEnd {
 public:
  void page_crashed() { crashed_ = true; }
  // The session ended; `pages` pages were asked whether they still run.
  void session_closed(std::size_t pages) {
    closed_ = true;
    unanswered_ = pages;
  }
  void page_answered(bool running) {
    if (!running) crashed_ = true;
    if (unanswered_ > 0) --unanswered_;
  }
  bool ends_program() const { return closed_ && unanswered_ == 0 && !crashed_; }

 private:
  bool closed_ = false;
  bool crashed_ = false;
  std::size_t unanswered_ = 0;
};

}  // namespace halvex
