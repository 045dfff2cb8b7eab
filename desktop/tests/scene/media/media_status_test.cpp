// The typed media status the room, its watch and the checks read.
#include "scene/media/media_status.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "session_fixture.h"

namespace {

using scene::media::media_status;
using scene::media::MediaStatus;

// Each test makes its session first.
class MediaStatusTest : public SessionFixture {
 protected:
  // Replaces the whole JSON state, so members set by an earlier read in the same test do not carry
  // over. The session's other fields, such as `user` and `images`, are left as they are, which the
  // picture test depends on.
  MediaStatus read(nlohmann::json state) {
    with([&](MediaSession& s, MediaSession::Context&) { s.state = std::move(state); });
    return media_status(session());
  }
};

// Two documents go through the same session. The first gives each member in its expected type, and
// the second gives wrong types or leaves members out, so the expected values there are the
// defaults: 0, false or nullopt.
TEST_F(MediaStatusTest, ReadsTheHostsMembersAndLeavesWhatThePeerDidNotSayUnsaid) {
  create_session();
  const MediaStatus said = read({{"phase", 2},
                                 {"decodedAudioFrames", 40},
                                 {"remotePresent", true},
                                 {"remoteVideo", false},
                                 {"remoteAudio", true},
                                 {"remotePictures", false},
                                 {"remoteFeed", 4294967299ULL},
                                 {"remoteFeedUp", true},
                                 {"remoteSoundPackets", 1500},
                                 {"remotePicturePackets", 7},
                                 {"remoteLastPacketMs", 86400123},
                                 {"serverSilent", true},
                                 {"publicationLost", true},
                                 {"mic", true},
                                 {"micSelectionMissing", true},
                                 {"camera", true},
                                 {"cameraSelectionMissing", true},
                                 {"sharing", true},
                                 {"remoteScreen", "u-2"},
                                 {"micVolume", 35},
                                 {"rtt", 120},
                                 {"downLoss", 4}});
  EXPECT_EQ(said.phase, 2u);
  EXPECT_EQ(said.decoded_sound, 40u);
  EXPECT_TRUE(said.remote_present);
  // Comparing with optional(false) rather than testing for falsehood keeps "the peer said no"
  // apart from "the peer said nothing", which reads as nullopt in the second document.
  EXPECT_EQ(said.remote_video, std::optional(false));
  EXPECT_EQ(said.remote_audio, std::optional(true));
  EXPECT_EQ(said.remote_pictures, std::optional(false));
  // 4294967299 is 2^32 + 3, so a feed number narrowed to 32 bits anywhere on the way would arrive
  // as 3 and fail here.
  EXPECT_EQ(said.remote_feed, 4294967299ULL);
  EXPECT_TRUE(said.remote_feed_up);
  EXPECT_EQ(said.remote_sound_packets, 1500u);
  EXPECT_EQ(said.remote_picture_packets, 7u);
  EXPECT_EQ(said.remote_last_packet_ms, 86400123u);
  EXPECT_TRUE(said.server_silent);
  EXPECT_TRUE(said.publication_lost);
  EXPECT_TRUE(said.mic && said.mic_selection_missing && said.camera && said.camera_selection_missing && said.sharing);
  EXPECT_EQ(said.remote_screen, std::optional<std::string>("u-2"));
  EXPECT_EQ(said.mic_volume, 35u);
  EXPECT_EQ(said.rtt, 120u);
  EXPECT_EQ(said.down_loss, 4u);

  // Another process wrote these: a value of another type is no reading.
  const MediaStatus odd = read({{"phase", 2.0},
                                {"decodedAudioFrames", -3},
                                {"remotePresent", 1},
                                {"remoteVideo", "on"},
                                {"remoteFeed", "7"},
                                {"remoteFeedUp", 1},
                                {"remoteSoundPackets", -1},
                                {"remotePicturePackets", 2.5},
                                {"remoteLastPacketMs", -86400123},
                                {"serverSilent", nullptr},
                                {"mic", "true"},
                                {"micSelectionMissing", 1},
                                {"camera", nullptr},
                                {"sharing", nlohmann::json::array({true})},
                                {"remoteScreen", 2},
                                {"micVolume", -35},
                                {"rtt", 1e20},
                                {"downLoss", 4.5}});
  // JSON 2.0 is held as a floating-point number, so it is refused by its type even though its
  // value is whole.
  EXPECT_EQ(odd.phase, 0u);
  // A negative count must fall to 0. Converted straight to unsigned, -3 would wrap to a huge
  // number instead.
  EXPECT_EQ(odd.decoded_sound, 0u);
  // The number 1 is not a JSON boolean, so it does not count as true.
  EXPECT_FALSE(odd.remote_present);
  EXPECT_EQ(odd.remote_video, std::nullopt);
  // `remoteAudio` and `remotePictures` are absent from this document, so these two lines check a
  // missing key, while `remoteVideo` above checks a key with the wrong type.
  EXPECT_EQ(odd.remote_audio, std::nullopt);
  EXPECT_EQ(odd.remote_pictures, std::nullopt);
  EXPECT_EQ(odd.remote_feed, 0u);
  EXPECT_FALSE(odd.remote_feed_up);
  EXPECT_EQ(odd.remote_sound_packets, 0u);
  EXPECT_EQ(odd.remote_picture_packets, 0u);
  EXPECT_EQ(odd.remote_last_packet_ms, 0u);
  EXPECT_FALSE(odd.server_silent);
  EXPECT_FALSE(odd.mic || odd.mic_selection_missing || odd.camera || odd.sharing);
  EXPECT_EQ(odd.remote_screen, std::nullopt);
  EXPECT_EQ(odd.mic_volume, 0u);
  // 1e20 is a float and also lies above the largest 64-bit unsigned value, about 1.8e19, so no
  // integer conversion could hold it.
  EXPECT_EQ(odd.rtt, 0u);
  EXPECT_EQ(odd.down_loss, 0u);
  // The state may not be an object at all. An array has no named members, so the phase is 0 even
  // though the array holds a 2.
  EXPECT_EQ(read(nlohmann::json::array({2})).phase, 0u);
}

TEST_F(MediaStatusTest, TheRemotePictureIsTheHighestHeldOfAnotherParticipant) {
  create_session();
  with([](MediaSession& s, MediaSession::Context&) {
    s.user = "me";
    // The session's own entry has the highest sequence, 90, so a plain maximum would give the
    // wrong answer. Among the others 30 beats 12, and the winner is not the first one listed.
    for (const auto& [participant, sequence] : {std::pair{"me", 90}, std::pair{"peer", 12}, std::pair{"other", 30}}) {
      scene::media::SourceImage held;
      held.source = {"room", participant};
      held.sequence = sequence;
      s.images.push_back(std::move(held));
    }
  });
  // The state is an empty object here, so the 30 can only come from the held images.
  EXPECT_EQ(read(nlohmann::json::object()).remote_picture, 30u);
  // Erasing from the second element on leaves just the "me" entry. The result is then 0, not 90:
  // one's own picture is no fallback.
  with([](MediaSession& s, MediaSession::Context&) { s.images.erase(s.images.begin() + 1, s.images.end()); });
  EXPECT_EQ(read(nlohmann::json::object()).remote_picture, 0u);
}

}  // namespace
