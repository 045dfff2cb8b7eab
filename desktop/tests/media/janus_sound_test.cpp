// How a muted microphone and a camera switched off travel through the media
// server: the publisher finds its streams' mids in its own offer, and the
// others read each stream's description in the room's publisher lists. A
// list from an older peer, or one of the wrong shape, never reads as off.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "native/media/janus.h"

namespace {

using nlohmann::json;
using sdk::janus::pictures_off;
using sdk::janus::sdp_mid;
using sdk::janus::sound_off;

TEST(JanusSound, ThePublisherListSaysWhoseSoundIsOff) {
  struct Case {
    const char* name;
    json entry;
    bool off;
  };
  const json video = {{"type", "video"}, {"mid", "video0"}, {"description", "sound-off"}};
  const Case cases[] = {
      {"muted", {{"streams", {video, {{"type", "audio"}, {"mid", "audio1"}, {"description", "sound-off"}}}}}, true},
      {"on again", {{"streams", {{{"type", "audio"}, {"description", "sound-on"}}}}}, false},
      {"an older peer without descriptions", {{"streams", {{{"type", "audio"}, {"mid", "1"}}}}}, false},
      {"no streams at all", {{"id", 7}, {"display", "u-2"}}, false},
      {"only the picture carries the words", {{"streams", {video}}}, false},
      {"streams not a list", {{"streams", "sound-off"}}, false},
      {"a stream that is not an object", {{"streams", {"audio", 3}}}, false},
      {"description of another type", {{"streams", {{{"type", "audio"}, {"description", 1}}}}}, false},
      {"the entry is not an object", json::array({"sound-off"}), false},
  };
  for (const auto& c : cases) EXPECT_EQ(sound_off(c.entry), c.off) << c.name;
}

// A camera switched off must reach the peers: they take the peer's picture
// down instead of keeping the last one that came.
TEST(JanusSound, ThePublisherListSaysWhosePicturesAreOff) {
  struct Case {
    const char* name;
    json entry;
    bool off;
  };
  const json muted = {{"type", "audio"}, {"mid", "audio1"}, {"description", "sound-off"}};
  const Case cases[] = {
      {"camera off", {{"streams", {{{"type", "video"}, {"mid", "video0"}, {"description", "pictures-off"}}, muted}}}, true},
      {"camera on again", {{"streams", {{{"type", "video"}, {"description", "pictures-on"}}}}}, false},
      {"only the sound is off", {{"streams", {{{"type", "video"}, {"mid", "video0"}}, muted}}}, false},
      {"the sound stream carries the words", {{"streams", {{{"type", "audio"}, {"description", "pictures-off"}}}}}, false},
      {"the first picture stream decides", {{"streams", {{{"type", "video"}, {"description", "pictures-on"}},
                                                          {{"type", "video"}, {"description", "pictures-off"}}}}}, false},
      {"no streams at all", {{"id", 7}, {"display", "u-2"}}, false},
      {"the entry is not an object", json::array({"pictures-off"}), false},
  };
  for (const auto& c : cases) EXPECT_EQ(pictures_off(c.entry), c.off) << c.name;
}

TEST(JanusSound, TheSoundStreamsMidComesFromItsOwnSection) {
  struct Case {
    const char* name;
    std::string sdp;
    std::optional<std::string> audio;
  };
  const std::string head = "v=0\r\no=- 1 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\na=group:BUNDLE video0 audio1\r\n";
  const Case cases[] = {
      {"picture first", head + "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:video0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:audio1\r\n",
       "audio1"},
      {"sound first, bare newlines", "m=audio 9 RTP/AVP 111\na=sendonly\na=mid:0\nm=video 9 RTP/AVP 96\na=mid:1\n", "0"},
      {"sound without a mid of its own", head + "m=audio 9 RTP/AVP 111\r\nm=video 9 RTP/AVP 96\r\na=mid:video0\r\n",
       std::nullopt},
      {"no sound", head + "m=video 9 RTP/AVP 96\r\na=mid:video0\r\n", std::nullopt},
      {"an empty mid", head + "m=audio 9 RTP/AVP 111\r\na=mid:\r\n", std::nullopt},
      {"the words inside another line", head + "a=x:m=audio 9\r\na=mid:wrong\r\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(sdp_mid(c.sdp, "audio"), c.audio) << c.name;
}

}  // namespace
