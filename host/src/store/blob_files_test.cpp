/*
 * Checks the naming of blob files three ways. A table of triples gives the exact stems and paths
 * they must produce, a seeded random search looks for two triples that share a stem, and a list of
 * file names must not be read back as blob files. Every stem made is also parsed back to its own
 * triple.
 */
#include "store/blob_files.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace halvex {
namespace {

TEST(BlobStem, NamesTable) {
  const struct {
    const char* item;
    const char* version;
    const char* artifact;
    const char* stem;
  } cases[] = {
      // Plain identifiers keep the joined name.
      {"item1", "v2", "src", "item1-v2-src"},
      {"A_b", "C_d", "E_f", "A_b-C_d-E_f"},
      {"3f2a9c1e-0b7d-4e8a-9c2f-1a2b3c4d5e6f", "7c9e6679-7425-40de-944b-e07fc1f90ae7",
       "550e8400-e29b-41d4-a716-446655440000",
       "3f2a9c1e-0b7d-4e8a-9c2f-1a2b3c4d5e6f-7c9e6679-7425-40de-944b-e07fc1f90ae7-"
       "550e8400-e29b-41d4-a716-446655440000"},
      // A "-" that would make stems collide is escaped.
      {"a-b", "c", "d", "a~2db-c-d"},
      {"a", "b-c", "d", "a-b~2dc-d"},
      // Replaced characters are escaped, so a/b and a:b and a-b differ.
      {"a/b", "v", "x", "a~2fb-v-x"},
      {"a:b", "v", "x", "a~3ab-v-x"},
      {"\xC3\xA9"
       "1",
       "v", "x", "~c3~a91-v-x"},
      {"a~b", "v", "x", "a~7eb-v-x"},
      {"", "v", "x", "~-v-x"},
      {"a.b", "v", "x", "a~2eb-v-x"},
  };
  // Each case checks the stem and checks that it holds no "." (the "a.b" case shows a dot escaped
  // as "~2e"). It then checks that parsing returns the same three identifiers.
  for (const auto& c : cases) {
    const std::string stem = blob_stem(c.item, c.version, c.artifact);
    EXPECT_EQ(stem, c.stem);
    EXPECT_EQ(stem.find('.'), std::string::npos);
    EXPECT_EQ(parse_blob_stem(stem), (BlobIds{c.item, c.version, c.artifact})) << stem;
  }
  EXPECT_EQ(blob_path("/d/blobs", "i", "v", "a"), "/d/blobs/i-v-a.bin");
  EXPECT_EQ(part_path("/d/blobs", "i", "v", "a"), "/d/blobs/i-v-a.part");
  EXPECT_EQ(thumb_path("/d/blobs", "i", "v", "a"), "/d/blobs/i-v-a.thumb.jpg");
  EXPECT_EQ(thumb_path_for("/d/blobs/i-v-a.bin"), "/d/blobs/i-v-a.thumb.jpg");
}

TEST(BlobStem, DifferentTriplesNeverShareAName) {
  // Identifiers drawn from the characters that make trouble: joiner, escape mark, replaced bytes.
  const std::string alphabet[] = {"", "a", "-", "~", "/", "_", "7e", "~2d", "\xC3\xA9"};
  // A fixed seed makes every run draw the same 20000 triples. Each identifier is zero to three
  // pieces of the alphabet, so empty identifiers and look-alikes such as "~" followed by "2d"
  // appear.
  std::mt19937 rng(42);
  auto id = [&] {
    std::string s;
    const int n = static_cast<int>(rng() % 4);
    for (int i = 0; i < n; ++i) s += alphabet[rng() % std::size(alphabet)];
    return s;
  };
  std::map<std::string, BlobIds> seen;
  for (int i = 0; i < 20000; ++i) {
    BlobIds ids{id(), id(), id()};
    const std::string stem = blob_stem(ids.itemId, ids.versionId, ids.artifactId);
    // emplace keeps the first triple seen for a stem, so a later, different triple with the same
    // stem fails the check below.
    auto [it, inserted] = seen.emplace(stem, ids);
    EXPECT_EQ(it->second, ids) << "two triples share " << stem;
    EXPECT_EQ(parse_blob_stem(stem), ids) << stem;
    // Stops at the first failure instead of reporting thousands.
    if (::testing::Test::HasFailure()) break;
  }
}

TEST(BlobStem, ForeignNamesAreNotRead) {
  const char* names[] = {"presenter.db", "a-b.bin",    "a-b-c.txt", "x~zz-y-z.bin",
                         "a~61-b-c.bin",  // "a" spelled escaped is not what blob_stem writes
                         "a-b-c-d.bin",  "~-~-~-~.bin"};
  for (const char* n : names) EXPECT_EQ(parse_blob_file_name(n), std::nullopt) << n;
  EXPECT_EQ(parse_blob_file_name("a-b-c.part"), (BlobIds{"a", "b", "c"}));
  EXPECT_EQ(parse_blob_file_name("a-b-c.thumb.jpg"), (BlobIds{"a", "b", "c"}));
}

}  // namespace
}  // namespace halvex
