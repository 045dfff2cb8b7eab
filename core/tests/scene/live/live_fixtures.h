// Ids and helpers shared by the tests of the live preview records.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "kit/hex.h"
#include "kit/uuid.h"

namespace quro_core::live_test {

inline kit::Uuid id(std::string_view text) { return *kit::Uuid::parse(text); }

inline const kit::Uuid kSession = id("00112233-4455-6677-8899-aabbccddeeff");
inline const kit::Uuid kFirstId = id("10000000-0000-4000-8000-000000000001");
inline const kit::Uuid kParent = id("20000000-0000-4000-8000-000000000002");
inline const kit::Uuid kPage = id("30000000-0000-4000-8000-000000000003");

inline std::string bytes_of(std::string_view hex) { return *kit::hex_decode(hex); }

// A monotonic instant `ms` milliseconds after an arbitrary start.
inline std::chrono::steady_clock::time_point at_ms(long long ms) {
  return std::chrono::steady_clock::time_point(std::chrono::hours(1)) + std::chrono::milliseconds(ms);
}

// A copy of `record` with byte `offset` set to `value`.
inline std::string with_byte(std::string record, std::size_t offset, unsigned char value) {
  record[offset] = static_cast<char>(value);
  return record;
}

}  // namespace quro_core::live_test
