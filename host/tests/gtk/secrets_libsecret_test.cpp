// The credential store against a real Secret Service; run by scripts/tests.d/secrets.sh inside a
// private D-Bus session with an unlocked throw-away keyring.

#include "platform/gtk/secrets_libsecret.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>

#include "test_support.h"

namespace halvex {
namespace {

using test::failure_of;

using namespace std::string_literals;

constexpr const char* kService = "com.halvexstudios.presenter";

// Output of a shell command (test-controlled arguments only).
std::string run(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) throw std::runtime_error("popen failed");
  std::string out;
  char buffer[4096];
  while (const std::size_t n = fread(buffer, 1, sizeof buffer, pipe.get())) out.append(buffer, n);
  return out;
}

// How many items secret-tool finds for the key under the program's service.
int items_for(const std::string& key) {
  const std::string out =
      run("secret-tool search --all service "s + kService + " key '" + key + "' 2>/dev/null");
  int count = 0;
  for (std::size_t at = 0; (at = out.find('[', at)) != std::string::npos; ++at) {
    if (at == 0 || out[at - 1] == '\n') ++count;
  }
  return count;
}

class SecretStoreTest : public testing::Test {
 protected:
  LibsecretSecretStore store;
};

TEST_F(SecretStoreTest, AbsentKeyReadsNoneAndDeletes) {
  EXPECT_EQ(store.get("never.written"), std::nullopt);
  EXPECT_NO_THROW(store.remove("never.written"));
  EXPECT_EQ(items_for("never.written"), 0);
}

TEST_F(SecretStoreTest, SetGetOverwriteDelete) {
  store.set("token.accessToken", "first");
  EXPECT_EQ(store.get("token.accessToken"), "first");
  store.set("token.accessToken", "second");
  EXPECT_EQ(store.get("token.accessToken"), "second");
  EXPECT_EQ(items_for("token.accessToken"), 1) << "an overwrite must replace, not add";

  store.set("token.refreshToken", "other");
  store.remove("token.accessToken");
  EXPECT_EQ(store.get("token.accessToken"), std::nullopt);
  EXPECT_EQ(items_for("token.accessToken"), 0);
  EXPECT_EQ(store.get("token.refreshToken"), "other") << "deleting one key left another alone";
  store.remove("token.refreshToken");
  EXPECT_NO_THROW(store.remove("token.refreshToken"));
}

TEST_F(SecretStoreTest, EntryLivesUnderTheServiceAsText) {
  const std::string value = "Grüße, 日本, 😀 and \"quotes\"";
  store.set("pendingUser", value);
  // secret-tool writes the attributes to standard error.
  const std::string listing =
      run("secret-tool search --all service "s + kService + " key pendingUser 2>&1");
  EXPECT_NE(listing.find("attribute.service = "s + kService), std::string::npos) << listing;
  EXPECT_NE(listing.find("attribute.key = pendingUser"), std::string::npos) << listing;
  EXPECT_NE(listing.find("label = pendingUser."s + kService), std::string::npos) << listing;
  // Another tool reads the same UTF-8 text back.
  EXPECT_EQ(run("secret-tool lookup service "s + kService + " key pendingUser"), value);
  store.remove("pendingUser");
}

TEST_F(SecretStoreTest, ValuesRoundTripExactly) {
  const std::string values[] = {
      "",
      "Grüße 日本 😀",
      "{\"id\":\"u1\",\"name\":\"Zoë\",\"mustChangePassword\":false}",
      "before\0after"s,
      std::string(1280, 'a'),
  };
  for (const std::string& value : values) {
    store.set("roundtrip", value);
    EXPECT_EQ(store.get("roundtrip"), value) << testing::PrintToString(value);
  }
  store.set("Ключ 🔑", "non-ASCII key");
  EXPECT_EQ(store.get("Ключ 🔑"), "non-ASCII key");
  store.remove("roundtrip");
  store.remove("Ключ 🔑");
}

TEST_F(SecretStoreTest, RefusalsUseTheirSentencesAndKeepTheStoredValue) {
  store.set("limits", "kept");
  EXPECT_EQ(failure_of([&] { store.set("limits", std::string(1281, 'a')); }),
            "could not store credential: the value is 1281 UTF-16 code units long, more than the "
            "1280 a value may have");
  EXPECT_EQ(store.get("limits"), "kept");

  const std::string long_key(514, 'k');
  const std::string unavailable =
      "credential store unavailable: the key is 514 bytes long, more than the 513 bytes a key may "
      "have";
  EXPECT_EQ(failure_of([&] { store.get(long_key); }), unavailable);
  EXPECT_EQ(failure_of([&] { store.set(long_key, "v"); }), unavailable);
  EXPECT_EQ(failure_of([&] { store.remove(long_key); }), unavailable);
  EXPECT_NO_THROW(store.set(std::string(513, 'k'), "v"));
  store.remove(std::string(513, 'k'));

  // A NUL would cut the key short and reach the entry of "limits".
  EXPECT_EQ(failure_of([&] { store.set("limits\0x"s, "overwritten"); }),
            "credential store unavailable: the key contains a NUL character");
  EXPECT_EQ(store.get("limits"), "kept");
  store.remove("limits");
}

TEST_F(SecretStoreTest, NonTextWrittenByAnotherProgramIsAReadFailure) {
  SecretSchema schema{};
  schema.name = "org.example.Other";
  schema.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
  schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
  schema.attributes[1] = {"key", SECRET_SCHEMA_ATTRIBUTE_STRING};
  const char bytes[] = {'\xff', '\xfe', 'x'};
  std::unique_ptr<SecretValue, void (*)(gpointer)> value(
      secret_value_new(bytes, sizeof bytes, "application/octet-stream"), secret_value_unref);
  GError* error = nullptr;
  ASSERT_TRUE(secret_password_store_binary_sync(&schema, SECRET_COLLECTION_DEFAULT, "foreign",
                                                value.get(), nullptr, &error, "service", kService,
                                                "key", "foreign", nullptr));
  EXPECT_EQ(failure_of([&] { store.get("foreign"); }),
            "could not read credential: the stored secret is not valid UTF-8 text");
  store.remove("foreign");
  EXPECT_EQ(store.get("foreign"), std::nullopt);
}

// The process that owns the Secret Service on this run's own session bus: its throw-away keyring,
// never another one on the machine.
pid_t secret_service_pid() {
  const std::string out = run(
      "dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus "
      "org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets 2>/dev/null");
  const auto at = out.find("uint32 ");
  return at == std::string::npos ? 0 : static_cast<pid_t>(std::atol(out.c_str() + at + 7));
}

// A keyring daemon that stops answering leaves a call waiting for the bus's own time-out; an
// interrupt from another thread ends it at once.
TEST_F(SecretStoreTest, ACallToAStoppedKeyringEndsWhenInterrupted) {
  using namespace std::chrono_literals;
  store.set("stopped", "v");
  const pid_t daemon = secret_service_pid();
  ASSERT_GT(daemon, 0);
  ASSERT_EQ(kill(daemon, SIGSTOP), 0);
  struct Resume {
    pid_t pid;
    ~Resume() { kill(pid, SIGCONT); }
  } resume{daemon};

  auto call =
      std::async(std::launch::async, [&] { return failure_of([&] { store.remove("stopped"); }); });
  ASSERT_EQ(call.wait_for(500ms), std::future_status::timeout) << "the stopped keyring answered";
  const auto start = std::chrono::steady_clock::now();
  store.interrupt();
  ASSERT_EQ(call.wait_for(5s), std::future_status::ready);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_TRUE(call.get().starts_with("could not delete credential: "));

  kill(daemon, SIGCONT);
  // Later calls are not affected.
  EXPECT_NO_THROW(store.remove("stopped"));
  EXPECT_EQ(store.get("stopped"), std::nullopt);
}

// Run by the suite a second time, with no reachable session bus.
TEST(SecretStoreWithoutService, EveryOperationReportsTheStoreUnavailable) {
  if (std::getenv("HALVEX_EXPECT_NO_SECRET_SERVICE") == nullptr) GTEST_SKIP();
  LibsecretSecretStore store;
  for (const auto& action : std::initializer_list<std::function<void()>>{
           [&] { store.get("k"); }, [&] { store.set("k", "v"); }, [&] { store.remove("k"); }}) {
    EXPECT_TRUE(failure_of(action).starts_with("credential store unavailable: "))
        << failure_of(action);
  }
}

}  // namespace
}  // namespace halvex
