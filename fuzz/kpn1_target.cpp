// KPN1 pen pointer records: a record that decodes encodes to a record that
// decodes to the same value (a hidden pointer drops its point bytes), and no
// input crashes the decoder.
#include <cstdint>
#include <string_view>

#include "scene/live/pen_preview.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using quro_core::scene::pen_preview::PenPreview;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto preview = PenPreview::decode(bytes);
  if (!preview) return 0;
  const auto again = preview->encode();
  if (!again || again->size() != 57) __builtin_trap();
  const auto reread = PenPreview::decode(*again);
  if (!reread || !(*reread == *preview)) __builtin_trap();
  return 0;
}
