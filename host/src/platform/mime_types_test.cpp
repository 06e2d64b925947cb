/*
 * Checks that sniff_media_type names each stored format from a sample head, and answers
 * application/octet-stream for markup, for a bare "ftyp" that does not reach offset 4, and for an
 * empty head.
 */
#include "platform/mime_types.h"

#include <gtest/gtest.h>

#include <string>

namespace halvex {
namespace {

TEST(MimeTypes, StoredMediaIsKnownByItsFirstBytes) {
  using namespace std::string_literals;
  // The heads are std::string literals (the s suffix) so their embedded NUL bytes are kept instead
  // of ending the string.
  const struct {
    std::string head;
    const char* type;
  } cases[] = {
      {"\x1A\x45\xDF\xA3\x9F\x42\x86\x81"s, "video/webm"},
      {"\0\0\0\x20"
       "ftypisom\0\0\x02\0"s,
       "video/mp4"},
      {"\0\0\0\x14"
       "ftypqt  "s,
       "video/quicktime"},
      {"OggS\0\x02"s, "audio/ogg"},
      {"RIFF\x24\0\0\0WAVEfmt "s, "audio/wav"},
      {"RIFF\x24\0\0\0WEBPVP8 "s, "image/webp"},
      {"ID3\x04\0"s, "audio/mpeg"},
      {"\x89PNG\r\n\x1A\n\0\0"s, "image/png"},
      {"\xFF\xD8\xFF\xE0"s, "image/jpeg"},
      {"GIF89a"s, "image/gif"},
      {"%PDF-1.7\n"s, "application/pdf"},
      // Never a type that a browser would render as a page or run.
      {"<!doctype html><script>"s, "application/octet-stream"},
      {"<svg xmlns="s, "application/octet-stream"},
      {"ftyp"s, "application/octet-stream"},
      {""s, "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(sniff_media_type(c.head), c.type) << c.head;
}

}  // namespace
}  // namespace halvex
