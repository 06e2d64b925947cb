/*
 * Fills throwaway folders with empty files to check that only a renderD* name counts, whatever
 * else sits beside it, and that a missing folder gives false.
 */
#include "platform/render_node.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace halvex {
namespace {

struct Case {
  std::vector<std::string> entries;
  bool found;
};

TEST(RenderNode, OnlyARenderNodeCounts) {
  const std::vector<Case> cases = {
      {{}, false},
      {{"card0"}, false},  // a display device alone draws nothing for WebKit
      {{"card0", "renderD128"}, true},
      {{"by-path", "renderD129"}, true},
  };
  for (const auto& c : cases) {
    char tmpl[] = "/tmp/halvex-dri-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    // Empty plain files are enough here, since has_render_node looks only at each entry's name and
    // its read and write access, which the file's creator has.
    for (const auto& name : c.entries) std::ofstream(fs::path(tmpl) / name) << "";
    EXPECT_EQ(has_render_node(tmpl), c.found) << ::testing::PrintToString(c.entries);
    fs::remove_all(tmpl);
  }
}

TEST(RenderNode, AMissingFolderMeansNone) {
  EXPECT_FALSE(has_render_node("/nonexistent/halvex-dri"));
}

}  // namespace
}  // namespace halvex
