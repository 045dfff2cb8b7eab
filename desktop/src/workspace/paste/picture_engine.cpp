// Finding and loading the picture engine, the calls of picture_codecs.h
// that forward to it, and those that need no library.
#include "workspace/paste/picture_engine.h"

#include <cstring>
#include <string_view>
#include <utility>

#include "native/module.h"

// Defined only where the engine's objects are linked in.
extern "C" const workspace::paste::codecs::Engine* quro_picture_engine() __attribute__((weak));

namespace workspace::paste::codecs {

using quro_core::Result;

std::optional<Format> detect(std::span<const std::uint8_t> header) {
  auto starts = [&](std::string_view signature, std::size_t at = 0) {
    return header.size() >= at + signature.size() && std::memcmp(header.data() + at, signature.data(), signature.size()) == 0;
  };
  if (starts("\x89PNG\r\n\x1a\n")) return Format::Png;
  if (starts("\xFF\xD8\xFF")) return Format::Jpeg;
  if (starts("GIF87a") || starts("GIF89a")) return Format::Gif;
  if (starts("RIFF") && starts("WEBP", 8)) return Format::Webp;
  if (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4))) return Format::Tiff;
  if (starts("BM")) return Format::Bmp;
  return std::nullopt;
}

bool within_limits(Size size) {
  return size.width >= 1 && size.height >= 1 && size.width <= kSideLimit && size.height <= kSideLimit &&
         std::uint64_t{size.width} * size.height * 4 <= kPixelBytes;
}

Result<const Engine*> engine() {
  // Loaded once per process (the first of any threads that ask does it); a
  // failure is reported once and kept.
  static const Result<const Engine*> loaded = []() -> Result<const Engine*> {
    auto table = kelu::module_table(quro_picture_engine != nullptr ? quro_picture_engine() : nullptr,
                                    kEngineModuleName, "quro_picture_engine", "图片组件");
    if (!table) return std::unexpected(table.error());
    return static_cast<const Engine*>(*table);
  }();
  return loaded;
}

Result<Size> read_size(std::span<const std::uint8_t> bytes, Format format) {
  QURO_TRY(const Engine* loaded, engine());
  return loaded->read_size(bytes, format);
}

Result<Rgba> decode(std::span<const std::uint8_t> bytes, Format format) {
  QURO_TRY(const Engine* loaded, engine());
  return loaded->decode(bytes, format);
}

Result<Rgba> fit(Rgba picture, std::uint32_t longest) {
  QURO_TRY(const Engine* loaded, engine());
  return loaded->fit(std::move(picture), longest);
}

Result<std::vector<std::uint8_t>> encode_png(const Rgba& picture) {
  QURO_TRY(const Engine* loaded, engine());
  return loaded->encode_png(picture);
}

Result<std::vector<std::uint8_t>> encode_jpeg(const Rgba& picture, int quality) {
  QURO_TRY(const Engine* loaded, engine());
  return loaded->encode_jpeg(picture, quality);
}

}  // namespace workspace::paste::codecs
