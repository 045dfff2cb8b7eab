// A PDF document as the application shows it: its bytes, a display name,
// and the size of every page fitted into the 620 × 720 page box that boards
// and viewers lay pages out with. Built once off the UI thread (every
// constructor blocks), immutable afterwards, cheap to clone and safe to hand
// between threads: clones share the bytes.
//
// Four ways in: a file (`open`, at most 128 MiB), bytes in memory
// (`from_bytes`), bytes from the classroom service (`from_shared_bytes`,
// 1 byte to 64 MiB, moved into a private cache file counted against the
// process's 1 GiB budget), and the built-in demo document (`demo`).
// Failures are the user's finished messages; nothing is retried.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "kit/result.h"
#include "pdf/backend.h"
#include "pdf/data.h"

namespace pdf {

inline constexpr std::size_t kSharedDocumentLimit = 67108864;  // 64 MiB
inline constexpr std::size_t kOpenFileLimit = 134217728;       // 128 MiB
inline constexpr float kPageBoxWidth = 620;
inline constexpr float kPageBoxHeight = 720;

struct Source {
  Data data;
  std::string name;
  // Per page, in order: 1 to 2000 pairs, each finite and positive.
  std::vector<backend::PageSize> page_sizes;

  // Takes the bytes into a shared buffer.
  static quro_core::Result<Source> from_bytes(std::string name, std::vector<std::uint8_t> bytes);
  // Moves the bytes into a private cache file (see data.h) and frees them.
  static quro_core::Result<Source> from_shared_bytes(std::string name, std::vector<std::uint8_t> bytes);
  // Reads a regular file (a FIFO or a device is refused, never waited on);
  // the name is the path's last component.
  static quro_core::Result<Source> open(const std::filesystem::path& path);
  // "课堂测试.pdf": four pages, three portrait and one landscape.
  static quro_core::Result<Source> demo();
  // The last step of every constructor: reads the page sizes and fits them.
  static quro_core::Result<Source> from_data(std::string name, Data data);
};

// The demo document's bytes, built into the program.
std::span<const std::uint8_t> demo_document();

// A page of `size` scaled to fill the page box in one direction, keeping
// its proportions; "PDF 页面尺寸无效" when the size is not finite and positive.
quro_core::Result<backend::PageSize> fit_page(backend::PageSize size);

}  // namespace pdf
