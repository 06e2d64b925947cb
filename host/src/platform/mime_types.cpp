/*
 * Maps a path to a Content-Type by the extension of its last segment, and a file's leading bytes
 * to a media type by fixed signatures at fixed offsets. The two never consult each other:
 * content_type_for looks only at the name, sniff_media_type only at the bytes, and each falls back
 * to application/octet-stream.
 */
#include "platform/mime_types.h"

#include <array>
#include <string>
#include <utility>

#include "platform/ascii_text.h"

namespace halvex {

std::string_view content_type_for(std::string_view path) {
  // Searched front to back for an exact match with the lowercased extension.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 25> kTypes = {{
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"wasm", "application/wasm"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"woff2", "font/woff2"},
      {"woff", "font/woff"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"txt", "text/plain; charset=utf-8"},
      {"pdf", "application/pdf"},
      {"mp4", "video/mp4"},
      {"webm", "video/webm"},
      {"bcmap", "application/octet-stream"},
      {"pfb", "application/octet-stream"},
  }};
  // Only the last path segment is searched for a dot, so a dot in a folder name does not count:
  // "a.b/readme" has no extension; "PHOTO.JPG" is lowercased to "jpg" and gives image/jpeg.
  auto slash = path.find_last_of('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  const std::string ext = ascii_lower(name.substr(dot + 1));
  for (const auto& [e, type] : kTypes) {
    if (e == ext) return type;
  }
  return "application/octet-stream";
}

std::string_view sniff_media_type(std::string_view head) {
  // True only when head is long enough to hold magic at offset, so a short head fails the test
  // instead of being read past its end.
  const auto at = [&](std::size_t offset, std::string_view magic) {
    return head.size() >= offset + magic.size() && head.substr(offset, magic.size()) == magic;
  };
  if (at(0, "\x1A\x45\xDF\xA3")) return "video/webm";  // Matroska/WebM
  // The MP4 family carries "ftyp" at offset 4, and the brand at offset 8 separates QuickTime ("qt
  // ") from the rest, so "ftypisom" gives video/mp4.
  if (at(4, "ftyp")) return at(8, "qt  ") ? "video/quicktime" : "video/mp4";
  if (at(0, "OggS")) return "audio/ogg";
  // RIFF starts both WAV and WebP; the form type at offset 8 decides which.
  if (at(0, "RIFF") && at(8, "WAVE")) return "audio/wav";
  if (at(0, "RIFF") && at(8, "WEBP")) return "image/webp";
  if (at(0, "ID3")) return "audio/mpeg";
  if (at(0, "\x89PNG\r\n\x1A\n")) return "image/png";
  if (at(0, "\xFF\xD8\xFF")) return "image/jpeg";
  if (at(0, "GIF87a") || at(0, "GIF89a")) return "image/gif";
  if (at(0, "%PDF-")) return "application/pdf";
  return "application/octet-stream";
}

}  // namespace halvex
