/*
 * Writes the host's records as JSON and reads command arguments back, wording every refusal the
 * way serde_json does. Each to_json fills an ordered object member by member, so the output order
 * follows the record's fields. Each reader goes through read_struct, which accepts the object or
 * the array form and hands each member to a per-record lambda built from the single-value readers.
 * Those readers throw ReadError, whose text comes from describe_unexpected; it uses ryu_text for
 * floats and debug_quoted for strings.
 */
#include "records/records.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace halvex {

// A value outside the four enumerators falls through the switch and is written as "connecting".
std::string_view phase_text(DownloadPhase phase) {
  switch (phase) {
    case DownloadPhase::Connecting:
      return "connecting";
    case DownloadPhase::Downloading:
      return "downloading";
    case DownloadPhase::Verifying:
      return "verifying";
    case DownloadPhase::Storing:
      return "storing";
  }
  return "connecting";
}

namespace {

// An absent text becomes JSON null rather than a missing member, so the member is always present
// in the output.
Json optional_text(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

}  // namespace

void to_json(Json& j, const StoredBlob& v) {
  // Assigning an empty object first drops whatever j held; ordered_json then keeps the members in
  // the order they are set below.
  j = Json::object();
  j["itemId"] = v.itemId;
  j["versionId"] = v.versionId;
  j["artifactId"] = v.artifactId;
  j["handle"] = v.handle;
  j["sizeBytes"] = v.sizeBytes;
  j["checksumSha256"] = v.checksumSha256;
  j["mime"] = v.mime;
  j["filename"] = v.filename;
  j["verifiedAt"] = v.verifiedAt;
}

void to_json(Json& j, const DownloadRequest& v) {
  j = Json::object();
  j["key"] = v.key;
  j["itemId"] = v.itemId;
  j["versionId"] = v.versionId;
  j["artifactId"] = v.artifactId;
  j["url"] = v.url;
  j["thumbnailUrl"] = optional_text(v.thumbnailUrl);
  j["totalBytes"] = v.totalBytes;
  j["checksumSha256"] = v.checksumSha256;
  j["mime"] = v.mime;
  j["filename"] = v.filename;
}

void to_json(Json& j, const DownloadOutcome& v) {
  j = Json::object();
  // Nests the blob as an object, through the StoredBlob writer above and nlohmann's conversion.
  j["blob"] = v.blob;
  j["thumbnailHandle"] = optional_text(v.thumbnailHandle);
}

void to_json(Json& j, const DownloadProgressEvent& v) {
  j = Json::object();
  j["key"] = v.key;
  j["phase"] = phase_text(v.phase);
  j["bytesDone"] = v.bytesDone;
  j["totalBytes"] = v.totalBytes;
}

void to_json(Json& j, const LocalPurge& v) {
  j = Json::object();
  j["files"] = v.files;
  j["bytes"] = v.bytes;
  j["filesLeft"] = v.filesLeft;
}

void to_json(Json& j, const StageWindowInfo& v) {
  j = Json::object();
  j["label"] = v.label;
  j["url"] = v.url;
  j["visible"] = v.visible;
  j["title"] = v.title;
  j["mounted"] = v.mounted;
}

void to_json(Json& j, const StageCloseOutcome& v) {
  j = Json::object();
  j["existed"] = v.existed;
  j["labels"] = v.labels;
}

void to_json(Json& j, const Sha256Payload& v) {
  j = Json::object();
  j["data"] = Json::array();
  // Each byte becomes a JSON number: {0, 255} gives [0,255].
  for (std::uint8_t b : v.data) j["data"].push_back(b);
}

std::string write_json(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// ---- serde_json's wording of refusals ----

std::string debug_quoted(std::string_view s) {
  // Works byte by byte, and bytes from 0x80 up are copied unchanged, so multi-byte UTF-8 sequences
  // pass through whole.
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

namespace {

// A double written the way the ryu crate writes it: "1.5", "100.0", "1e20", "1.5e-7".
std::string ryu_text(double v) {
  // Special values get fixed texts before the digit work below, which assumes a finite, non-zero
  // value.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
  char buf[64];
  // Scientific form with no precision gives the shortest digits that read back to the same double,
  // so only the placement of the decimal point is left to decide.
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string sci(buf, res.ptr);  // e.g. "-1.2345e+20"
  std::string sign;
  if (sci[0] == '-') {
    sign = "-";
    sci.erase(0, 1);
  }
  const auto epos = sci.find('e');
  std::string digits = sci.substr(0, epos);
  const int exp10 = std::stoi(sci.substr(epos + 1));
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  const int length = static_cast<int>(digits.size());
  // Trace for 123456.789: to_chars gives "1.23456789e+05", so digits is "123456789" (length 9) and
  // exp10 is 5. Then k = 5 - 8 = -3 and kk = 6, which takes the second branch and yields
  // "123456.789".
  const int k = exp10 - (length - 1);  // value = digits * 10^k
  const int kk = length + k;           // position of the decimal point
  std::string out;
  // Whole numbers with up to 16 digits before the point are written out with ".0". For 100.0,
  // digits is "1", k is 2 and kk is 3, giving "100.0". For 1e20, kk is 21, so it falls to the
  // exponent form "1e20".
  if (k >= 0 && kk <= 16) {
    out = digits + std::string(static_cast<std::size_t>(k), '0') + ".0";
  } else if (kk > 0 && kk <= 16) {
    out = digits.substr(0, static_cast<std::size_t>(kk)) + "." +
          digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    out = "0." + std::string(static_cast<std::size_t>(-kk), '0') + digits;
  } else if (length == 1) {
    // The exponent is kk - 1 because one digit stays before the point, and std::to_string gives no
    // "+" and no leading zeros. For 1.5e-7, digits is "15" and kk is -6, giving "1.5e-7".
    out = digits + "e" + std::to_string(kk - 1);
  } else {
    out = digits.substr(0, 1) + "." + digits.substr(1) + "e" + std::to_string(kk - 1);
  }
  return sign + out;
}

[[noreturn]] void invalid_type(const Json& value, std::string_view expected) {
  throw ReadError("invalid type: " + describe_unexpected(value) + ", expected " +
                  std::string(expected));
}

[[noreturn]] void invalid_value(const Json& value, std::string_view expected) {
  throw ReadError("invalid value: " + describe_unexpected(value) + ", expected " +
                  std::string(expected));
}

[[noreturn]] void invalid_length(std::size_t n, std::string_view expected) {
  throw ReadError("invalid length " + std::to_string(n) + ", expected " + std::string(expected));
}

// Null stands for absent; any other value that is not a string is refused in read_string's
// wording.
std::optional<std::string> read_optional_string(const Json& value) {
  if (value.is_null()) return std::nullopt;
  return read_string(value);
}

// Reads a record given as an object or as an array of its members in declared order.
// `fields` names the members; `read_field(i, value)` stores member i; `absent_ok(i)` tells
// whether member i may be left out of the object form.
template <typename ReadField, typename AbsentOk>
void read_struct(const Json& value, std::string_view struct_name,
                 const std::vector<std::string_view>& fields, ReadField read_field,
                 AbsentOk absent_ok) {
  // This text is written into every length and type refusal, e.g. "struct DownloadRequest".
  const std::string expected = "struct " + std::string(struct_name);
  if (value.is_object()) {
    std::vector<bool> seen(fields.size(), false);
    // Members are visited in the object's own order, and each is read as soon as its name matches,
    // so a bad value is reported before any missing member. Names not in `fields` are skipped.
    for (auto it = value.begin(); it != value.end(); ++it) {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (it.key() != fields[i]) continue;
        if (seen[i]) throw ReadError("duplicate field `" + std::string(fields[i]) + "`");
        seen[i] = true;
        read_field(i, it.value());
        break;
      }
    }
    // Missing members are checked in declared order, so when several are absent the first declared
    // one is named.
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!seen[i] && !absent_ok(i)) {
        throw ReadError("missing field `" + std::string(fields[i]) + "`");
      }
    }
    return;
  }
  if (value.is_array()) {
    const std::size_t n = value.size();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      // At the first missing element i equals the array's size, so the message gives the actual
      // length, e.g. 9 of 10.
      if (i >= n) {
        invalid_length(i, expected + " with " + std::to_string(fields.size()) +
                              (fields.size() == 1 ? " element" : " elements"));
      }
      // Elements are read before the excess check, so a bad element among the first fields of a
      // too-long array is reported as a type error rather than a length error.
      read_field(i, value[i]);
    }
    if (n > fields.size()) invalid_length(n, "fewer elements in array");
    return;
  }
  invalid_type(value, expected);
}

}  // namespace

std::string describe_unexpected(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
      // nlohmann stores negative integers as signed and non-negative ones as unsigned, so these
      // two cases print every integer exactly.
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + ryu_text(value.get<double>()) + "`";
    case Json::value_t::string:
      return "string " + debug_quoted(value.get_ref<const std::string&>());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::binary:
      return "byte array";
    // A discarded value falls out of the switch and is described as null.
    case Json::value_t::discarded:
      break;
  }
  return "null";
}

std::string read_string(const Json& value) {
  if (!value.is_string()) invalid_type(value, "a string");
  return value.get<std::string>();
}

bool read_bool(const Json& value) {
  if (!value.is_boolean()) invalid_type(value, "a boolean");
  return value.get<bool>();
}

std::int64_t read_i64(const Json& value) {
  // A parsed non-negative integer arrives as unsigned, so a value above INT64_MAX, such as
  // 9223372036854775808, is an invalid value rather than an invalid type. Floats fall through to
  // invalid type even when whole, like 100.0.
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      invalid_value(value, "i64");
    }
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  invalid_type(value, "i64");
}

std::uint8_t read_u8(const Json& value) {
  // The range is 0..255 in either storage: 256 and -1 are invalid values, while 1.5 is an invalid
  // type.
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() > 255) invalid_value(value, "u8");
    return static_cast<std::uint8_t>(value.get<std::uint64_t>());
  }
  if (value.is_number_integer()) {
    const auto i = value.get<std::int64_t>();
    if (i < 0 || i > 255) invalid_value(value, "u8");
    return static_cast<std::uint8_t>(i);
  }
  invalid_type(value, "u8");
}

DownloadRequest read_download_request(const Json& value) {
  // This order is both the element order of the array form and the index the switch below reads;
  // it matches the order the writer emits.
  static const std::vector<std::string_view> kFields = {
      "key",          "itemId",     "versionId",      "artifactId", "url",
      "thumbnailUrl", "totalBytes", "checksumSha256", "mime",       "filename"};
  DownloadRequest r;
  read_struct(
      value, "DownloadRequest", kFields,
      [&r](std::size_t i, const Json& v) {
        switch (i) {
          case 0:
            r.key = read_string(v);
            break;
          case 1:
            r.itemId = read_string(v);
            break;
          case 2:
            r.versionId = read_string(v);
            break;
          case 3:
            r.artifactId = read_string(v);
            break;
          case 4:
            r.url = read_string(v);
            break;
          case 5:
            r.thumbnailUrl = read_optional_string(v);
            break;
          case 6:
            r.totalBytes = read_i64(v);
            break;
          case 7:
            r.checksumSha256 = read_string(v);
            break;
          case 8:
            r.mime = read_string(v);
            break;
          case 9:
            r.filename = read_string(v);
            break;
        }
      },
      [](std::size_t i) { return i == 5; });
  return r;
}

Sha256Payload read_sha256_payload(const Json& value) {
  static const std::vector<std::string_view> kFields = {"data"};
  Sha256Payload p;
  read_struct(
      value, "Sha256Payload", kFields,
      [&p](std::size_t, const Json& v) {
        // The single member must be an array, and each element is checked with read_u8. The first
        // out-of-range byte throws before p.data is set, so p keeps no partial data.
        if (!v.is_array()) invalid_type(v, "a sequence");
        std::vector<std::uint8_t> bytes;
        bytes.reserve(v.size());
        for (const auto& e : v) bytes.push_back(read_u8(e));
        p.data = std::move(bytes);
      },
      [](std::size_t) { return false; });
  return p;
}

}  // namespace halvex
