/*
 * Builds and parses the file names of stored blobs from an item, version and artifact identifier.
 * A stem joins the three with "-": left as they are when all are non-empty, made of letters,
 * digits, "_" and "-", and hold equal counts of "-"; otherwise each is escaped, other bytes
 * becoming "~" plus two lowercase hex digits and an empty identifier becoming "~". parse_blob_stem
 * reverses either form, accepting a stem only when blob_stem would write it again, and the path
 * helpers add the blob, partial or cover extension inside a folder.
 */
#include "store/blob_files.h"

#include <array>
#include <cstdio>
#include <vector>

namespace halvex {

namespace {

bool is_word_byte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// An empty identifier is never plain, so it always goes through escaping as "~".
bool is_plain(std::string_view id) {
  if (id.empty()) return false;
  for (unsigned char c : id) {
    if (!is_word_byte(c) && c != '-') return false;
  }
  return true;
}

std::size_t hyphens(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) n += c == '-';
  return n;
}

// "-" is escaped too, so an escaped stem holds only the two joining hyphens; "a.b" becomes
// "a~2eb".
std::string escape_component(std::string_view id) {
  if (id.empty()) return "~";
  std::string out;
  for (unsigned char c : id) {
    if (is_word_byte(c)) {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      // Four bytes hold "~", two hex digits and the terminator.
      std::snprintf(buf, sizeof buf, "~%02x", c);
      out += buf;
    }
  }
  return out;
}

// Only lowercase digits count, matching what %02x writes, so "~2E" is not read back.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Inverse of escape_component; nothing for text it never writes.
std::optional<std::string> unescape_component(std::string_view s) {
  if (s == "~") return std::string();
  if (s.empty()) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (is_word_byte(c)) {
      out += s[i];
      continue;
    }
    // A "~" needs two more characters after it; "~" alone is accepted only as the whole component.
    if (c != '~' || i + 2 >= s.size()) return std::nullopt;
    const int hi = hex_value(s[i + 1]);
    const int lo = hex_value(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    const auto byte = static_cast<unsigned char>(hi * 16 + lo);
    if (is_word_byte(byte)) return std::nullopt;  // never escaped, so not ours
    out += static_cast<char>(byte);
    i += 2;
  }
  return out;
}

}  // namespace

std::string blob_stem(std::string_view item_id, std::string_view version_id,
                      std::string_view artifact_id) {
  // Equal hyphen counts let the parser find the joiners: "a-b", "c-d" and "e-f" give
  // "a-b-c-d-e-f".
  const bool plain = is_plain(item_id) && is_plain(version_id) && is_plain(artifact_id) &&
                     hyphens(item_id) == hyphens(version_id) &&
                     hyphens(version_id) == hyphens(artifact_id);
  if (plain) {
    return std::string(item_id) + "-" + std::string(version_id) + "-" + std::string(artifact_id);
  }
  return escape_component(item_id) + "-" + escape_component(version_id) + "-" +
         escape_component(artifact_id);
}

std::optional<BlobIds> parse_blob_stem(std::string_view stem) {
  std::vector<std::size_t> dashes;
  for (std::size_t i = 0; i < stem.size(); ++i) {
    if (stem[i] == '-') dashes.push_back(i);
  }
  std::array<std::string_view, 3> parts;
  if (stem.find('~') == std::string_view::npos) {
    // Plain: each identifier holds the same number m of "-", so the joiners are the
    // (m+1)-th and (2m+2)-th hyphens.
    if (dashes.size() < 2 || (dashes.size() - 2) % 3 != 0) return std::nullopt;
    // For "a-b-c-d-e-f": five dashes, m = (5 - 2) / 3 = 1, joiners at dashes[1] and dashes[3],
    // giving "a-b", "c-d" and "e-f".
    const std::size_t m = (dashes.size() - 2) / 3;
    const std::size_t a = dashes[m], b = dashes[2 * m + 1];
    parts = {stem.substr(0, a), stem.substr(a + 1, b - a - 1), stem.substr(b + 1)};
    for (auto p : parts) {
      if (!is_plain(p) || hyphens(p) != m) return std::nullopt;
    }
    return BlobIds{std::string(parts[0]), std::string(parts[1]), std::string(parts[2])};
  }
  // Escaped components contain no "-", so any other count cannot be an escaped stem.
  if (dashes.size() != 2) return std::nullopt;
  parts = {stem.substr(0, dashes[0]), stem.substr(dashes[0] + 1, dashes[1] - dashes[0] - 1),
           stem.substr(dashes[1] + 1)};
  std::array<std::string, 3> ids;
  for (std::size_t i = 0; i < 3; ++i) {
    auto id = unescape_component(parts[i]);
    if (!id) return std::nullopt;
    ids[i] = std::move(*id);
  }
  // Only the stem blob_stem writes counts; a plain triple spelled escaped is someone else's.
  if (blob_stem(ids[0], ids[1], ids[2]) != stem) return std::nullopt;
  return BlobIds{std::move(ids[0]), std::move(ids[1]), std::move(ids[2])};
}

std::optional<BlobIds> parse_blob_file_name(std::string_view name) {
  // The first extension the name ends with decides the stem; a name ending with none is not a blob
  // file.
  for (std::string_view ext :
       {kThumbExtension, kThumbPartExtension, kBlobExtension, kPartExtension}) {
    if (name.ends_with(ext)) return parse_blob_stem(name.substr(0, name.size() - ext.size()));
  }
  return std::nullopt;
}

std::filesystem::path blob_path(const std::filesystem::path& blobs_dir, std::string_view item_id,
                                std::string_view version_id, std::string_view artifact_id) {
  return blobs_dir / (blob_stem(item_id, version_id, artifact_id) + std::string(kBlobExtension));
}

std::filesystem::path part_path(const std::filesystem::path& blobs_dir, std::string_view item_id,
                                std::string_view version_id, std::string_view artifact_id) {
  return blobs_dir / (blob_stem(item_id, version_id, artifact_id) + std::string(kPartExtension));
}

std::filesystem::path thumb_path(const std::filesystem::path& blobs_dir, std::string_view item_id,
                                 std::string_view version_id, std::string_view artifact_id) {
  return blobs_dir / (blob_stem(item_id, version_id, artifact_id) + std::string(kThumbExtension));
}

std::filesystem::path thumb_part_path(const std::filesystem::path& blobs_dir,
                                      std::string_view item_id, std::string_view version_id,
                                      std::string_view artifact_id) {
  return blobs_dir /
         (blob_stem(item_id, version_id, artifact_id) + std::string(kThumbPartExtension));
}

// replace_extension swaps only the last extension, so "s.bin" becomes "s.thumb.jpg".
std::filesystem::path thumb_path_for(const std::filesystem::path& blob_file) {
  std::filesystem::path p = blob_file;
  p.replace_extension("thumb.jpg");
  return p;
}

}  // namespace halvex
