// Development media credentials: the key=value file, environment overrides,
// UserSigs made with a secret key and ready-made ones read back, and room
// names.
#include "rtc_auth.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "kit/base64.h"
#include "kit/clock.h"
#include "kit/crypto.h"
#include "testkit/environment.h"
#include "testkit/results.h"

namespace {

using namespace std::chrono_literals;
using quro_core::rtc_auth::load;
using quro_core::rtc_auth::make_user_sig;
using quro_core::rtc_auth::valid_room;
using quro_test::message_of;

// The JSON inside a UserSig.
nlohmann::json unpack(std::string sig) {
  // Undoes the UserSig alphabet: '*' stands for '+', '-' for '/' and '_' for '='. One nested
  // choice per character means no replaced character is replaced again.
  for (char& c : sig) c = c == '*' ? '+' : c == '-' ? '/' : c == '_' ? '=' : c;
  std::string packed = quro_core::kit::base64_decode(sig).value();
  std::string text(65536, '\0');
  // On input this is the buffer's capacity; uncompress overwrites it with the real size, which the
  // resize below needs to drop the zero padding.
  uLongf length = text.size();
  // An EXPECT, because a fatal ASSERT needs a function returning void. Text over 65536 bytes would
  // not fit and would fail here.
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(text.data()), &length,
                       reinterpret_cast<const Bytef*>(packed.data()), packed.size()),
            Z_OK);
  text.resize(length);
  return nlohmann::json::parse(text);
}

// A UserSig-style packing of any text.
std::string packed_text(const std::string& text) {
  // compressBound gives the worst-case size, so compress2 has room enough; it then stores the size
  // really used in length.
  uLongf length = compressBound(text.size());
  std::string packed(length, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &length, reinterpret_cast<const Bytef*>(text.data()),
            text.size(), 6);
  packed.resize(length);
  std::string sig = quro_core::kit::base64_encode(packed);
  for (char& c : sig) c = c == '+' ? '*' : c == '/' ? '-' : c == '=' ? '_' : c;
  return sig;
}

// Gives each test its own credentials file and an environment without TRTC variables, so load()
// sees just what the test sets.
class MediaCredentials : public ::testing::Test {
 protected:
  void SetUp() override {
    environment_.set("KELU_TRTC_ENV", (folder_ / "trtc.env").string());
    // A variable set on the machine, even an empty one, would win over the file's value and change
    // the results.
    for (const char* key :
         {"TRTC_SDK_APP_ID", "TRTC_SECRET_KEY", "TRTC_USER_ID", "TRTC_USER_SIG", "TRTC_PRIVATE_MAP_KEY"}) {
      environment_.unset(key);
    }
  }

  // The temporary stream is closed at the end of the statement, so load() finds the full text.
  // Binary mode keeps '\n' as one byte, which the exact size limit test relies on.
  void write_file(const std::string& text) { std::ofstream(folder_ / "trtc.env", std::ios::binary) << text; }

  // Declared before environment_, so it is destroyed after it.
  quro_test::TempDir folder_;
  quro_test::ScopedEnvironment environment_;
  quro_core::kit::VirtualClock clock_;
  // Unix seconds that clock_ has to report; expiry is counted from here.
  const std::uint64_t now_ = 1'800'000'000;
};

TEST_F(MediaCredentials, ASecretKeyMakesAUserSigThatReadsBack) {
  // Covers a comment line, an export prefix, spaces around '=', a leading '+' and single quotes.
  // With a secret key present, the file's user ID and UserSig are not used.
  write_file("# development\nexport TRTC_SDK_APP_ID = +1400000001\nTRTC_SECRET_KEY='s3cret'\n"
             "TRTC_USER_ID=ignored\nTRTC_USER_SIG=ignored\n");
  auto first = load(clock_);
  ASSERT_TRUE(first) << first.error();
  auto second = load(clock_);
  ASSERT_TRUE(second);
  // Each load makes a new user ID, so two loads must differ.
  EXPECT_NE(first->user_id, second->user_id);
  EXPECT_EQ(first->user_id.size(), 21u);
  EXPECT_TRUE(valid_room(first->user_id));
  EXPECT_EQ(first->sdk_app_id, 1400000001u);
  EXPECT_EQ(first->private_map_key, "");

  const nlohmann::json document = unpack(first->user_sig);
  EXPECT_EQ(document["TLS.ver"], "2.0");
  EXPECT_EQ(document["TLS.identifier"], first->user_id);
  EXPECT_EQ(document["TLS.time"], now_);
  EXPECT_EQ(document["TLS.expire"], 3600);
  // The four members above plus TLS.sdkappid and TLS.sig.
  EXPECT_EQ(document.size(), 6u);

  // The made signature reads back as a ready-made one.
  write_file("TRTC_SDK_APP_ID=1400000001\nTRTC_SECRET_KEY=   \nTRTC_USER_ID=" + first->user_id +
             "\nTRTC_USER_SIG=" + first->user_sig + "\nTRTC_PRIVATE_MAP_KEY=map\n");
  // The secret key in this file is only spaces and counts as absent, so load() takes the
  // ready-made UserSig instead of making one.
  auto ready = load(clock_);
  ASSERT_TRUE(ready) << ready.error();
  EXPECT_EQ(ready->user_sig, first->user_sig);
  EXPECT_EQ(ready->private_map_key, "map");
}

TEST_F(MediaCredentials, TheSignatureFollowsTheScheme) {
  // HMAC-SHA-256 over the four lines, in standard Base64.
  auto sig = make_user_sig(1400000001, "alice", "key", 1700000000, 3600);
  ASSERT_TRUE(sig);
  const nlohmann::json document = unpack(*sig);
  // Every line of the signed text ends in '\n', the last one too; dropping it would give another
  // MAC.
  const auto mac = quro_core::kit::hmac_sha256(
      "key", "TLS.identifier:alice\nTLS.sdkappid:1400000001\nTLS.time:1700000000\nTLS.expire:3600\n");
  const std::string expected_sig = quro_core::kit::base64_encode(std::span<const std::uint8_t>(mac.data(), mac.size()));
  // nlohmann::json sorts object keys, so both dumps agree whatever order the members were packed
  // in. The order itself is checked on the raw text below.
  EXPECT_EQ(document.dump(), nlohmann::json({{"TLS.ver", "2.0"}, {"TLS.identifier", "alice"},
                                             {"TLS.sdkappid", 1400000001}, {"TLS.time", 1700000000},
                                             {"TLS.expire", 3600}, {"TLS.sig", expected_sig}})
                                 .dump());
  EXPECT_EQ(sig->find_first_of("+/="), std::string::npos);
  // Members in the scheme's order, as compact text.
  std::string swapped = *sig;
  for (char& c : swapped) c = c == '*' ? '+' : c == '-' ? '/' : c == '_' ? '=' : c;
  const std::string packed = quro_core::kit::base64_decode(swapped).value();
  std::string text(4096, '\0');
  uLongf length = text.size();
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(text.data()), &length,
                       reinterpret_cast<const Bytef*>(packed.data()), packed.size()),
            Z_OK);
  text.resize(length);
  EXPECT_TRUE(text.starts_with(R"({"TLS.ver":"2.0","TLS.identifier":"alice","TLS.sdkappid":1400000001,)"
                               R"("TLS.time":1700000000,"TLS.expire":3600,"TLS.sig":")"))
      << text;
}

TEST_F(MediaCredentials, ReadyMadeUserSigsAreChecked) {
  auto sig_for = [&](std::uint32_t app, const char* user, std::uint64_t time, std::uint64_t expire) {
    return make_user_sig(app, user, "k", time, expire).value();
  };
  struct Case {
    std::string user;
    std::string sig;
    const char* expected;  // nullptr: loaded
  };
  // More than 30 seconds must remain: 31 loads, while now - 100 + 130 leaves exactly 30 and counts
  // as expired. For size, 65534 spaces plus "{}" is 65536 bytes and gets as far as the match
  // check; 65537 spaces plus "{}" is too large. The "a.b" row has a matching signature, yet the
  // user ID's dot is refused first.
  const Case cases[] = {
      {"alice", sig_for(7, "alice", now_, 31), nullptr},
      {"alice", sig_for(7, "alice", now_ - 100, 130), "UserSig 已过期，请更新 .env"},
      {"alice", sig_for(7, "alice", now_, 30), "UserSig 已过期，请更新 .env"},
      {"alice", sig_for(8, "alice", now_, 3600), "UserSig 与 AppID / UserID 不匹配"},
      {"alice", sig_for(7, "bob", now_, 3600), "UserSig 与 AppID / UserID 不匹配"},
      {"alice", "!!!", "UserSig 格式无效"},
      {"alice", "aGVsbG8_", "UserSig 解压失败"},
      {"alice", packed_text(std::string(65537, ' ') + "{}"), "UserSig 过大"},
      {"alice", packed_text(std::string(65534, ' ') + "{}"), "UserSig 与 AppID / UserID 不匹配"},
      {"alice", packed_text("{"), "UserSig 数据无效"},
      {"a.b", sig_for(7, "a.b", now_, 3600), "缺少有效 TRTC_USER_ID"},
      {"alice", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected ? c.expected : "loads");
    // The row with an empty sig leaves out the TRTC_USER_SIG line and expects the error here,
    // despite its nullptr.
    if (c.sig.empty()) {
      write_file("TRTC_SDK_APP_ID=7\nTRTC_USER_ID=alice\n");
      EXPECT_EQ(message_of(load(clock_)), "请配置 TRTC_SECRET_KEY 或短期 UserSig");
      continue;
    }
    write_file("TRTC_SDK_APP_ID=7\nTRTC_USER_ID=" + c.user + "\nTRTC_USER_SIG=" + c.sig + "\n");
    auto loaded = load(clock_);
    if (c.expected) {
      EXPECT_EQ(message_of(loaded), c.expected);
    } else {
      EXPECT_TRUE(loaded) << message_of(loaded);
    }
  }
}

TEST_F(MediaCredentials, FileAndEnvironmentRules) {
  struct Case {
    const char* file;  // nullptr: no file
    const char* app_id_environment;  // nullptr: unset
    const char* expected;
  };
  // A complaint about TRTC_USER_ID shows that the app ID was accepted, since that check comes
  // later. So 4294967295, the largest 32-bit value, passes, while 0 and 4294967296 do not. An
  // empty variable still hides the file's 7, and " 7 " is trimmed and works without a file.
  const Case cases[] = {
      {nullptr, "abc", "缺少有效 TRTC_SDK_APP_ID"},
      {"TRTC_SDK_APP_ID=7\n", "", "缺少有效 TRTC_SDK_APP_ID"},
      {"TRTC_SDK_APP_ID=4294967296\n", nullptr, "缺少有效 TRTC_SDK_APP_ID"},
      {"TRTC_SDK_APP_ID=0\n", nullptr, "缺少有效 TRTC_SDK_APP_ID"},
      {"TRTC_SDK_APP_ID=4294967295\n", nullptr, "缺少有效 TRTC_USER_ID"},
      {"not an assignment\n", nullptr, ".env 格式错误"},
      {"TRTC_SDK_APP_ID=\"open\n", nullptr, ".env 格式错误"},
      {nullptr, " 7 ", "缺少有效 TRTC_USER_ID"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "(no file)");
    // Clears the previous case's file; removing one that does not exist is no error.
    std::filesystem::remove(folder_ / "trtc.env");
    if (c.file) write_file(c.file);
    if (c.app_id_environment) {
      environment_.set("TRTC_SDK_APP_ID", c.app_id_environment);
    } else {
      environment_.unset("TRTC_SDK_APP_ID");
    }
    EXPECT_EQ(message_of(load(clock_)), c.expected);
  }
  // The last case left " 7 " set, which would hide the file's value.
  environment_.unset("TRTC_SDK_APP_ID");
  std::string file = "TRTC_SDK_APP_ID=9\n";
  // Pads with blank lines to exactly 65536 bytes, which is still read; one more byte is refused.
  file.resize(65536, '\n');
  write_file(file);
  EXPECT_EQ(message_of(load(clock_)), "缺少有效 TRTC_USER_ID");
  write_file(file + "\n");
  EXPECT_EQ(message_of(load(clock_)), "凭证文件超过 64 KB");
}

TEST(RoomName, FollowsTheRule) {
  EXPECT_TRUE(valid_room("a"));
  // Six characters plus 26 make 32, the longest name allowed.
  EXPECT_TRUE(valid_room("Az09-_" + std::string(26, 'x')));
  // Empty, one character too long, a space, a dot, and a letter outside ASCII.
  for (const std::string& bad : {std::string(), std::string(33, 'x'), std::string("a b"), std::string("a.b"),
                                std::string("caf\xc3\xa9")}) {
    EXPECT_FALSE(valid_room(bad)) << bad;
  }
}

}  // namespace
