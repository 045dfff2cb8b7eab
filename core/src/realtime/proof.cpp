/*
 * Checks a signed proof step by step and hands back its payload when every step holds. Both Base64
 * members are decoded first, the signature is checked over the decoded bytes, and after that the
 * same bytes are parsed and their claims compared with what the caller expects.
 */
#include "realtime/proof.h"

#include <chrono>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "kit/base64.h"
#include "kit/ed25519.h"
#include "kit/json.h"
#include "kit/json_access.h"

namespace quro_core::realtime {

using nlohmann::ordered_json;

namespace {

std::optional<std::string> decoded_member(const ordered_json& proof, std::string_view key) {
  const auto text = kit::json_access::text_member(proof, key);
  if (!text) return std::nullopt;
  auto bytes = kit::base64_decode(*text);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// "expires" as a signed 64-bit integer, when it is a JSON integer at all.
std::optional<std::int64_t> expiry_second(const ordered_json& payload) {
  const ordered_json* expires = kit::json_access::member(payload, "expires");
  if (expires == nullptr) return std::nullopt;
  // The library counts unsigned values as integers too, so they are tested first: read as signed,
  // 9223372036854775808 would turn negative, while here it gives none.
  if (expires->is_number_unsigned()) {
    const auto value = expires->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(value);
  }
  if (expires->is_number_integer()) return expires->get<std::int64_t>();
  return std::nullopt;
}

}  // namespace

std::optional<ordered_json> verify(const ordered_json& proof, std::string_view public_key,
                                   std::string_view sender, const ordered_json& room,
                                   std::string_view epoch, kit::WallTime now) {
  const auto payload_bytes = decoded_member(proof, "payload");
  const auto signature = decoded_member(proof, "signature");
  if (!payload_bytes || !signature) return std::nullopt;
  // The signature covers the exact bytes, so it is checked on them before parsing; JSON written
  // out again could differ in spacing or escapes.
  if (!kit::ed25519_verify(public_key, *payload_bytes, *signature)) return std::nullopt;
  auto payload = kit::parse_strict_ordered(*payload_bytes);
  if (!payload) return std::nullopt;
  if (!kit::json_access::text_member_is(*payload, "sender", sender)) return std::nullopt;
  const ordered_json* payload_room = kit::json_access::member(*payload, "room");
  if (payload_room == nullptr || !kit::json_equal(*payload_room, room)) return std::nullopt;
  if (!kit::json_access::text_member_is(*payload, "epoch", epoch)) return std::nullopt;
  const auto expires = expiry_second(*payload);
  // Rounding down keeps the last second valid to its end: at 100.9 s `current` is 100, so
  // "expires" 100 still passes, and at 101.0 s it fails.
  const auto current = std::chrono::floor<std::chrono::seconds>(now).time_since_epoch().count();
  if (!expires || *expires < current) return std::nullopt;
  return std::move(*payload);
}

}  // namespace quro_core::realtime
