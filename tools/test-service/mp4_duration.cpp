#include "mp4_duration.h"

#include <algorithm>
#include <limits>
#include <map>
#include <utility>
#include <vector>

namespace quro_test_service {

namespace {

__extension__ using Wide = unsigned __int128;

std::uint64_t big_endian(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

struct Box {
  std::string_view type;
  std::string_view body;
  std::size_t at = 0;  // where the box starts in the bytes it was found in
};

// The boxes that fill `bytes`, in order, up to the first one that does not
// fit: a file cut short ends with the last whole box.
std::vector<Box> whole_boxes(std::string_view bytes) {
  std::vector<Box> boxes;
  std::size_t at = 0;
  while (bytes.size() - at >= 8) {
    std::uint64_t size = big_endian(bytes, at, 4);
    std::size_t header = 8;
    if (size == 1) {
      if (bytes.size() - at < 16) break;
      size = big_endian(bytes, at + 8, 8);
      header = 16;
    } else if (size == 0) {
      size = bytes.size() - at;
    }
    if (size < header || size > bytes.size() - at) break;
    boxes.push_back({bytes.substr(at + 4, 4), bytes.substr(at + header, size - header), at});
    at += size;
  }
  return boxes;
}

// The body of the first box of `type` among the boxes that fill `bytes`.
std::optional<std::string_view> find_box(std::string_view bytes, std::string_view type) {
  for (const Box& box : whole_boxes(bytes)) {
    if (box.type == type) return box.body;
  }
  return std::nullopt;
}

std::uint64_t whole_ms(Wide ticks, std::uint64_t scale) {
  const Wide ms = ticks * 1000 / scale;
  return ms > std::numeric_limits<std::uint64_t>::max() ? std::numeric_limits<std::uint64_t>::max()
                                                        : static_cast<std::uint64_t>(ms);
}

// A track of a movie written in fragments: its time scale, the sample
// length and size its fragments fall back on, the end of the samples its
// movie header holds, its fragments' samples whose bytes are all in the
// file (start and end), and where the first one whose bytes are missing
// starts. Times are in the track's own ticks.
struct FragmentedTrack {
  std::uint64_t scale = 0;
  std::uint64_t default_duration = 0;
  std::uint64_t default_size = 0;
  Wide time = 0;  // where the next fragment goes on when it does not say
  Wide header_end = 0;
  std::vector<std::pair<Wide, Wide>> samples;
  std::optional<Wide> cut;
};

Wide microseconds(Wide ticks, std::uint64_t scale) { return ticks * 1000000 / scale; }

// The tracks of `movie` by their ids, with their time scales.
std::map<std::uint64_t, FragmentedTrack> fragmented_tracks(std::string_view movie) {
  std::map<std::uint64_t, FragmentedTrack> tracks;
  for (const Box& box : whole_boxes(movie)) {
    if (box.type == "trak") {
      const auto header = find_box(box.body, "tkhd");
      const auto media = find_box(box.body, "mdia");
      const auto media_header = media ? find_box(*media, "mdhd") : std::nullopt;
      if (!header || !media_header || header->empty() || media_header->empty()) continue;
      // Version 1 has 64-bit times before the id, the scale and the length.
      const std::size_t id_at = (*header)[0] == 1 ? 20 : 12;
      const bool wide = (*media_header)[0] == 1;
      const std::size_t scale_at = wide ? 20 : 12;
      const std::size_t length_width = wide ? 8 : 4;
      if (header->size() < id_at + 4 || media_header->size() < scale_at + 4 + length_width) continue;
      const std::uint64_t scale = big_endian(*media_header, scale_at, 4);
      if (scale == 0) continue;
      // The samples the movie's header holds itself come before the fragments.
      FragmentedTrack& track = tracks[big_endian(*header, id_at, 4)];
      track.scale = scale;
      track.header_end = big_endian(*media_header, scale_at + 4, length_width);
      track.time = track.header_end;
    } else if (box.type == "mvex") {
      for (const Box& extends : whole_boxes(box.body)) {
        if (extends.type != "trex" || extends.body.size() < 20) continue;
        FragmentedTrack& track = tracks[big_endian(extends.body, 4, 4)];
        track.default_duration = big_endian(extends.body, 12, 4);
        track.default_size = big_endian(extends.body, 16, 4);
      }
    }
  }
  return tracks;
}

// Adds one track fragment ("traf") of the fragment that starts at
// `fragment_at` in the file of `file_size` bytes to its track: the samples
// whose bytes are all there. `data` is where the fragment's data goes on
// when the track fragment does not say.
void add_track_fragment(std::string_view fragment, std::uint64_t fragment_at, std::uint64_t file_size,
                        std::uint64_t& data, std::map<std::uint64_t, FragmentedTrack>& tracks) {
  const auto header = find_box(fragment, "tfhd");
  if (!header || header->size() < 8) return;
  const auto found = tracks.find(big_endian(*header, 4, 4));
  if (found == tracks.end() || found->second.scale == 0 || found->second.cut) return;
  FragmentedTrack& track = found->second;
  // The optional fields, in order: base data offset (8 bytes), sample
  // description index, default sample duration, size, flags (4 each).
  const std::uint64_t header_flags = big_endian(*header, 1, 3);
  std::size_t at = 8;
  auto field = [&](std::uint64_t flag, std::size_t width, std::uint64_t fallback) {
    if (!(header_flags & flag)) return fallback;
    if (header->size() < at + width) return fallback;
    const std::uint64_t value = big_endian(*header, at, width);
    at += width;
    return value;
  };
  std::uint64_t base = (header_flags & 0x20000) ? fragment_at : data;
  base = field(0x1, 8, base);
  (void)field(0x2, 4, 0);
  const std::uint64_t default_duration = field(0x8, 4, track.default_duration);
  const std::uint64_t default_size = field(0x10, 4, track.default_size);
  Wide time = track.time;
  if (const auto decode = find_box(fragment, "tfdt"); decode && !decode->empty()) {
    const std::size_t width = (*decode)[0] == 1 ? 8 : 4;
    if (decode->size() < 4 + width) return;
    time = big_endian(*decode, 4, width);
  }
  std::uint64_t position = base;
  for (const Box& run : whole_boxes(fragment)) {
    if (run.type != "trun" || run.body.size() < 8) continue;
    const std::uint64_t flags = big_endian(run.body, 1, 3);
    const std::uint64_t samples = big_endian(run.body, 4, 4);
    std::size_t sample_at = 8;
    if (flags & 0x1) {
      if (run.body.size() < 12) return;
      const auto offset = static_cast<std::int32_t>(static_cast<std::uint32_t>(big_endian(run.body, 8, 4)));
      position = base + static_cast<std::uint64_t>(static_cast<std::int64_t>(offset));
      sample_at += 4;
    }
    if (flags & 0x4) sample_at += 4;
    std::size_t stride = 0;
    for (const std::uint64_t present : {0x100u, 0x200u, 0x400u, 0x800u}) {
      if (flags & present) stride += 4;
    }
    for (std::uint64_t sample = 0; sample < samples; ++sample, sample_at += stride) {
      if (run.body.size() < sample_at + stride) return;
      std::size_t field_at = sample_at;
      std::uint64_t duration = default_duration;
      std::uint64_t size = default_size;
      if (flags & 0x100) {
        duration = big_endian(run.body, field_at, 4);
        field_at += 4;
      }
      if (flags & 0x200) size = big_endian(run.body, field_at, 4);
      if (size > file_size || position > file_size - size) {
        track.cut = time;
        return;
      }
      track.samples.emplace_back(time, time + duration);
      position += size;
      time += duration;
    }
  }
  data = position;
  track.time = time;
}

// The length of a movie written in fragments ("mvex" in its header), as a
// player plays it: the samples of all tracks in the order of their times,
// until the first one whose bytes are missing (a file cut short); where
// the last of them ends.
std::optional<std::uint64_t> fragmented_duration_ms(std::string_view bytes, std::string_view movie) {
  if (!find_box(movie, "mvex")) return std::nullopt;
  auto tracks = fragmented_tracks(movie);
  for (const Box& box : whole_boxes(bytes)) {
    if (box.type != "moof") continue;
    std::uint64_t data = box.at;
    for (const Box& part : whole_boxes(box.body)) {
      if (part.type == "traf") add_track_fragment(part.body, box.at, bytes.size(), data, tracks);
    }
  }
  std::optional<Wide> cut;  // in microseconds
  for (const auto& entry : tracks) {
    const FragmentedTrack& track = entry.second;
    if (track.scale == 0 || !track.cut) continue;
    const Wide at = microseconds(*track.cut, track.scale);
    cut = cut ? std::min(*cut, at) : at;
  }
  Wide longest = 0;
  bool any = false;
  for (const auto& entry : tracks) {
    const FragmentedTrack& track = entry.second;
    if (track.scale == 0) continue;
    Wide end = track.header_end;
    for (const auto& [start, stop] : track.samples) {
      if (cut && microseconds(start, track.scale) >= *cut) break;
      end = std::max(end, stop);
    }
    if (end == 0) continue;
    longest = std::max(longest, microseconds(end, track.scale));
    any = true;
  }
  if (!any) return std::nullopt;
  return whole_ms(longest, 1000000);
}

}  // namespace

std::optional<std::uint64_t> mp4_duration_ms(std::string_view bytes) {
  const auto movie = find_box(bytes, "moov");
  if (!movie) return std::nullopt;
  const auto header = find_box(*movie, "mvhd");
  if (!header || header->empty()) return std::nullopt;
  // Version 1 has 64-bit times: creation, modification, scale, duration.
  const bool wide = (*header)[0] == 1;
  const std::size_t scale_at = wide ? 20 : 12;
  const std::size_t duration_width = wide ? 8 : 4;
  if (header->size() < scale_at + 4 + duration_width) return std::nullopt;
  const std::uint64_t scale = big_endian(*header, scale_at, 4);
  const std::uint64_t duration = big_endian(*header, scale_at + 4, duration_width);
  if (scale == 0) return std::nullopt;
  // A movie written as it goes (the program's own recordings) gives no
  // length here, or only that of the samples before its fragments: its
  // fragments tell how long it plays.
  const std::uint64_t named = whole_ms(duration, scale);
  if (auto fragmented = fragmented_duration_ms(bytes, *movie)) return std::max(named, *fragmented);
  return named;
}

}  // namespace quro_test_service
