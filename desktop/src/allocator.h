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
//
// What stays in the arenas still leaves holes: a lesson's document grows
// among the short-lived blocks of every frame, and the free bytes between
// them grew by some 0.4 MiB a minute, every page of them resident. Once a
// minute (kGiveBackPeriod) the free pages are handed back when more than
// kGiveBackAbove lies free; a later allocation there maps them anew. The
// hand-back runs on a thread of its own (give_back.h).
#pragma once

#include <malloc.h>

#include <chrono>
#include <cstddef>

inline constexpr int kMappedBlockBytes = 262144;  // 256 KiB
inline constexpr int kAllocatorArenas = 4;
inline constexpr std::chrono::seconds kGiveBackPeriod{60};
inline constexpr std::size_t kGiveBackAbove = 4194304;  // 4 MiB

// Called once at the start, before any other thread; whether glibc took both
// settings (a sanitizer's allocator takes neither).
[[nodiscard]] inline bool bound_allocator() {
  const bool mapped = mallopt(M_MMAP_THRESHOLD, kMappedBlockBytes) == 1;
  const bool arenas = mallopt(M_ARENA_MAX, kAllocatorArenas) == 1;
  return mapped && arenas;
}

// One hand-back: the bytes that lay free in the arenas, whether that was
// enough to try, and whether pages went back.
struct GiveBackPass {
  std::size_t free_bytes = 0;
  bool tried = false;
  bool released = false;
};

// Hands the whole free pages of every arena back to the system when more
// than kGiveBackAbove bytes lie free in them. It takes each arena's lock
// while it walks that arena's free blocks: never on the UI thread.
[[nodiscard]] inline GiveBackPass give_back_free_pages() {
  GiveBackPass pass;
  pass.free_bytes = mallinfo2().fordblks;
  if (pass.free_bytes <= kGiveBackAbove) return pass;
  pass.tried = true;
  pass.released = malloc_trim(0) == 1;
  return pass;
}
