// The readers of the records the page sends (DownloadRequest, Sha256Payload) and the writer of
// every answer: any JSON text is read or refused with a ReadError, never anything else, and a
// record that was read writes back to JSON that reads as the same record.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "records/records.h"

using namespace halvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded()) return 0;

  try {
    const DownloadRequest request = read_download_request(value);
    if (read_download_request(Json(request)) != request) std::abort();
    (void)write_json(Json(DownloadOutcome{
        {request.itemId, request.versionId, request.artifactId, request.url, request.totalBytes,
         request.checksumSha256, request.mime, request.filename, request.key},
        request.thumbnailUrl}));
  } catch (const ReadError&) {
  }
  try {
    const Sha256Payload payload = read_sha256_payload(value);
    if (read_sha256_payload(Json(payload)) != payload) std::abort();
  } catch (const ReadError&) {
  }
  // The single-value readers the dispatcher uses, and the description of what was refused.
  for (const auto& read :
       {+[](const Json& v) { (void)read_string(v); }, +[](const Json& v) { (void)read_bool(v); },
        +[](const Json& v) { (void)read_i64(v); }, +[](const Json& v) { (void)read_u8(v); }}) {
    try {
      read(value);
    } catch (const ReadError&) {
    }
  }
  (void)describe_unexpected(value);
  (void)write_json(value);
  return 0;
}
