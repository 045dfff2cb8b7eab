// An in-process media transport and event transport for the media session
// and room view tests: the status is whatever the test writes, frames are
// served from a table, and every call is written down in order.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "scene/media/media_session.h"
#include "transport/event_transport.h"
#include "transport/media_transport.h"

namespace desktop_testing {

class FakeMedia final : public transport::MediaTransport {
 public:
  nlohmann::json status = nlohmann::json::object();
  std::vector<std::string> calls;
  // Frames per user (and the screen under ""), served when newer.
  std::map<std::string, transport::Picture> frames;
  std::optional<transport::ScreenPicture> screen;
  std::vector<std::pair<std::string, std::uint64_t>> asked;  // frame asks: user, since
  bool accept_renewal = true;
  bool accept_selection = true;    // what the select_* calls answer
  bool play_speaker_test = false;  // what test_speaker answers
  transport::ScreenSources sources;
  std::optional<std::uint32_t> shareable;  // the one index share_screen takes
  std::string joined_room;
  transport::JoinSwitches joined_switches;

  std::uint8_t state() override;
  void join(std::string_view room, transport::JoinSwitches switches) override;
  // A host that left is idle again (the leaving phase is not modelled).
  void leave() override {
    calls.push_back("leave");
    status["phase"] = 0;
  }
  bool renew_authorization(std::string_view key) override {
    calls.push_back("renew:" + std::string(key));
    return accept_renewal;
  }
  void set_microphone(bool on) override { calls.push_back(on ? "microphone:on" : "microphone:off"); }
  void set_camera(bool on) override { calls.push_back(on ? "camera:on" : "camera:off"); }
  bool select_camera(std::string_view id) override {
    calls.push_back("select_camera:" + std::string(id));
    return accept_selection;
  }
  bool select_microphone(std::string_view id) override {
    calls.push_back("select_microphone:" + std::string(id));
    return accept_selection;
  }
  bool select_speaker(std::string_view id) override {
    calls.push_back("select_speaker:" + std::string(id));
    return accept_selection;
  }
  bool test_speaker(std::string_view file, std::uint32_t duration) override {
    calls.push_back("test_speaker:" + std::string(file) + ":" + std::to_string(duration));
    return play_speaker_test;
  }
  bool frame(std::string_view user, std::uint64_t since, std::vector<std::uint8_t>& buffer,
             transport::Picture& into) override;
  transport::ScreenSources screen_sources() override { return sources; }
  bool share_screen(std::uint32_t index) override {
    calls.push_back("share_screen:" + std::to_string(index));
    return shareable == index;
  }
  void stop_screen() override { calls.push_back("stop_screen"); }
  bool screen_frame(std::uint64_t since, std::vector<std::uint8_t>& buffer, transport::ScreenPicture& into) override;
  nlohmann::json diagnostics() override {
    ++reads;
    return status;
  }
  // With a version, the status is handed out as a host does: only when the
  // version moved since the caller's.
  std::optional<nlohmann::json> diagnostics_since(std::uint64_t& since) override {
    if (!version) return MediaTransport::diagnostics_since(since);
    if (since == *version) return std::nullopt;
    since = *version;
    return diagnostics();
  }
  // Set, the levels are handed apart from the status, as a host does.
  std::optional<transport::SoundLevels> sound_levels() override { return levels; }
  std::optional<std::uint64_t> version;
  std::optional<transport::SoundLevels> levels;
  int reads = 0;  // statuses handed out
};

class FakeEvents final : public quro_core::transport::EventTransport {
 public:
  bool enabled = true;
  int renewals = 0;
  quro_core::transport::ConnectionState state() override { return quro_core::transport::ConnectionState::Connected; }
  std::optional<std::size_t> max_payload(quro_core::transport::Channel, quro_core::transport::Order) override {
    return 1024;
  }
  quro_core::transport::SendResult send(quro_core::transport::Channel, quro_core::transport::Order,
                                        std::string_view) override {
    return {};
  }
  std::optional<quro_core::transport::EventMessage> receive(quro_core::transport::Channel) override {
    return std::nullopt;
  }
  void set_enabled(bool on) override { enabled = on; }
  void renew(const quro_core::transport::relay::RelayGrant&) override { ++renewals; }
};

// A maker that hands out fresh fakes and keeps every one it made.
struct FakeMaker {
  std::vector<std::shared_ptr<FakeMedia>> made;
  std::vector<std::shared_ptr<FakeEvents>> events;
  std::vector<quro_core::rtc_auth::Credentials> credentials;
  // The next transport starts with this status.
  nlohmann::json first_status = nlohmann::json::object();
  std::optional<std::uint64_t> first_version;

  scene::media::RealtimeMaker maker();
  FakeMedia& last() { return *made.back(); }
};

// A BGRA picture of one colour.
transport::Picture solid_picture(std::uint64_t sequence, std::uint32_t width, std::uint32_t height,
                                 std::uint32_t bgra = 0xFF0000FF);

}  // namespace desktop_testing
