// Little-endian fields of the live preview records (ink, text, eraser trail,
// pen pointer, PDF view): a writer that appends to a byte string sized once,
// and readers at fixed offsets of a record whose length the caller has
// already checked. UUIDs travel as their sixteen bytes in text order; floats
// as IEEE 754 single precision.
//
// The readers do not check bounds: every decoder tests the record's length
// against its layout before it reads a field.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "kit/uuid.h"

namespace quro_core::scene::live {

class RecordWriter {
 public:
  explicit RecordWriter(std::size_t capacity) { bytes_.reserve(capacity); }

  void magic(std::string_view text) { bytes_.append(text); }
  void u8(std::uint8_t value) { bytes_.push_back(static_cast<char>(value)); }
  void u16(std::uint16_t value) { little(value, 2); }
  void u32(std::uint32_t value) { little(value, 4); }
  void u64(std::uint64_t value) { little(value, 8); }
  void f32(float value) { u32(std::bit_cast<std::uint32_t>(value)); }
  void uuid(const kit::Uuid& id) {
    bytes_.append(reinterpret_cast<const char*>(id.bytes().data()), id.bytes().size());
  }
  void text(std::string_view value) { bytes_.append(value); }

  [[nodiscard]] std::string take() { return std::move(bytes_); }

 private:
  void little(std::uint64_t value, int width) {
    char field[8];
    for (int i = 0; i < width; ++i) field[i] = static_cast<char>((value >> (8 * i)) & 0xff);
    bytes_.append(field, static_cast<std::size_t>(width));
  }
  std::string bytes_;
};

inline std::uint64_t read_little(std::string_view record, std::size_t offset, int width) {
  std::uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<std::uint8_t>(record[offset + static_cast<std::size_t>(i)]);
  }
  return value;
}
inline std::uint8_t read_u8(std::string_view record, std::size_t offset) {
  return static_cast<std::uint8_t>(record[offset]);
}
inline std::uint16_t read_u16(std::string_view record, std::size_t offset) {
  return static_cast<std::uint16_t>(read_little(record, offset, 2));
}
inline std::uint32_t read_u32(std::string_view record, std::size_t offset) {
  return static_cast<std::uint32_t>(read_little(record, offset, 4));
}
inline std::uint64_t read_u64(std::string_view record, std::size_t offset) {
  return read_little(record, offset, 8);
}
inline float read_f32(std::string_view record, std::size_t offset) {
  return std::bit_cast<float>(read_u32(record, offset));
}
inline kit::Uuid read_uuid(std::string_view record, std::size_t offset) {
  kit::Uuid::Bytes bytes{};
  std::memcpy(bytes.data(), record.data() + offset, bytes.size());
  return kit::Uuid(bytes);
}
// A sixteen-byte id that is all zero reads as absent.
inline std::optional<kit::Uuid> read_optional_uuid(std::string_view record, std::size_t offset) {
  const auto id = read_uuid(record, offset);
  if (id == kit::Uuid()) return std::nullopt;
  return id;
}

}  // namespace quro_core::scene::live
