/*
 * Pins the JSON of records.h against hand-written texts and against a fixture file shared with the
 * page's side. The writer tests compare exact compact strings, so member order, number forms and
 * text escaping all count. The reader tests feed object and array forms, each type of wrong value,
 * wrong lengths and duplicates, and check each refusal text character for character. The last test
 * fixes describe_unexpected's float and string forms directly.
 */
#include "records/records.h"

#include <gtest/gtest.h>

#include <fstream>

namespace halvex {
namespace {

Json fixture() {
  // The directory comes from the build through HALVEX_FIXTURES_DIR; a missing file leaves parse
  // with empty input, which throws and fails the test.
  std::ifstream in(std::string(HALVEX_FIXTURES_DIR) + "/host-records.json");
  return Json::parse(in);
}

StoredBlob sample_blob() {
  return {"item-1",
          "ver-2",
          "art-3",
          "/home/rep/.local/share/com.halvexstudios.presenter/blobs/item-1-ver-2-art-3.bin",
          1048576,
          "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",
          "video/webm",
          "Intro \u2013 film.webm",
          "1786000000"};
}

TEST(RecordWriters, WriteCompactJsonInDeclaredOrder) {
  // A negative size and a short handle show that the writer passes values through as they are.
  StoredBlob negative = sample_blob();
  negative.sizeBytes = -7;
  negative.handle = "h";
  // The cases include the largest uint64 for bytesDone, which must appear as an unsigned number. A
  // title holding quotes is escaped as \", while the non-ASCII filename stays raw.
  const struct {
    Json value;
    std::string expected;
  } cases[] = {
      {LocalPurge{2, 2048, 0}, R"({"files":2,"bytes":2048,"filesLeft":0})"},
      {StageCloseOutcome{false, {"main"}}, R"({"existed":false,"labels":["main"]})"},
      {StageCloseOutcome{true, {}}, R"({"existed":true,"labels":[]})"},
      {StageWindowInfo{"stage", "u", true, "T \"x\"", false},
       R"({"label":"stage","url":"u","visible":true,"title":"T \"x\"","mounted":false})"},
      {DownloadProgressEvent{"i:v", DownloadPhase::Verifying, 18446744073709551615ull, 5},
       R"({"key":"i:v","phase":"verifying","bytesDone":18446744073709551615,"totalBytes":5})"},
      {Sha256Payload{{0, 255}}, R"({"data":[0,255]})"},
      {DownloadOutcome{negative, std::nullopt},
       R"({"blob":{"itemId":"item-1","versionId":"ver-2","artifactId":"art-3","handle":"h",)"
       R"("sizeBytes":-7,"checksumSha256":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",)"
       R"("mime":"video/webm","filename":"Intro – film.webm","verifiedAt":"1786000000"},)"
       R"("thumbnailHandle":null})"},
  };
  // Each record has already become Json through its to_json when the cases were built, and
  // write_json renders it here.
  for (const auto& c : cases) EXPECT_EQ(write_json(c.value), c.expected);
  EXPECT_EQ(phase_text(DownloadPhase::Connecting), "connecting");
  EXPECT_EQ(phase_text(DownloadPhase::Downloading), "downloading");
  EXPECT_EQ(phase_text(DownloadPhase::Storing), "storing");
}

TEST(RecordWriters, TextThatIsNotUtf8IsReplacedNotThrown) {
  // Neither byte can appear in UTF-8, so each becomes its own U+FFFD, written as EF BF BD.
  StageWindowInfo info{"main", "u", true, std::string("bad \xff\xfe title"), true};
  std::string out;
  ASSERT_NO_THROW(out = write_json(Json(info)));
  EXPECT_EQ(out,
            "{\"label\":\"main\",\"url\":\"u\",\"visible\":true,\"title\":\"bad "
            "\xEF\xBF\xBD\xEF\xBF\xBD title\",\"mounted\":true}");
}

TEST(RecordFixture, HostWritesAndReadsTheSharedFixture) {
  const Json f = fixture();
  // Reading the object form and the array form must give equal records, and writing the record
  // read from the object must reproduce the fixture. Together these show that the reader and the
  // writer agree on every member.
  const DownloadRequest from_object = read_download_request(f["downloadRequest"]);
  EXPECT_EQ(read_download_request(f["downloadRequestArray"]), from_object);
  // Both sides pass through write_json, so the comparison does not depend on how the fixture file
  // is spaced.
  EXPECT_EQ(write_json(Json(from_object)), write_json(f["downloadRequest"]));
  EXPECT_EQ(from_object.totalBytes, 1048576);
  EXPECT_EQ(from_object.thumbnailUrl, "https://library.example.com/grants/thumb?sig=2");

  const DownloadRequest no_cover = read_download_request(f["downloadRequestWithoutCover"]);
  EXPECT_EQ(no_cover.thumbnailUrl, std::nullopt);
  // A negative total is accepted as an i64 and written back unchanged.
  EXPECT_EQ(no_cover.totalBytes, -1);
  EXPECT_EQ(write_json(Json(no_cover)), write_json(f["downloadRequestWithoutCover"]));

  DownloadOutcome outcome{sample_blob(),
                          "/home/rep/.local/share/com.halvexstudios.presenter/blobs/"
                          "item-1-ver-2-art-3.thumb.jpg"};
  EXPECT_EQ(write_json(Json(outcome)), write_json(f["downloadOutcome"]));

  StoredBlob empty{
      "item-1",
      "ver-2",
      "art-4",
      "/home/rep/.local/share/com.halvexstudios.presenter/blobs/item-1-ver-2-art-4.bin",
      0,
      "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
      "application/pdf",
      "deck.pdf",
      "1786000001"};
  EXPECT_EQ(write_json(Json(DownloadOutcome{empty, std::nullopt})),
            write_json(f["downloadOutcomeWithoutCover"]));
  EXPECT_EQ(write_json(Json(
                DownloadProgressEvent{"item-1:ver-2", DownloadPhase::Downloading, 16384, 1048576})),
            write_json(f["downloadProgress"]));
  EXPECT_EQ(write_json(Json(LocalPurge{2, 2048, 0})), write_json(f["localPurge"]));
  const std::vector<StageWindowInfo> windows = {
      {"main", "halvex://localhost/index.html", true, "Halvex Presenter", true},
      {"stage", "halvex://localhost/index.html", true,
       "Halvex Presenter \u2014 Stage \u2014 app loaded", false}};
  // A vector of records becomes a JSON array through nlohmann's container conversion, each element
  // through its own to_json.
  EXPECT_EQ(write_json(Json(windows)), write_json(f["stageWindowInfoList"]));
  EXPECT_EQ(write_json(Json(StageCloseOutcome{false, {"main"}})),
            write_json(f["stageCloseOutcome"]));
  EXPECT_EQ(read_sha256_payload(f["sha256Payload"]).data, (std::vector<std::uint8_t>{97, 98, 99}));
}

// Each call re-reads the fixture, so every test changes its own copy.
Json request_object() { return fixture()["downloadRequest"]; }

TEST(DownloadRequestReader, AcceptedForms) {
  Json without_cover = request_object();
  // Only thumbnailUrl may be absent; dropping it gives no value rather than a refusal.
  without_cover.erase("thumbnailUrl");
  EXPECT_EQ(read_download_request(without_cover).thumbnailUrl, std::nullopt);

  Json extra = request_object();
  // An unknown member is ignored even when its value has the wrong type.
  extra["sizeBytes"] = "ignored";
  extra["thumbnailUrl"] = nullptr;
  EXPECT_EQ(read_download_request(extra).thumbnailUrl, std::nullopt);

  Json negative = request_object();
  negative["totalBytes"] = -1;
  EXPECT_EQ(read_download_request(negative).totalBytes, -1);
  // Parsed rather than assigned, so the maximum is stored as unsigned and the minimum as signed,
  // covering both paths in read_i64.
  negative["totalBytes"] = Json::parse("9223372036854775807");
  EXPECT_EQ(read_download_request(negative).totalBytes, INT64_MAX);
  negative["totalBytes"] = Json::parse("-9223372036854775808");
  EXPECT_EQ(read_download_request(negative).totalBytes, INT64_MIN);
}

TEST(DownloadRequestReader, RefusalsUseTheJsonReadersWording) {
  auto with = [](const char* key, Json v) {
    Json o = request_object();
    o[key] = std::move(v);
    return o;
  };
  auto without = [](const char* key) {
    Json o = request_object();
    o.erase(key);
    return o;
  };
  // Dropping the last element leaves nine of the ten.
  Json nine = fixture()["downloadRequestArray"];
  nine.erase(nine.size() - 1);
  Json eleven = fixture()["downloadRequestArray"];
  eleven.push_back("x");
  // Both key and url are absent; the refusal names key, the first in declared order.
  Json no_key_no_url = without("key");
  no_key_no_url.erase("url");
  Json bad_and_missing = without("key");
  // A bad value and a missing member at once: the type error wins, because values are read before
  // absent members are checked.
  bad_and_missing["totalBytes"] = 1.5;

  const struct {
    Json value;
    std::string text;
  } cases[] = {
      {without("key"), "missing field `key`"},
      {no_key_no_url, "missing field `key`"},
      {without("filename"), "missing field `filename`"},
      {bad_and_missing, "invalid type: floating point `1.5`, expected i64"},
      {with("totalBytes", 1.5), "invalid type: floating point `1.5`, expected i64"},
      {with("totalBytes", 100.0), "invalid type: floating point `100.0`, expected i64"},
      {with("totalBytes", 1e20), "invalid type: floating point `1e20`, expected i64"},
      {with("totalBytes", "100"), "invalid type: string \"100\", expected i64"},
      {with("totalBytes", Json::parse("9223372036854775808")),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {with("totalBytes", nullptr), "invalid type: null, expected i64"},
      {with("url", 5), "invalid type: integer `5`, expected a string"},
      {with("url", -5), "invalid type: integer `-5`, expected a string"},
      {with("mime", true), "invalid type: boolean `true`, expected a string"},
      {with("mime", Json::array()), "invalid type: sequence, expected a string"},
      {with("mime", Json::object()), "invalid type: map, expected a string"},
      {with("key", nullptr), "invalid type: null, expected a string"},
      {with("thumbnailUrl", 5), "invalid type: integer `5`, expected a string"},
      {nine, "invalid length 9, expected struct DownloadRequest with 10 elements"},
      {Json::array(), "invalid length 0, expected struct DownloadRequest with 10 elements"},
      {eleven, "invalid length 11, expected fewer elements in array"},
      {Json(5), "invalid type: integer `5`, expected struct DownloadRequest"},
      {Json("x"), "invalid type: string \"x\", expected struct DownloadRequest"},
      {Json(nullptr), "invalid type: null, expected struct DownloadRequest"},
  };
  // Each case must throw ReadError. An accepted value is recorded as a failure, and any other
  // exception type escapes the test.
  for (const auto& c : cases) {
    try {
      read_download_request(c.value);
      ADD_FAILURE() << "accepted " << c.value.dump();
    } catch (const ReadError& e) {
      EXPECT_EQ(std::string(e.what()), c.text) << c.value.dump();
    }
  }
}

TEST(DownloadRequestReader, ArrayElementsAreTypeCheckedInOrder) {
  Json arr = fixture()["downloadRequestArray"];
  // Index 6 is totalBytes in declared order.
  arr[6] = "100";
  // The inner catch checks the text and rethrows, so EXPECT_THROW also checks the exception type.
  EXPECT_THROW(
      {
        try {
          read_download_request(arr);
        } catch (const ReadError& e) {
          EXPECT_STREQ(e.what(), "invalid type: string \"100\", expected i64");
          throw;
        }
      },
      ReadError);
}

TEST(DownloadRequestReader, DuplicateMemberIsRefused) {
  // A parsed object cannot hold a name twice; build one by hand.
  Json o = request_object();
  // Appending to the object's underlying store skips the name lookup that would overwrite the
  // member, leaving two "key" members.
  o.get_ref<Json::object_t&>().push_back({"key", "again"});
  try {
    read_download_request(o);
    ADD_FAILURE();
  } catch (const ReadError& e) {
    EXPECT_STREQ(e.what(), "duplicate field `key`");
  }
}

TEST(Sha256PayloadReader, AcceptedAndRefusedForms) {
  EXPECT_TRUE(read_sha256_payload(Json::parse(R"({"data":[]})")).data.empty());
  // The array form has one element, which is the data array itself.
  EXPECT_EQ(read_sha256_payload(Json::parse(R"([[1,2]])")).data, (std::vector<std::uint8_t>{1, 2}));
  // Unknown members are ignored here too.
  EXPECT_EQ(read_sha256_payload(Json::parse(R"({"data":[0,255],"other":1})")).data,
            (std::vector<std::uint8_t>{0, 255}));
  const struct {
    const char* json;
    const char* text;
  } cases[] = {
      {R"({"data":"x"})", "invalid type: string \"x\", expected a sequence"},
      {R"({"data":[256]})", "invalid value: integer `256`, expected u8"},
      {R"({"data":[-1]})", "invalid value: integer `-1`, expected u8"},
      {R"({"data":[1.5]})", "invalid type: floating point `1.5`, expected u8"},
      {R"({"data":null})", "invalid type: null, expected a sequence"},
      {R"({})", "missing field `data`"},
      {R"([])", "invalid length 0, expected struct Sha256Payload with 1 element"},
      {R"([[],[]])", "invalid length 2, expected fewer elements in array"},
      {R"("abc")", "invalid type: string \"abc\", expected struct Sha256Payload"},
      {R"(true)", "invalid type: boolean `true`, expected struct Sha256Payload"},
  };
  for (const auto& c : cases) {
    try {
      read_sha256_payload(Json::parse(c.json));
      ADD_FAILURE() << "accepted " << c.json;
    } catch (const ReadError& e) {
      EXPECT_STREQ(e.what(), c.text) << c.json;
    }
  }
}

TEST(DescribeUnexpected, FormatsLikeSerdeJson) {
  const struct {
    Json value;
    const char* text;
  } cases[] = {
      {Json(0.000001), "floating point `1e-6`"},
      {Json(0.001234), "floating point `0.001234`"},
      {Json(-2.5), "floating point `-2.5`"},
      {Json(123456.789), "floating point `123456.789`"},
      {Json(1.5e300), "floating point `1.5e300`"},
      {Json("a\"b\\c\nd\te"), "string \"a\\\"b\\\\c\\nd\\te\""},
      {Json("\x01"), "string \"\\u{1}\""},
      {Json(false), "boolean `false`"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe_unexpected(c.value), c.text);
}

}  // namespace
}  // namespace halvex
