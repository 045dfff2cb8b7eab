// A photo-like JPEG for the picture benchmarks, made in memory.
#pragma once

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

// A photo-like 4000 × 3000 JPEG: smooth gradients with some grain.
inline std::vector<std::uint8_t> photo_jpeg() {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  // A null buffer and zero size make libjpeg allocate the output itself and grow it as needed, so
  // pointer and size are final only after jpeg_finish_compress.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = 4000;
  info.image_height = 3000;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so it is set first; quality comes after, or the
  // defaults would overwrite it.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<std::uint8_t> row(4000 * 3);
  std::uint32_t seed = 1;
  while (info.next_scanline < info.image_height) {
    const double y = info.next_scanline;
    for (std::size_t x = 0; x < 4000; ++x) {
      // The fixed seed and wrapping unsigned arithmetic give the same grain on every run.
      seed = seed * 1103515245u + 12345u;
      const int grain = static_cast<int>((seed >> 16) & 15) - 8;
      row[x * 3] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(128 + 100 * std::sin(x / 300.0)) + grain, 0, 255));
      // Grain runs from -8 to 7, so green needs the clamp: the top row can reach 0 - 8 = -8, the
      // last 254 + 7 = 261.
      row[x * 3 + 1] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(y / 3000 * 255) + grain, 0, 255));
      row[x * 3 + 2] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(128 + 90 * std::cos((x + y) / 500.0)) + grain, 0, 255));
    }
    JSAMPROW line = row.data();
    jpeg_write_scanlines(&info, &line, 1);
  }
  jpeg_finish_compress(&info);
  std::vector<std::uint8_t> out(buffer, buffer + size);
  jpeg_destroy_compress(&info);
  // Destroying the compressor leaves this buffer to the caller, so it is freed here, after the
  // copy.
  std::free(buffer);
  return out;
}
