#include "store/partial_files.h"

#include <gtest/gtest.h>

#include "store/blob_files.h"

namespace halvex {
namespace {

TEST(PartialFiles, ADownloadSupersedesTheItemsOtherPartialFilesOnly) {
  const std::string current = blob_stem("item", "v2", "art");
  const std::vector<std::string> names = {
      current + ".part",        // its own, resumed
      current + ".thumb.part",  // its own cover being written
      blob_stem("item", "v1", "art") + ".part",
      blob_stem("item", "v1", "art") + ".thumb.part",
      blob_stem("item", "v2", "other") + ".part",
      blob_stem("item", "v1", "art") + ".bin",         // a stored copy stays
      blob_stem("item-x", "v1-1", "art-1") + ".part",  // another item whose name begins alike
      blob_stem("other", "v1", "art") + ".part",
      "item-v1-art.part.txt",
      "notes.part",
  };
  EXPECT_EQ(superseded_partials(names, "item", current),
            (std::vector<std::string>{blob_stem("item", "v1", "art") + ".part",
                                      blob_stem("item", "v1", "art") + ".thumb.part",
                                      blob_stem("item", "v2", "other") + ".part"}));
}

}  // namespace
}  // namespace halvex
