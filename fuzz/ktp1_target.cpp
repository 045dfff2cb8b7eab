// KTP1 live text records: a record that decodes encodes to a record that
// decodes to the same value (bit 6 of the flags and a caret end without a
// caret are not kept), and no input crashes the decoder.
#include <cstdint>
#include <string_view>

#include "scene/live/text_preview.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using quro_core::scene::text_preview::TextPreview;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto preview = TextPreview::decode(bytes);
  if (!preview) return 0;
  const auto again = preview->encode();
  if (!again || again->size() != bytes.size()) __builtin_trap();
  const auto reread = TextPreview::decode(*again);
  if (!reread || !reread->eq(*preview)) __builtin_trap();
  return 0;
}
