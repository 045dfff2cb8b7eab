#include "transport/socket_address.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>

namespace quro_core::transport {
namespace {

Result<std::uint16_t> parse_port(std::string_view text) {
  if (text.empty() || text.size() > 5) return fail("bad port");
  unsigned value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value > 65535) return fail("bad port");
  return static_cast<std::uint16_t>(value);
}

}  // namespace

Result<SocketAddress> SocketAddress::parse(std::string_view text) {
  std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return fail("socket address without a port");
  QURO_TRY(std::uint16_t port, parse_port(text.substr(colon + 1)));
  std::string_view host = text.substr(0, colon);
  // inet_pton wants a NUL-terminated text; numeric addresses are short.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    std::string inner(host.substr(1, host.size() - 2));
    std::array<std::uint8_t, 16> bytes{};
    if (inner.find('%') != std::string::npos || ::inet_pton(AF_INET6, inner.c_str(), bytes.data()) != 1) {
      return fail("bad IPv6 address");
    }
    return ipv6(bytes, port);
  }
  std::string plain(host);
  std::array<std::uint8_t, 4> bytes{};
  if (::inet_pton(AF_INET, plain.c_str(), bytes.data()) != 1) return fail("bad IPv4 address");
  return ipv4(bytes, port);
}

SocketAddress SocketAddress::ipv4(std::array<std::uint8_t, 4> address, std::uint16_t port) {
  SocketAddress result;
  result.family_ = AddressFamily::IPv4;
  std::memcpy(result.bytes_.data(), address.data(), address.size());
  result.port_ = port;
  return result;
}

SocketAddress SocketAddress::ipv6(std::array<std::uint8_t, 16> address, std::uint16_t port) {
  SocketAddress result;
  result.family_ = AddressFamily::IPv6;
  result.bytes_ = address;
  result.port_ = port;
  return result;
}

std::string SocketAddress::to_text() const {
  char buffer[INET6_ADDRSTRLEN] = {};
  bool is_ipv4 = family_ == AddressFamily::IPv4;
  ::inet_ntop(is_ipv4 ? AF_INET : AF_INET6, bytes_.data(), buffer, sizeof(buffer));
  // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) about
  // chained string concatenation at higher optimisation levels.
  std::string text;
  if (!is_ipv4) text.push_back('[');
  text.append(buffer);
  if (!is_ipv4) text.push_back(']');
  text.push_back(':');
  text.append(std::to_string(port_));
  return text;
}

}  // namespace quro_core::transport
