// A media transport in a room for the benchmarks: the own camera and one
// remote participant, each sending a 640 × 360 picture whose number grows
// with every ask while `fresh` is set, and whose pixels differ from the one
// before, as a camera's do.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "transport/media_transport.h"

class BenchMedia final : public transport::MediaTransport {
 public:
  bool fresh = true;
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(640u * 360u * 4u, 0x80);
  nlohmann::json status = {{"phase", 2},           {"camera", true},          {"cameraStartRequested", true},
                           {"localFrames", 1},     {"remotePresent", true},   {"remoteUser", "peer"},
                           {"remoteVideo", true}};

  std::uint8_t state() override { return 2; }
  void join(std::string_view, transport::JoinSwitches) override {}
  void leave() override {}
  bool renew_authorization(std::string_view) override { return true; }
  void set_microphone(bool) override {}
  void set_camera(bool) override {}
  bool select_camera(std::string_view) override { return true; }
  bool select_microphone(std::string_view) override { return true; }
  bool select_speaker(std::string_view) override { return true; }
  bool test_speaker(std::string_view, std::uint32_t) override { return false; }
  bool frame(std::string_view, std::uint64_t since, std::vector<std::uint8_t>&, transport::Picture& into) override {
    if (!fresh) return false;
    into.sequence = since + 1;
    into.image.width = 640;
    into.image.height = 360;
    into.image.bytes.assign(pixels.begin(), pixels.end());
    into.image.bytes[0] = static_cast<std::uint8_t>(since);
    return true;
  }
  transport::ScreenSources screen_sources() override { return {}; }
  bool share_screen(std::uint32_t) override { return false; }
  void stop_screen() override {}
  bool screen_frame(std::uint64_t, std::vector<std::uint8_t>&, transport::ScreenPicture&) override { return false; }
  nlohmann::json diagnostics() override {
    // The own camera keeps delivering while pictures come, so the session
    // never takes it for stalled.
    if (fresh) status["localFrames"] = status["localFrames"].get<std::uint64_t>() + 1;
    return status;
  }
  // As the host tells it: the status moves on only while pictures come, or
  // while `moving` moves it (a live microphone's level, the packets of a
  // peer's sound), once for each ask.
  std::optional<nlohmann::json> diagnostics_since(std::uint64_t& since) override {
    if (moving) moving(status);
    if (fresh || moving) version += 1;
    if (since == version) return std::nullopt;
    since = version;
    return diagnostics();
  }
  std::uint64_t version = 1;
  std::function<void(nlohmann::json&)> moving;
};
