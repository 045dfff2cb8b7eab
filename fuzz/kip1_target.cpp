// KIP1 live ink records: a record that decodes encodes back to exactly its
// own bytes, and no input crashes the decoder.
#include <cstdint>
#include <string_view>

#include "scene/live/ink_preview.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using quro_core::scene::ink_preview::Preview;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto preview = Preview::decode(bytes);
  if (!preview) return 0;
  const auto again = preview->encode();
  if (!again || *again != bytes) __builtin_trap();
  return 0;
}
