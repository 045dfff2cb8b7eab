// The typed media status the room, its watch and the checks read.
#include "scene/media/media_status.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "session_fixture.h"

namespace {

using scene::media::media_status;
using scene::media::MediaStatus;

// Each test makes its session first.
class MediaStatusTest : public SessionFixture {
 protected:
  MediaStatus read(nlohmann::json state) {
    with([&](MediaSession& s, MediaSession::Context&) { s.state = std::move(state); });
    return media_status(session());
  }
};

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
                                 {"serverSilent", true},
                                 {"publicationLost", true}});
  EXPECT_EQ(said.phase, 2u);
  EXPECT_EQ(said.decoded_sound, 40u);
  EXPECT_TRUE(said.remote_present);
  EXPECT_EQ(said.remote_video, std::optional(false));
  EXPECT_EQ(said.remote_audio, std::optional(true));
  EXPECT_EQ(said.remote_pictures, std::optional(false));
  EXPECT_EQ(said.remote_feed, 4294967299ULL);
  EXPECT_TRUE(said.remote_feed_up);
  EXPECT_EQ(said.remote_sound_packets, 1500u);
  EXPECT_EQ(said.remote_picture_packets, 7u);
  EXPECT_TRUE(said.server_silent);
  EXPECT_TRUE(said.publication_lost);

  // Another process wrote these: a value of another type is no reading.
  const MediaStatus odd = read({{"phase", 2.0},
                                {"decodedAudioFrames", -3},
                                {"remotePresent", 1},
                                {"remoteVideo", "on"},
                                {"remoteFeed", "7"},
                                {"remoteFeedUp", 1},
                                {"remoteSoundPackets", -1},
                                {"remotePicturePackets", 2.5},
                                {"serverSilent", nullptr}});
  EXPECT_EQ(odd.phase, 0u);
  EXPECT_EQ(odd.decoded_sound, 0u);
  EXPECT_FALSE(odd.remote_present);
  EXPECT_EQ(odd.remote_video, std::nullopt);
  EXPECT_EQ(odd.remote_audio, std::nullopt);
  EXPECT_EQ(odd.remote_pictures, std::nullopt);
  EXPECT_EQ(odd.remote_feed, 0u);
  EXPECT_FALSE(odd.remote_feed_up);
  EXPECT_EQ(odd.remote_sound_packets, 0u);
  EXPECT_EQ(odd.remote_picture_packets, 0u);
  EXPECT_FALSE(odd.server_silent);
  EXPECT_EQ(read(nlohmann::json::array({2})).phase, 0u);
}

TEST_F(MediaStatusTest, TheRemotePictureIsTheHighestHeldOfAnotherParticipant) {
  create_session();
  with([](MediaSession& s, MediaSession::Context&) {
    s.user = "me";
    for (const auto& [participant, sequence] : {std::pair{"me", 90}, std::pair{"peer", 12}, std::pair{"other", 30}}) {
      scene::media::SourceImage held;
      held.source = {"room", participant};
      held.sequence = sequence;
      s.images.push_back(std::move(held));
    }
  });
  EXPECT_EQ(read(nlohmann::json::object()).remote_picture, 30u);
  with([](MediaSession& s, MediaSession::Context&) { s.images.erase(s.images.begin() + 1, s.images.end()); });
  EXPECT_EQ(read(nlohmann::json::object()).remote_picture, 0u);
}

}  // namespace
