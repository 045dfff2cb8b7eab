// How the process's allocator gives memory back over a long lesson.
//
// glibc raises its mmap threshold to the size of every mapped block that is
// freed (up to 32 MiB), so once the first PDF page raster (13 MB) has been
// dropped, every later raster, camera frame (0.9 MB) and screen-share frame
// (3.7 MB) comes from the arena of the thread that made it, dozens of them
// with the media engine's threads; the holes they leave stay with the
// process. A lesson then kept growing by several megabytes a minute while
// the bytes in use stayed level. A fixed threshold keeps every block of
// kMappedBlockBytes and more in a mapping of its own, returned to the
// system when it is freed, and a few arenas keep small blocks from being
// spread over one arena per thread.
#pragma once

#include <malloc.h>

inline constexpr int kMappedBlockBytes = 262144;  // 256 KiB
inline constexpr int kAllocatorArenas = 4;

// Called once at the start, before any other thread; whether glibc took both
// settings (a sanitizer's allocator takes neither).
[[nodiscard]] inline bool bound_allocator() {
  const bool mapped = mallopt(M_MMAP_THRESHOLD, kMappedBlockBytes) == 1;
  const bool arenas = mallopt(M_ARENA_MAX, kAllocatorArenas) == 1;
  return mapped && arenas;
}
