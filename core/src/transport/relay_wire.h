// The relay's datagrams ("QCR1"). Integers are unsigned and big-endian; the
// ticket id is the first 16 bytes of the ticket; the kind is channel + 3.
//
//   1 Register   client→relay  "QCR1" 01 ticket                      5 + ticket
//   2 Registered relay→client  "QCR1" 02 ticket-id(16)               exactly 21
//   3 Data       client→relay  "QCR1" 03 ticket-id(16) counter(8)
//                              mac(16) kind(1) payload(1..1024)      46 + payload
//   4 Delivery   relay→client  "QCR1" 04 mac(16) sequence(8)
//                              sender-length n(1, 1..255) sender(n, UTF-8)
//                              kind(1) payload(at least 1)           32 + n .. 1200
//
// The MAC of a Data datagram covers every byte but its MAC field, under the
// sender's key; the MAC of a Delivery covers "QCR1", 04 and bytes 21 to the
// end, under the recipient's key. MACs are HMAC-SHA-256 cut to 16 bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "kit/crypto.h"
#include "transport/relay_grant.h"

namespace quro_core::transport::relay {

inline constexpr std::string_view kMagic = "QCR1";

enum class DatagramType : std::uint8_t { Register = 1, Registered = 2, Data = 3, Delivery = 4 };

inline constexpr std::size_t kRegisteredLength = 21;
inline constexpr std::size_t kDataHeaderLength = 46;
inline constexpr std::size_t kMinDeliveryLength = 32;
inline constexpr std::size_t kMaxDatagramLength = 1200;
inline constexpr std::size_t kMaxDataPayload = 1024;

using Mac16 = std::array<std::uint8_t, 16>;

// HMAC-SHA-256 under `key` over the parts in order, cut to 16 bytes.
Mac16 mac16(const RelayKey& key, std::initializer_list<std::string_view> parts);
// The same under a key taken once (`keyed_mac`), for one datagram after another.
Mac16 mac16(kit::HmacSha256& mac, std::initializer_list<std::string_view> parts);
kit::HmacSha256 keyed_mac(const RelayKey& key);

// "QCR1" 01 and the whole ticket.
std::string encode_register(std::string_view ticket);
// "QCR1" 02 and the 16-byte ticket id (what the relay answers).
std::string encode_registered(std::string_view ticket_id);
// A Data datagram; `ticket_id` must be 16 bytes.
std::string encode_data(const RelayKey& key, std::string_view ticket_id, std::uint64_t counter,
                        std::uint8_t kind, std::string_view payload);
// The same Data datagram written over `out`, whose storage is kept, so a
// sender that reuses one string and one keyed MAC allocates nothing per
// datagram once the string has grown to the largest.
void encode_data_into(std::string& out, kit::HmacSha256& mac, std::string_view ticket_id, std::uint64_t counter,
                      std::uint8_t kind, std::string_view payload);
// A Delivery datagram under the recipient's key; `sender` is 1 to 255 bytes.
std::string encode_delivery(const RelayKey& key, std::uint64_t sequence, std::string_view sender,
                            std::uint8_t kind, std::string_view payload);

// Big-endian 64-bit helpers over raw bytes.
void put_u64(std::string& out, std::uint64_t value);
std::uint64_t read_u64(std::string_view bytes);

}  // namespace quro_core::transport::relay
