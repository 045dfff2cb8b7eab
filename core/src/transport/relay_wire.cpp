/*
 * Builds the relay's datagrams and their cut MACs, along with the big-endian integers inside them.
 * Each encoder starts from the magic and type byte and appends fields in wire order. The two
 * authenticated kinds compute their tag over the bytes on both sides of the MAC field, then place
 * it between them.
 */
#include "transport/relay_wire.h"

#include <algorithm>

#include "kit/crypto.h"

namespace quro_core::transport::relay {
namespace {

std::string_view key_text(const RelayKey& key) {
  return std::string_view(reinterpret_cast<const char*>(key.data()), key.size());
}

std::string header(DatagramType type) {
  std::string out(kMagic);
  out.push_back(static_cast<char>(type));
  return out;
}

}  // namespace

kit::HmacSha256 keyed_mac(const RelayKey& key) { return kit::HmacSha256(key_text(key)); }

Mac16 mac16(const RelayKey& key, std::initializer_list<std::string_view> parts) {
  kit::HmacSha256 mac = keyed_mac(key);
  return mac16(mac, parts);
}

// Feeding the parts one by one gives the same tag as one joined string, so callers need not copy.
// The same object serves datagram after datagram, which relies on finish leaving it ready under
// its key.
Mac16 mac16(kit::HmacSha256& mac, std::initializer_list<std::string_view> parts) {
  for (std::string_view part : parts) mac.update(part);
  kit::Sha256Digest tag = mac.finish();
  Mac16 cut{};
  std::copy_n(tag.begin(), cut.size(), cut.begin());
  return cut;
}

void put_u64(std::string& out, std::uint64_t value) {
  // Highest byte first: 0x0102 becomes six zero bytes, then 01 and 02.
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

std::uint64_t read_u64(std::string_view bytes) {
  std::uint64_t value = 0;
  for (std::size_t index = 0; index < 8 && index < bytes.size(); ++index) {
    // Without the unsigned cast, a byte such as 0xFF could sign-extend where char is signed and
    // overwrite the higher bits.
    value = (value << 8) | static_cast<std::uint8_t>(bytes[index]);
  }
  return value;
}

std::string encode_register(std::string_view ticket) {
  std::string out = header(DatagramType::Register);
  out.append(ticket);
  return out;
}

std::string encode_registered(std::string_view ticket_id) {
  std::string out = header(DatagramType::Registered);
  out.append(ticket_id);
  return out;
}

std::string encode_data(const RelayKey& key, std::string_view ticket_id, std::uint64_t counter,
                        std::uint8_t kind, std::string_view payload) {
  std::string out;
  kit::HmacSha256 mac = keyed_mac(key);
  encode_data_into(out, mac, ticket_id, counter, kind, payload);
  return out;
}

void encode_data_into(std::string& out, kit::HmacSha256& mac, std::string_view ticket_id, std::uint64_t counter,
                      std::uint8_t kind, std::string_view payload) {
  out.assign(kMagic);
  out.push_back(static_cast<char>(DatagramType::Data));
  out.append(ticket_id);
  put_u64(out, counter);
  const char kind_byte = static_cast<char>(kind);
  // The tag must be taken while out ends at the counter: 4 + 1 + 16 + 8 = 29 bytes, so the MAC
  // fills 29 to 44 and the kind lands at 45.
  Mac16 tag = mac16(mac, {out, std::string_view(&kind_byte, 1), payload});
  out.append(reinterpret_cast<const char*>(tag.data()), tag.size());
  out.push_back(kind_byte);
  out.append(payload);
}

std::string encode_delivery(const RelayKey& key, std::uint64_t sequence, std::string_view sender,
                            std::uint8_t kind, std::string_view payload) {
  std::string covered;
  put_u64(covered, sequence);
  covered.push_back(static_cast<char>(sender.size()));
  covered.append(sender);
  covered.push_back(static_cast<char>(kind));
  covered.append(payload);
  std::string out = header(DatagramType::Delivery);
  // Header (5) and MAC (16) put covered at byte 21, where the receiver starts its own check.
  Mac16 mac = mac16(key, {out, covered});
  out.append(reinterpret_cast<const char*>(mac.data()), mac.size());
  out.append(covered);
  return out;
}

}  // namespace quro_core::transport::relay
