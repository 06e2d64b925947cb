#include "platform/automation_end.h"

#include <gtest/gtest.h>

#include <string>

namespace halvex {
namespace {

// Each letter one event: 'c' a page crashed, 's' the session closed with two pages asked, 'r' a
// page answered that it runs, 'd' a page did not answer (its process is gone).
TEST(AutomationEnd, OnlyASessionEndedWithEveryPageRunningEndsTheProgram) {
  const struct {
    const char* events;
    bool ends;
  } cases[] = {
      {"srr", true},   {"sr", false},   {"", false},    {"csrr", false},
      {"scrr", false}, {"srcr", false}, {"srd", false}, {"sdr", false},
  };
  for (const auto& c : cases) {
    AutomationEnd end;
    for (const char event : std::string(c.events)) {
      if (event == 'c') end.page_crashed();
      if (event == 's') end.session_closed(2);
      if (event == 'r') end.page_answered(true);
      if (event == 'd') end.page_answered(false);
    }
    EXPECT_EQ(end.ends_program(), c.ends) << c.events;
  }
}

}  // namespace
}  // namespace halvex
