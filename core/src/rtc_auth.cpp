/*
 * Puts together the credentials for a real-time session from settings in an optional assignment
 * file and the process environment, with the environment taking precedence. `load` merges both
 * into one table, requires a numeric app id, then takes one of two routes. With a secret key it
 * invents a user id and signs a short-lived signature for it; otherwise it takes a configured user
 * id and signature, and unpacks the signature to check that it belongs to this app and user and
 * has not run out. Nothing is kept between calls, so each load reads the settings afresh.
 */
#include "rtc_auth.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "kit/json.h"
#include "kit/random.h"
#include "kit/text.h"
#include "kit/user_sig.h"
#include "kit/uuid.h"
#include "kit/zlib.h"

namespace quro_core::rtc_auth {
namespace {

constexpr std::uintmax_t kMaxFileBytes = 65536;
constexpr std::size_t kMaxSigJsonBytes = 65536;
constexpr std::uint64_t kMadeValidity = 3600;
// Seconds; a configured signature must have more than this left, so exactly 30 is refused and 31
// passes.
constexpr std::uint64_t kLeastValidityLeft = 30;
constexpr std::string_view kUserPrefix = "devu_";
// The only names looked up in the environment; other keys in the file are parsed but never read.
constexpr const char* kKeys[] = {"TRTC_SDK_APP_ID", "TRTC_SECRET_KEY", "TRTC_USER_ID", "TRTC_USER_SIG",
                                 "TRTC_PRIVATE_MAP_KEY"};

using Table = std::map<std::string, std::string, std::less<>>;

// Derived from the source path fixed at compile time: core/src/rtc_auth.cpp leads to
// core/dev/.env.
std::filesystem::path default_file() {
  return std::filesystem::path(__FILE__).parent_path().parent_path() / "dev" / ".env";
}

bool valid_key(std::string_view key) {
  if (key.empty() || (key[0] >= '0' && key[0] <= '9')) return false;
  for (char c : key) {
    const bool fits = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!fits) return false;
  }
  return true;
}

std::string_view trim_blanks(std::string_view text) {
  // "\r" counts as blank because getline leaves it on lines that end in CRLF.
  const std::size_t start = text.find_first_not_of(" \t\r");
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(" \t\r") - start + 1);
}

// One assignment line: KEY=VALUE, an optional "export " before the key, the
// value bare (trimmed), in single quotes (taken as is) or in double quotes
// (with \\, \" and \n escapes). Blank and "#" lines give no assignment.
Result<std::optional<std::pair<std::string, std::string>>> read_line(std::string_view line) {
  line = trim_blanks(line);
  if (line.empty() || line.starts_with('#')) return std::nullopt;
  // Both spellings are seven characters long, hence the fixed cut.
  if (line.starts_with("export ") || line.starts_with("export\t")) line = trim_blanks(line.substr(7));
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return fail("no assignment");
  const std::string_view key = trim_blanks(line.substr(0, equals));
  if (!valid_key(key)) return fail("bad key");
  std::string_view raw = trim_blanks(line.substr(equals + 1));
  std::string value;
  if (raw.starts_with('\'')) {
    if (raw.size() < 2 || !raw.ends_with('\'')) return fail("open quote");
    value = raw.substr(1, raw.size() - 2);
  } else if (raw.starts_with('"')) {
    if (raw.size() < 2 || !raw.ends_with('"')) return fail("open quote");
    raw = raw.substr(1, raw.size() - 2);
    for (std::size_t i = 0; i < raw.size(); ++i) {
      // A backslash in last place has nothing to escape and is kept as it is.
      if (raw[i] != '\\' || i + 1 == raw.size()) {
        value.push_back(raw[i]);
        continue;
      }
      const char next = raw[++i];
      // Any escaped character other than n stands for itself, so \t gives a plain t, not a tab.
      value.push_back(next == 'n' ? '\n' : next);
    }
  } else {
    // A "#" after a bare value is part of it: KEY=a # b yields "a # b".
    value = raw;
  }
  return std::pair{std::string(key), std::move(value)};
}

Result<Table> read_file() {
  const char* named = std::getenv("KELU_TRTC_ENV");
  const std::filesystem::path file = named ? std::filesystem::path(named) : default_file();
  std::error_code error;
  const auto status = std::filesystem::status(file, error);
  Table table;
  // An absent file is no failure: the environment alone may supply every setting.
  if (error || !std::filesystem::exists(status)) return table;
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  if (error) return fail("无法读取凭证文件");
  if (size > kMaxFileBytes) return fail("凭证文件超过 64 KB");
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail("无法读取 .env");
  std::string line;
  while (std::getline(in, line)) {
    auto assignment = read_line(line);
    // One malformed line refuses the whole file; of repeated keys the last one wins.
    if (!assignment) return fail(".env 格式错误");
    if (*assignment) table[(*assignment)->first] = std::move((*assignment)->second);
  }
  // getline stops the loop at the end of the file and at a read error alike; bad() tells them
  // apart.
  if (in.bad()) return fail(".env 格式错误");
  return table;
}

std::optional<std::uint32_t> parse_app_id(std::string_view text) {
  text = kit::trim_unicode_white_space(text);
  if (text.starts_with('+')) text.remove_prefix(1);
  // Ten digits cannot overflow the 64-bit sum, so the range test can wait until after the loop:
  // 4294967295 passes, 4294967296 does not. Leading zeros count towards the ten.
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value == 0 || value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

std::uint64_t seconds_since_epoch(const kit::Clock& clock) {
  const auto since = clock.wall().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

}  // namespace

bool valid_room(std::string_view name) { return kit::valid_user_sig_name(name); }

Result<std::string> make_user_sig(std::uint32_t sdk_app_id, std::string_view user_id, std::string_view secret_key,
                                  std::uint64_t time, std::uint64_t expire) {
  return kit::make_user_sig(sdk_app_id, user_id, secret_key, time, expire);
}

Result<Credentials> load() { return load(kit::system_clock()); }

Result<Credentials> load(const kit::Clock& clock) {
  QURO_TRY(Table table, read_file());
  for (const char* key : kKeys) {
    const char* value = std::getenv(key);
    // A variable set to an empty string still replaces the file's value, while one that is not
    // valid UTF-8 leaves it in place.
    if (value && kit::is_valid_utf8(value)) table[key] = value;
  }
  auto value_of = [&table](std::string_view key) -> const std::string* {
    auto found = table.find(key);
    return found == table.end() ? nullptr : &found->second;
  };
  const std::uint64_t now = seconds_since_epoch(clock);
  const std::string* app_text = value_of("TRTC_SDK_APP_ID");
  const auto app_id = app_text ? parse_app_id(*app_text) : std::nullopt;
  if (!app_id) return fail("缺少有效 TRTC_SDK_APP_ID");

  if (const std::string* secret = value_of("TRTC_SECRET_KEY")) {
    const std::string_view key = kit::trim_unicode_white_space(*secret);
    // A blank secret counts as none, so emptying it selects the configured signature below.
    if (!key.empty()) {
      std::string uuid = kit::Uuid::v4(kit::system_random()).to_string();
      std::erase(uuid, '-');
      Credentials made;
      // Prefix and 16 hex digits make 21 characters. The digits are drawn anew, so every load on
      // this route yields a different user.
      made.user_id = std::string(kUserPrefix) + uuid.substr(0, 16);
      QURO_TRY(made.user_sig, make_user_sig(*app_id, made.user_id, key, now, kMadeValidity));
      made.sdk_app_id = *app_id;
      return made;
    }
  }

  const std::string* user_id = value_of("TRTC_USER_ID");
  if (!user_id || !valid_room(*user_id)) return fail("缺少有效 TRTC_USER_ID");
  const std::string* user_sig = value_of("TRTC_USER_SIG");
  if (!user_sig) return fail("请配置 TRTC_SECRET_KEY 或短期 UserSig");
  auto packed = kit::user_sig_bytes(*user_sig);
  if (!packed) return fail("UserSig 格式无效");
  // Bytes after the end of the stream are ignored, as zlib's own
  // uncompress() ignores them.
  auto text = kit::zlib::inflate_capped(*packed, kMaxSigJsonBytes, kit::zlib::Format::Zlib,
                                        kit::zlib::Trailing::Ignored);
  if (!text) {
    return fail(text.error() == kit::zlib::InflateFailure::TooLarge ? "UserSig 过大" : "UserSig 解压失败");
  }
  auto document = kit::parse_strict(*text);
  if (!document) return fail("UserSig 数据无效");
  auto signed_app = kit::get_uint64(*document, "TLS.sdkappid");
  auto signed_user = kit::get_string(*document, "TLS.identifier");
  // Both claims must be present and equal to the configured values; a signature for another app or
  // user is refused here.
  if (!signed_app || *signed_app != *app_id || !signed_user || *signed_user != *user_id) {
    return fail("UserSig 与 AppID / UserID 不匹配");
  }
  auto time = kit::get_uint64(*document, "TLS.time");
  auto expire = kit::get_uint64(*document, "TLS.expire");
  // A missing time counts as 0 and a missing expire adds nothing, so a signature with neither ends
  // at 0 and is refused as expired. The sum stops at the largest value instead of wrapping to a
  // small one.
  std::uint64_t end = time ? *time : 0;
  if (expire) {
    end = *expire > std::numeric_limits<std::uint64_t>::max() - end ? std::numeric_limits<std::uint64_t>::max()
                                                                     : end + *expire;
  }
  // The first test keeps the unsigned subtraction from wrapping. With time 1000 and expire 600 the
  // end is 1600: at 1569 it passes, at 1570 it is refused.
  if (end <= now || end - now <= kLeastValidityLeft) return fail("UserSig 已过期，请更新 .env");
  Credentials ready;
  ready.user_id = *user_id;
  ready.user_sig = *user_sig;
  // Optional, and filled in on this route only.
  if (const std::string* map_key = value_of("TRTC_PRIVATE_MAP_KEY")) ready.private_map_key = *map_key;
  ready.sdk_app_id = *app_id;
  return ready;
}

}  // namespace quro_core::rtc_auth
