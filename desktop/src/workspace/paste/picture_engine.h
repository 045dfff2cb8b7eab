// The decoders of pasted pictures behind picture_codecs.h: giflib, libwebp,
// libtiff and stb_image, with what they bring (some seven libraries beyond
// the toolkit's), are loaded with them, from a module beside the executable,
// on the first picture read. Programs that link the engine's objects
// themselves (tests, benchmarks) use those instead.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "kit/result.h"
#include "workspace/paste/picture_codecs.h"

namespace workspace::paste::codecs {

// picture_codecs.h's calls that need the libraries, with the same contracts.
struct Engine {
  quro_core::Result<Size> (*read_size)(std::span<const std::uint8_t> bytes, Format format);
  quro_core::Result<Rgba> (*decode)(std::span<const std::uint8_t> bytes, Format format);
  quro_core::Result<Rgba> (*fit)(Rgba picture, std::uint32_t longest);
  quro_core::Result<std::vector<std::uint8_t>> (*encode_png)(const Rgba& picture);
  quro_core::Result<std::vector<std::uint8_t>> (*encode_jpeg)(const Rgba& picture, int quality);
};

// The file name of the engine module beside the executable.
inline constexpr const char* kEngineModuleName = "quroclass-pictures.so";

// The engine: the one linked into this program, else the module loaded on
// the first call (from any thread). A missing or broken module is an error
// in Simplified Chinese, logged once and kept.
[[nodiscard]] quro_core::Result<const Engine*> engine();

}  // namespace workspace::paste::codecs

// The engine's entry, defined by its objects.
extern "C" const workspace::paste::codecs::Engine* quro_picture_engine();
