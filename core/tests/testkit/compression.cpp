/*
 * Unpacks gzip for comparisons in tests and turns either failure into readable text, so callers
 * have no separate error to check.
 */
#include "testkit/compression.h"

#include "kit/zlib.h"

namespace quro_test {

std::string gunzip(std::string_view bytes) {
  namespace zlib = quro_core::kit::zlib;
  constexpr std::size_t kMaxBytes = 64 * 1024 * 1024;
  auto inflated = zlib::inflate_capped(bytes, kMaxBytes, zlib::Format::Gzip);
  if (inflated) return std::move(*inflated);
  return inflated.error() == zlib::InflateFailure::TooLarge ? "<larger than 64 MiB>" : "<not one gzip member>";
}

}  // namespace quro_test
