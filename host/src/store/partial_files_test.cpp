/*
 * Builds a temporary blobs folder holding partial files of one item's current and older versions,
 * a stored copy, other items' files and look-alike names. It then runs the start-up preparation
 * and one download of the current stem, and checks which names remain.
 */
#include "store/partial_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>

#include "store/blob_files.h"

namespace halvex {
namespace {

namespace fs = std::filesystem;

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

TEST(PartialFiles, ADownloadRemovesTheOtherPartialFilesOfItsItemThatTheStartUpFound) {
  char tmpl[] = "/tmp/halvex-partials-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path folder(tmpl);
  const std::string current = blob_stem("item", "v2", "art");
  // blob_stem("item-x", "v1-1", "art-1") is plain and parses to item "item-x", so its partial file
  // belongs to another item even though its name starts with "item-".
  const std::vector<std::string> names = {
      current + ".part",        // its own, resumed
      current + ".thumb.part",  // a cover is never resumed
      blob_stem("item", "v1", "art") + ".part",
      blob_stem("item", "v1", "art") + ".thumb.part",
      blob_stem("item", "v2", "other") + ".part",
      blob_stem("item", "v1", "art") + ".bin",         // a stored copy stays
      blob_stem("item-x", "v1-1", "art-1") + ".part",  // another item whose name begins alike
      blob_stem("other", "v1", "art") + ".part",
      "item-v1-art.part.txt",
      "notes.part",
  };
  for (const std::string& name : names) std::ofstream(folder / name) << "bytes";

  PartialFiles partials;
  partials.add_found(prepare_blobs_folder(folder));
  { const PartialFiles::Download download = partials.start_download(folder, "item", current); }

  // The Download was destroyed at the end of its block, so download_ended has run. Both cover
  // partials went at start-up, and the item's other two artifact partials went with the download.
  EXPECT_EQ(names_in(folder), (std::set<std::string>{
                                  current + ".part",
                                  blob_stem("item", "v1", "art") + ".bin",
                                  blob_stem("item-x", "v1-1", "art-1") + ".part",
                                  blob_stem("other", "v1", "art") + ".part",
                                  "item-v1-art.part.txt",
                                  "notes.part",
                              }));
  fs::remove_all(folder);
}

}  // namespace
}  // namespace halvex
