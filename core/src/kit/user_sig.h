// The TRTC UserSig of version "2.0": the compact JSON {"TLS.ver",
// "TLS.identifier", "TLS.sdkappid", "TLS.time", "TLS.expire", "TLS.sig"}
// signed with HMAC-SHA-256 of a secret key, zlib-compressed, Base64 with
// "+/=" written "*-_". Kept in the kit so that the test service, which links
// only the kit, mints the same signatures the program checks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kit/result.h"

namespace quro_core::kit {

// 1 to 32 bytes, each an ASCII letter, digit, "-" or "_": the rule for user
// ids and media room names.
[[nodiscard]] bool valid_user_sig_name(std::string_view name);

// The signature of `user_id` in `sdk_app_id`, made at `time` (seconds since
// the epoch) and valid for `expire` seconds.
[[nodiscard]] Result<std::string> make_user_sig(std::uint32_t sdk_app_id, std::string_view user_id,
                                                std::string_view secret_key, std::uint64_t time,
                                                std::uint64_t expire);

// The compressed bytes a UserSig spells; fails when it is not Base64 of its
// alphabet.
[[nodiscard]] Result<std::string> user_sig_bytes(std::string_view user_sig);

}  // namespace quro_core::kit
