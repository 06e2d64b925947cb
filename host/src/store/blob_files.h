#pragma once
// Names of the files in the blobs folder.
//
// A file's stem is made from its item, version and artifact identifiers. When all three are
// non-empty, hold only ASCII letters, digits, "_" and "-", and hold the same number of "-", the
// stem is the three joined by "-" (so plain identifiers and UUIDs keep readable names, and the
// stem can be split again at the right hyphens). Any other triple is escaped: every byte other
// than an ASCII letter, digit or "_" is written "~" and two lower-case hex digits, an empty
// identifier is written "~", and the three are joined by "-". Escaped stems always hold a "~"
// and plain ones never do, so two different triples never share a file name and every name in
// the folder can be read back to its identifiers.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace halvex {

inline constexpr std::string_view kBlobExtension = ".bin";
inline constexpr std::string_view kPartExtension = ".part";
inline constexpr std::string_view kThumbExtension = ".thumb.jpg";
// A cover image being written, before it is renamed into place.
inline constexpr std::string_view kThumbPartExtension = ".thumb.part";

struct BlobIds {
  std::string itemId;
  std::string versionId;
  std::string artifactId;

  bool operator==(const BlobIds&) const = default;
};

// The injective stem described above.
std::string blob_stem(std::string_view item_id, std::string_view version_id,
                      std::string_view artifact_id);

// The identifiers a stem was made from, or nothing when no triple gives this stem.
std::optional<BlobIds> parse_blob_stem(std::string_view stem);

// The identifiers behind a ".bin", ".part", ".thumb.jpg" or ".thumb.part" file name, or nothing.
std::optional<BlobIds> parse_blob_file_name(std::string_view name);

// The final file: blobs_dir / stem ".bin". Its text is the blob's handle.
std::filesystem::path blob_path(const std::filesystem::path& blobs_dir, std::string_view item_id,
                                std::string_view version_id, std::string_view artifact_id);
// The partial file while downloading: stem ".part".
std::filesystem::path part_path(const std::filesystem::path& blobs_dir, std::string_view item_id,
                                std::string_view version_id, std::string_view artifact_id);
// The cover image beside the blob: stem ".thumb.jpg".
std::filesystem::path thumb_path(const std::filesystem::path& blobs_dir, std::string_view item_id,
                                 std::string_view version_id, std::string_view artifact_id);

// The cover image while it is written: stem ".thumb.part".
std::filesystem::path thumb_part_path(const std::filesystem::path& blobs_dir,
                                      std::string_view item_id, std::string_view version_id,
                                      std::string_view artifact_id);

// The cover image of a stored file: its last extension replaced by "thumb.jpg".
std::filesystem::path thumb_path_for(const std::filesystem::path& blob_file);

}  // namespace halvex
