/*
 * Turns the service's part numbers, sizes and links into figures and addresses that can be used,
 * and hashes single parts of a video. Both halves refuse bad input with kBadPlan before it reaches
 * a file offset or a request. Hashing goes through part_range for the byte range, then feeds
 * blocks from read_range into SHA-256. Link reading passes each address through check_part_url, so
 * a PartLink from read_links holds the checked, serialised form.
 */
#include "control/recordings/parts.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include <nlohmann/json.hpp>

#include "control/client.h"
#include "kit/crypto.h"
#include "kit/files.h"
#include "kit/hex.h"
#include "kit/text.h"
#include "kit/url.h"

namespace quro_core::control::recordings {
namespace {

constexpr std::uint64_t kMaxOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
constexpr std::size_t kReadBlock = 64 * 1024;

// Reads exactly `length` bytes at `offset` in blocks, handing each to `take`.
template <class Take>
bool read_range(int fd, PartRange range, Take&& take) {
  std::string block(kReadBlock, '\0');
  std::uint64_t done = 0;
  while (done < range.length) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kReadBlock, range.length - done));
    const ssize_t got = ::pread(fd, block.data(), want, static_cast<off_t>(range.offset + done));
    // An interrupted read moved nothing, so the loop repeats it with `done` unchanged.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;  // an error, or the file ended early
    take(std::string_view(block.data(), static_cast<std::size_t>(got)));
    done += static_cast<std::uint64_t>(got);
  }
  return true;
}

}  // namespace

Result<PartRange> part_range(std::uint64_t number, std::uint64_t part_bytes, std::uint64_t total) {
  if (number == 0 || part_bytes == 0 || part_bytes > kMaxPartBytes) return fail(std::string(kBadPlan));
  const std::uint64_t index = number - 1;
  // Dividing the limit instead of multiplying first keeps the test itself from wrapping: an index
  // that passes gives index * part_bytes of at most kMaxOffset.
  if (index > kMaxOffset / part_bytes) return fail(std::string(kBadPlan));
  const std::uint64_t offset = index * part_bytes;
  // With part_bytes 10 and total 25, part 3 gets offset 20 and length 5, while part 4 starts at 30
  // and gets length 0. Testing the offset first keeps total - offset from wrapping below zero.
  const std::uint64_t length = offset >= total ? 0 : std::min(part_bytes, total - offset);
  return PartRange{offset, length};
}

std::optional<std::string> digest(const std::filesystem::path& video, std::uint64_t part_bytes,
                                  std::uint64_t total, std::uint64_t number) {
  auto range = part_range(number, part_bytes, total);
  if (!range || range->length == 0) return std::nullopt;
  kit::UniqueFd fd(::open(video.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  kit::Sha256 hasher;
  if (!read_range(fd.get(), *range, [&](std::string_view bytes) { hasher.update(bytes); })) return std::nullopt;
  const kit::Sha256Digest sum = hasher.finish();
  return kit::hex_encode(std::span<const std::uint8_t>(sum));
}

Result<std::string> check_part_url(std::string_view url) {
  auto address = kit::parse(kit::trim_unicode_white_space(url));
  if (!address) return fail(std::string(kBadPlan));
  kit::Url without_query = *address;
  // Only the copy loses its query; the address returned below still has it, as the storage service
  // needs the signature there.
  without_query.query.reset();
  if (!transport_url(without_query.serialize())) return fail(std::string(kBadPlan));
  return address->serialize();
}

Result<std::vector<PartLink>> read_links(const nlohmann::json& answer) {
  std::vector<PartLink> links;
  if (!answer.is_object()) return links;
  auto parts = answer.find("parts");
  if (parts == answer.end() || !parts->is_array()) return links;
  for (const nlohmann::json& element : *parts) {
    if (!element.is_object()) continue;
    auto number = element.find("number");
    auto url = element.find("url");
    if (number == element.end() || url == element.end() || !url->is_string()) continue;
    // Negative, fractional or no number at all: skipped.
    if (!number->is_number_integer() || (!number->is_number_unsigned() && number->get<std::int64_t>() < 0)) {
      continue;
    }
    // The JSON library keeps signed and unsigned integers apart, so each kind is read as its own
    // type; negatives were skipped above, so the cast keeps the value.
    PartLink link{number->is_number_unsigned() ? number->get<std::uint64_t>()
                                               : static_cast<std::uint64_t>(number->get<std::int64_t>()),
                  url->get<std::string>()};
    if (link.number == 0) return fail(std::string(kBadPlan));
    QURO_TRY(link.url, check_part_url(link.url));
    links.push_back(std::move(link));
  }
  return links;
}

}  // namespace quro_core::control::recordings
