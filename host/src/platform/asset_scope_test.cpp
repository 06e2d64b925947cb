/*
 * Tests asset-path resolution against a temporary tree: a scope directory holding one file, a
 * secret file and a similarly named sibling beside the scope, and symbolic links inside the scope
 * that lead in and out. Each test encodes an absolute path as one component, as an asset address
 * carries it, and checks the outcome.
 */
#include "platform/asset_scope.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace halvex {
namespace {

namespace fs = std::filesystem;

class AssetScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/halvex-scope-XXXXXX";
    // mkdtemp replaces the X's with a unique suffix and creates the directory, so runs do not
    // share files.
    base_ = mkdtemp(tmpl);
    scope_ = base_ / "data" / "com.halvexstudios.presenter";
    fs::create_directories(scope_ / "blobs");
    std::ofstream(scope_ / "blobs" / "item-v1-a.bin") << "inside";
    std::ofstream(base_ / "data" / "secret.txt") << "outside";
    std::ofstream(base_ / "data" / "com.halvexstudios.presenter-evil") << "sibling";
    // link-out.bin sits inside the scope but points outside it; link-in.bin points at the file
    // inside.
    fs::create_symlink(base_ / "data" / "secret.txt", scope_ / "blobs" / "link-out.bin");
    fs::create_symlink(scope_ / "blobs" / "item-v1-a.bin", scope_ / "blobs" / "link-in.bin");
  }
  void TearDown() override { fs::remove_all(base_); }

  AssetResolution resolve(const std::string& absolute_path) {
    return resolve_asset_path(percent_encode_component(absolute_path), scope_);
  }

  fs::path base_, scope_;
};

TEST_F(AssetScopeTest, FileInsideScopeResolvesToItsCanonicalPath) {
  auto r = resolve((scope_ / "blobs" / "item-v1-a.bin").string());
  ASSERT_EQ(r.outcome, AssetLookup::kFound);
  EXPECT_EQ(r.file, fs::canonical(scope_ / "blobs" / "item-v1-a.bin"));
  // A link whose target stays inside the scope resolves as well.
  auto via_link = resolve((scope_ / "blobs" / "link-in.bin").string());
  EXPECT_EQ(via_link.outcome, AssetLookup::kFound);
}

TEST_F(AssetScopeTest, RefusesEverythingOutsideTheScope) {
  const std::string s = scope_.string();
  // The bare scope root is refused as well, because a path must lie strictly below it.
  const std::string cases[] = {
      s + "/../secret.txt",           // traversal
      s + "/blobs/../../secret.txt",  // deeper traversal
      s + "-evil",                    // sibling whose name starts like the scope
      s + "/blobs/link-out.bin",      // symbolic link leading out
      s,                              // the scope root itself
      "/etc/passwd",
  };
  for (const auto& path : cases) {
    EXPECT_EQ(resolve(path).outcome, AssetLookup::kRefused) << path;
  }
}

TEST_F(AssetScopeTest, EncodedFormsAreDecodedOnceAndChecked) {
  const std::string s = scope_.string();
  // Encoded dots and slashes decode into a traversal that is still refused.
  EXPECT_EQ(
      resolve_asset_path(percent_encode_component(s) + "%2F%2E%2E%2Fsecret.txt", scope_).outcome,
      AssetLookup::kRefused);
  // Duplicate slashes are harmless.
  EXPECT_EQ(resolve(s + "//blobs///item-v1-a.bin").outcome, AssetLookup::kFound);
  // A relative path, a malformed escape and an encoded NUL are refused.
  EXPECT_EQ(resolve_asset_path("blobs%2Fitem-v1-a.bin", scope_).outcome, AssetLookup::kRefused);
  // The final "%2" lacks its second hex digit.
  EXPECT_EQ(resolve_asset_path("%2Ftmp%2", scope_).outcome, AssetLookup::kRefused);
  EXPECT_EQ(
      resolve_asset_path(percent_encode_component(s + "/blobs/item-v1-a.bin") + "%00.txt", scope_)
          .outcome,
      AssetLookup::kRefused);
  // Double encoding is a literal "%2F" in a file name, which does not exist.
  EXPECT_EQ(resolve_asset_path(percent_encode_component(s + "/blobs/") + "item%252Fv1.bin", scope_)
                .outcome,
            AssetLookup::kNotFound);
}

TEST_F(AssetScopeTest, MissingFileOrDirectoryIsNotFound) {
  EXPECT_EQ(resolve((scope_ / "blobs" / "nope.bin").string()).outcome, AssetLookup::kNotFound);
  // A directory inside the scope exists but is not a regular file, so it is not found rather than
  // refused.
  EXPECT_EQ(resolve((scope_ / "blobs").string()).outcome, AssetLookup::kNotFound);
}

TEST(PercentEncoding, MatchesEncodeUriComponent) {
  // The space becomes %20 and the two UTF-8 bytes of ü become %C3%BC.
  EXPECT_EQ(percent_encode_component("/home/a b/ü.bin"), "%2Fhome%2Fa%20b%2F%C3%BC.bin");
  EXPECT_EQ(percent_encode_component("A-z_0.!~*'()"), "A-z_0.!~*'()");
  EXPECT_EQ(percent_decode("%2Fhome%2Fa%20b"), "/home/a b");
}

}  // namespace
}  // namespace halvex
