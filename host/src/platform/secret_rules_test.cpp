/*
 * Tests the decoder's unit counts and rejections, the key and value limits with their exact
 * sentences at and just past each bound, and the label and failure-sentence formats.
 */
#include "platform/secret_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace halvex {
namespace {

using namespace std::string_literals;

TEST(Utf16Length, CountsCodeUnitsAndRefusesInvalidUtf8) {
  const struct {
    std::string text;
    std::optional<std::size_t> units;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"a\0b"s, 3},
      {"\u00e9", 1},           // 2 bytes
      {"\u20ac", 1},           // 3 bytes
      {"\U0001F600", 2},       // 4 bytes, a surrogate pair
      {"\U0010FFFF", 2},       // the last code point
      {"\xC3", std::nullopt},  // truncated
      {"\xE2\x82", std::nullopt},
      {"\x80", std::nullopt},              // stray continuation byte
      {"\xC0\xAF", std::nullopt},          // overlong "/"
      {"\xE0\x80\xAF", std::nullopt},      // overlong "/"
      {"\xF0\x80\x80\xAF", std::nullopt},  // overlong "/"
      {"\xED\xA0\x80", std::nullopt},      // a surrogate
      {"\xF4\x90\x80\x80", std::nullopt},  // above U+10FFFF
      {"\xFF", std::nullopt},
      {"ok\xC3(", std::nullopt},  // lead byte followed by a non-continuation
  };
  for (const auto& c : cases) {
    // PrintToString shows the bytes of a failing case, including bytes that do not print.
    EXPECT_EQ(utf16_length(c.text), c.units) << testing::PrintToString(c.text);
  }
}

TEST(SecretRules, KeyLimits) {
  EXPECT_EQ(secret_key_problem("token.accessToken"), std::nullopt);
  // An empty key passes every check.
  EXPECT_EQ(secret_key_problem(""), std::nullopt);
  // 513 bytes is exactly the limit; 514 is the first length refused.
  EXPECT_EQ(secret_key_problem(std::string(513, 'k')), std::nullopt);
  EXPECT_EQ(secret_key_problem(std::string(514, 'k')),
            "the key is 514 bytes long, more than the 513 bytes a key may have");
  // Bytes of UTF-8, not characters: 257 two-byte letters are 514 bytes.
  std::string wide;
  for (int i = 0; i < 257; ++i) wide += "\u00e9";
  EXPECT_TRUE(secret_key_problem(wide).has_value());
  // "\xC3" is a two-byte lead with nothing after it.
  EXPECT_EQ(secret_key_problem("a\xC3"), "the key is not valid UTF-8 text");
  // The "s" suffix keeps the NUL; a plain literal would end the key at "pendingUser".
  EXPECT_EQ(secret_key_problem("pendingUser\0x"s), "the key contains a NUL character");
}

TEST(SecretRules, ValueLimitsCountUtf16CodeUnits) {
  // 1,280 one-byte letters make 1,280 units, the most allowed.
  EXPECT_EQ(secret_value_problem(std::string(1280, 'v')), std::nullopt);
  EXPECT_EQ(secret_value_problem(std::string(1281, 'v')),
            "the value is 1281 UTF-16 code units long, more than the 1280 a value may have");
  std::string emoji;
  // Each emoji is two UTF-16 units, so 640 of them reach exactly 1,280.
  for (int i = 0; i < 640; ++i) emoji += "\U0001F600";
  EXPECT_EQ(secret_value_problem(emoji), std::nullopt);
  // One more letter makes 1,281 units.
  EXPECT_TRUE(secret_value_problem(emoji + "x").has_value());
  std::string accented;  // 1,280 letters of two bytes each: 2,560 bytes, still 1,280 units
  for (int i = 0; i < 1280; ++i) accented += "\u00e9";
  EXPECT_EQ(secret_value_problem(accented), std::nullopt);
  // 0xFF is never a valid UTF-8 byte.
  EXPECT_EQ(secret_value_problem("\xFF"), "the value is not valid UTF-8 text");
  EXPECT_EQ(secret_value_problem(""), std::nullopt);
}

TEST(SecretRules, LabelAndSentences) {
  EXPECT_EQ(secret_label("pendingUser"), "pendingUser.com.halvexstudios.presenter");
  // Each sentence is a fixed prefix followed by the reason as given.
  EXPECT_EQ(secret_store_unavailable("x"), "credential store unavailable: x");
  EXPECT_EQ(secret_read_failed("x"), "could not read credential: x");
  EXPECT_EQ(secret_store_failed("x"), "could not store credential: x");
  EXPECT_EQ(secret_delete_failed("x"), "could not delete credential: x");
}

}  // namespace
}  // namespace halvex
