#include "kit/user_sig.h"

#include <span>

#include <nlohmann/json.hpp>

#include "kit/base64.h"
#include "kit/crypto.h"
#include "kit/zlib.h"

namespace quro_core::kit {
namespace {

std::string swap_characters(std::string text, std::string_view from, std::string_view to) {
  for (char& c : text) {
    if (auto at = from.find(c); at != std::string_view::npos) c = to[at];
  }
  return text;
}

}  // namespace

bool valid_user_sig_name(std::string_view name) {
  if (name.empty() || name.size() > 32) return false;
  for (char c : name) {
    const bool fits = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_';
    if (!fits) return false;
  }
  return true;
}

Result<std::string> make_user_sig(std::uint32_t sdk_app_id, std::string_view user_id, std::string_view secret_key,
                                  std::uint64_t time, std::uint64_t expire) {
  const std::string content = "TLS.identifier:" + std::string(user_id) + "\nTLS.sdkappid:" +
                              std::to_string(sdk_app_id) + "\nTLS.time:" + std::to_string(time) +
                              "\nTLS.expire:" + std::to_string(expire) + "\n";
  const Sha256Digest mac = hmac_sha256(secret_key, content);
  nlohmann::ordered_json document;
  document["TLS.ver"] = "2.0";
  document["TLS.identifier"] = std::string(user_id);
  document["TLS.sdkappid"] = sdk_app_id;
  document["TLS.time"] = time;
  document["TLS.expire"] = expire;
  document["TLS.sig"] = base64_encode(std::span<const std::uint8_t>(mac.data(), mac.size()));
  const std::string text = document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  auto packed = zlib::compress(text);
  if (!packed) return fail("无法生成 UserSig");
  return swap_characters(base64_encode(*packed), "+/=", "*-_");
}

Result<std::string> user_sig_bytes(std::string_view user_sig) {
  return base64_decode(swap_characters(std::string(user_sig), "*-_", "+/="));
}

}  // namespace quro_core::kit
