#pragma once
// The records the host exchanges with the page, with their JSON writers and readers.
// Writers give compact JSON with members in declared order; readers accept an object (members by
// name, others ignored) or an array of every member in declared order, and refuse anything else
// with the same wording serde_json uses, since the page shows these texts as they are.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace halvex {

using Json = nlohmann::ordered_json;

// One stored artifact file on this device; also one row of the blob index.
struct StoredBlob {
  std::string itemId;
  std::string versionId;
  std::string artifactId;
  std::string handle;  // full path of the ".bin" file
  std::int64_t sizeBytes = 0;
  std::string checksumSha256;
  std::string mime;
  std::string filename;
  std::string verifiedAt;  // whole seconds since the epoch, decimal

  bool operator==(const StoredBlob&) const = default;
};

// The argument "request" of download_artifact.
struct DownloadRequest {
  std::string key;  // itemId ":" versionId
  std::string itemId;
  std::string versionId;
  std::string artifactId;
  std::string url;
  std::optional<std::string> thumbnailUrl;
  std::int64_t totalBytes = 0;
  std::string checksumSha256;
  std::string mime;
  std::string filename;

  bool operator==(const DownloadRequest&) const = default;
};

// The answer of download_artifact.
struct DownloadOutcome {
  StoredBlob blob;
  std::optional<std::string> thumbnailHandle;

  bool operator==(const DownloadOutcome&) const = default;
};

enum class DownloadPhase { Connecting, Downloading, Verifying, Storing };
std::string_view phase_text(DownloadPhase phase);

// The payload of the event "download-progress".
struct DownloadProgressEvent {
  std::string key;
  DownloadPhase phase = DownloadPhase::Connecting;
  std::uint64_t bytesDone = 0;
  std::uint64_t totalBytes = 0;

  bool operator==(const DownloadProgressEvent&) const = default;
};
inline constexpr std::string_view kDownloadProgressEvent = "download-progress";

// What deleting everything held for one item removed.
struct LocalPurge {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  std::uint64_t filesLeft = 0;

  bool operator==(const LocalPurge&) const = default;
};

struct StageWindowInfo {
  std::string label;
  std::string url;
  bool visible = false;
  std::string title;
  bool mounted = false;

  bool operator==(const StageWindowInfo&) const = default;
};

struct StageCloseOutcome {
  bool existed = false;
  std::vector<std::string> labels;

  bool operator==(const StageCloseOutcome&) const = default;
};

// The argument "payload" of sha256_hex.
struct Sha256Payload {
  std::vector<std::uint8_t> data;

  bool operator==(const Sha256Payload&) const = default;
};

// Writers (nlohmann's conversion hooks, so `Json j = record;` works).
void to_json(Json& j, const StoredBlob& v);
void to_json(Json& j, const DownloadRequest& v);
void to_json(Json& j, const DownloadOutcome& v);
void to_json(Json& j, const DownloadProgressEvent& v);
void to_json(Json& j, const LocalPurge& v);
void to_json(Json& j, const StageWindowInfo& v);
void to_json(Json& j, const StageCloseOutcome& v);
void to_json(Json& j, const Sha256Payload& v);

// Compact text of a JSON value. Text that is not valid UTF-8 is written with U+FFFD in place of
// the bad bytes instead of throwing, so no record can make a reply fail.
std::string write_json(const Json& value);

// A refused argument; what() is the reader's description, as serde_json words it.
class ReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Readers of command arguments. Throw ReadError.
DownloadRequest read_download_request(const Json& value);
Sha256Payload read_sha256_payload(const Json& value);

// Readers of single values, shared with the dispatcher (a plain text or boolean argument).
std::string read_string(const Json& value);
bool read_bool(const Json& value);
std::int64_t read_i64(const Json& value);
std::uint8_t read_u8(const Json& value);

// A text quoted as Rust's Debug form writes it: \t \r \n \\ \" \0 escaped, other control
// characters as \u{..}.
std::string debug_quoted(std::string_view text);

// serde_json's description of a value that was not what a reader expected, e.g.
// "string \"x\"", "integer `5`", "floating point `1.5`", "null", "sequence", "map".
std::string describe_unexpected(const Json& value);

}  // namespace halvex
