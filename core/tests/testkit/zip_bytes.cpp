/*
 * Builds a minimal zip in memory: a zeroed local header, a central directory with the name, and an
 * end record that gives the directory's size and offset.
 */
#include "testkit/zip_bytes.h"

#include <cstdint>

namespace quro_test {

std::string one_entry_zip(const std::string& name) {
  auto le = [](std::string& out, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  std::string out = "PK\x03\x04";
  out.append(26, '\0');
  const std::uint64_t directory = out.size();
  out += "PK\x01\x02";
  out.append(24, '\0');
  le(out, name.size(), 2);
  out.append(16, '\0');
  out += name;
  // 46 fixed bytes plus the name: a 5-byte name gives 51.
  const std::uint64_t size = out.size() - directory;
  out += "PK\x05\x06";
  le(out, 0, 4);
  le(out, 1, 2);
  le(out, 1, 2);
  le(out, size, 4);
  le(out, directory, 4);
  le(out, 0, 2);
  return out;
}

}  // namespace quro_test
