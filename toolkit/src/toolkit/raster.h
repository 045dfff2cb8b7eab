// Pictures in memory: premultiplied BGRA, 4 bytes a pixel (the byte order
// of Cairo's ARGB32 on little-endian machines), rows `stride` bytes apart.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "kit/result.h"
#include "toolkit/color.h"

namespace toolkit {

struct Raster {
  int width = 0;
  int height = 0;
  int stride = 0;  // bytes per row, at least width × 4, a multiple of 4
  std::vector<std::uint8_t> pixels;

  // A raster of the given size filled with transparent black.
  static Raster blank(int width, int height);
  // Checks the size fields against the pixel buffer.
  bool valid() const;
  // The straight (un-premultiplied) colour at (x, y); transparent when outside.
  Rgba pixel(int x, int y) const;
};

// Decodes a PNG file's bytes into a premultiplied BGRA raster.
quro_core::Result<Raster> decode_png(std::span<const std::uint8_t> bytes);
// Writes the raster as a PNG file (replacing any file at `path`).
quro_core::Result<void> write_png(const Raster& raster, const std::filesystem::path& path);

}  // namespace toolkit
