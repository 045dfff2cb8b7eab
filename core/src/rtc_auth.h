// Development media credentials for the TRTC SDK, for joining a named test
// room outside any class session, and the rule for media room names.
//
// `load` reads a developer's key=value file (the one named by KELU_TRTC_ENV,
// else a fixed ".env" in the "dev" folder beside the core library's sources;
// at most 64 KiB) and lets the environment override its five keys:
// TRTC_SDK_APP_ID (required), TRTC_SECRET_KEY (when not blank, a UserSig of
// version "2.0" valid for 3600 s is made here for a new random user id),
// else TRTC_USER_ID, TRTC_USER_SIG (a ready-made UserSig, checked against the
// app id and user id and for more than 30 s of validity left) and the
// optional TRTC_PRIVATE_MAP_KEY. The secret key is read only here and is
// never logged, shown or written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kit/clock.h"
#include "kit/result.h"

namespace quro_core::rtc_auth {

struct Credentials {
  std::string user_id;
  std::string user_sig;
  std::string private_map_key;  // empty when none
  std::uint32_t sdk_app_id = 0;  // never 0
  // The media server a class's grant names ("http://host:port/janus");
  // empty when none (development credentials never name one).
  std::string media_server{};
};

// Reads the file and the environment anew on every call.
Result<Credentials> load();
// The same on the given clock (for the expiry checks).
Result<Credentials> load(const kit::Clock& clock);

// 1 to 32 bytes, each an ASCII letter, digit, "-" or "_".
bool valid_room(std::string_view name);

// A UserSig of version "2.0": compact JSON {"TLS.ver","TLS.identifier",
// "TLS.sdkappid","TLS.time","TLS.expire","TLS.sig"} signed with
// HMAC-SHA-256 of `secret_key`, zlib-compressed, Base64 with "+/=" written
// "*-_".
Result<std::string> make_user_sig(std::uint32_t sdk_app_id, std::string_view user_id,
                                  std::string_view secret_key, std::uint64_t time,
                                  std::uint64_t expire);

}  // namespace quro_core::rtc_auth
