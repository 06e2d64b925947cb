#include "platform/connection_admission.h"

#include <gtest/gtest.h>

#include <vector>

namespace halvex {
namespace {

TEST(ConnectionAdmission, TheLongestWaitingConnectionWithoutARequestMakesRoom) {
  struct Case {
    const char* name;
    std::vector<OpenConnection> open;
    Admission expected;
  };
  const std::vector<Case> cases = {
      {"below the cap", {{1, 10, false}, {2, 20, false}}, {true, std::nullopt}},
      {"at the cap, silent ones", {{1, 30, false}, {2, 10, false}, {3, 20, false}}, {true, 2}},
      {"a served one keeps its place", {{1, 5, true}, {2, 10, false}, {3, 20, true}}, {true, 2}},
      {"every one served: the newcomer waits outside",
       {{1, 5, true}, {2, 10, true}, {3, 20, true}},
       {false, std::nullopt}},
  };
  for (const Case& c : cases) {
    const Admission got = admit_connection(c.open, 3);
    EXPECT_EQ(got.admit, c.expected.admit) << c.name;
    EXPECT_EQ(got.evict, c.expected.evict) << c.name;
  }
}

TEST(ConnectionAdmission, OnlyAConnectionWithoutAValidRequestRunsOutOfTime) {
  constexpr std::int64_t kDeadline = 5'000'000;
  EXPECT_FALSE(request_head_overdue({1, 0, false}, kDeadline - 1, kDeadline));
  EXPECT_TRUE(request_head_overdue({1, 0, false}, kDeadline, kDeadline));
  EXPECT_FALSE(request_head_overdue({1, 0, true}, 100 * kDeadline, kDeadline));
}

}  // namespace
}  // namespace halvex
