/*
 * Serves a test's scripted status and pictures through the transport interface and builds
 * connected fakes on request. `join` writes the phase into the same JSON that `state` and the
 * diagnostics read, so a test can move all of them by editing `status`. Picture requests are
 * logged first, then answered only if the stored sequence is newer than the caller's.
 */
#include "fake_media_support.h"

#include "transport/trtc_media.h"

namespace desktop_testing {

std::uint8_t FakeMedia::state() { return transport::trtc::media_phase(status); }

void FakeMedia::join(std::string_view room, transport::JoinSwitches switches) {
  calls.push_back("join:" + std::string(room));
  joined_room = std::string(room);
  joined_switches = switches;
  // A host starts joining at once.
  status["phase"] = 1;
}

bool FakeMedia::frame(std::string_view user, std::uint64_t since, std::vector<std::uint8_t>&,
                      transport::Picture& into) {
  asked.emplace_back(std::string(user), since);
  auto found = frames.find(std::string(user));
  // With sequence 5 stored, a `since` of 4 gets the picture and 5 gets false; a picture left at
  // sequence 0 is never served.
  if (found == frames.end() || found->second.sequence <= since) return false;
  // Assigned, not replaced, as the host writes: into the storage `into` has.
  into.sequence = found->second.sequence;
  into.image.width = found->second.image.width;
  into.image.height = found->second.image.height;
  into.image.bytes.assign(found->second.image.bytes.begin(), found->second.image.bytes.end());
  return true;
}

bool FakeMedia::screen_frame(std::uint64_t since, std::vector<std::uint8_t>&, transport::ScreenPicture& into) {
  // Screen requests share the `asked` log, under an empty user name.
  asked.emplace_back("", since);
  if (!screen || screen->sequence <= since) return false;
  into.sequence = screen->sequence;
  into.width = screen->width;
  into.height = screen->height;
  into.bytes.assign(screen->bytes.begin(), screen->bytes.end());
  return true;
}

scene::media::RealtimeMaker FakeMaker::maker() {
  // The lambda keeps `this`, so the FakeMaker must stay in place for as long as the returned maker
  // may be called.
  return [this](toolkit::Window&, const quro_core::rtc_auth::Credentials& given) {
    auto media = std::make_shared<FakeMedia>();
    media->status = first_status;
    media->version = first_version;
    auto sent = std::make_shared<FakeEvents>();
    // The session shares these objects, so a test can steer the transport after handing it over.
    made.push_back(media);
    events.push_back(sent);
    credentials.push_back(given);
    return transport::RealtimeSession{"trtc", media, sent};
  };
}

transport::Picture solid_picture(std::uint64_t sequence, std::uint32_t width, std::uint32_t height, std::uint32_t bgra) {
  transport::Picture picture;
  picture.sequence = sequence;
  picture.image.width = width;
  picture.image.height = height;
  // The cast comes first so that the product is not computed in 32 bits.
  picture.image.bytes.resize(static_cast<std::size_t>(width) * height * 4);
  for (std::size_t i = 0; i < picture.image.bytes.size(); i += 4) {
    // Lowest byte first: 0xFF0000FF is stored as FF 00 00 FF, which in BGRA order is opaque blue.
    picture.image.bytes[i] = static_cast<std::uint8_t>(bgra & 0xFF);
    picture.image.bytes[i + 1] = static_cast<std::uint8_t>((bgra >> 8) & 0xFF);
    picture.image.bytes[i + 2] = static_cast<std::uint8_t>((bgra >> 16) & 0xFF);
    picture.image.bytes[i + 3] = static_cast<std::uint8_t>((bgra >> 24) & 0xFF);
  }
  return picture;
}

}  // namespace desktop_testing
