// KER1 eraser trail records: a part that decodes encodes back to exactly its
// own bytes and merges into a receiver; no input crashes either.
#include <chrono>
#include <cstdint>
#include <string_view>

#include "scene/live/eraser_preview.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quro_core::scene::eraser_preview;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto part = TrailPreview::decode(bytes);
  if (!part) return 0;
  const auto again = part->encode();
  if (!again || *again != bytes) __builtin_trap();
  // The same part twice, the second with a later sequence and a first index
  // moved by its own bytes: the merge arithmetic must hold for any index.
  Receiver receiver;
  const auto now = std::chrono::steady_clock::time_point{};
  receiver.receive("s", *part, now);
  part->sequence += 1;
  part->first ^= static_cast<std::uint32_t>(bytes.size()) << 24;
  receiver.receive("s", *part, now);
  const auto& heard = receiver.previews().at("s").heard;
  if (heard.points.size() > 200) __builtin_trap();
  return 0;
}
