// The length of an uploaded video, for the playback rendition of its
// manifest, as a media service would measure it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quro_test_service {

// The duration in whole milliseconds that the movie header ("moov" →
// "mvhd") of the MP4 or MOV `bytes` gives; none when there is no readable
// header or its time scale is 0. A movie written in fragments, whose
// header gives 0 or only the length of its first samples, lasts as long
// as a player plays it: a recording cut short, up to the first sample (of
// any track, in the order of time) whose bytes are missing.
std::optional<std::uint64_t> mp4_duration_ms(std::string_view bytes);

}  // namespace quro_test_service
