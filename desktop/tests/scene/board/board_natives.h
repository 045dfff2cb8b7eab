// Scripted fakes of the native video player and web objects for headless
// board tests: each test sets what a player or page reports and reads back
// every call the board made. Every board harness runs on these tables
// (headless tests never create native views); `FakeNatives` in
// board_support.h starts a test's fakes afresh and reads them.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kit/clock.h"
#include "scene/board/board.h"

namespace board_testing {

struct FakePlayer {
  std::string path;
  double start = 0;
  std::string status = "{}";
  std::vector<std::pair<std::uint32_t, double>> actions;
  struct Frame {
    std::vector<std::uint8_t> bytes;
    std::int32_t width = 0;
    std::int32_t height = 0;
  };
  std::deque<Frame> frames;
  int releases = 0;
  // A clocked player's playback: where it stood at `since` and whether it
  // has run on from there.
  bool playing = false;
  double position = 0;
  quro_core::kit::MonotonicTime since{};
  double pictured = -1;  // the position of the last frame handed out
};

struct FakePage {
  std::string address;
  std::string fixture;
  std::string root;
  std::string context;  // a site page's context
  bool site = false;
  std::int32_t kind = 0;
  std::int32_t on_stage = 0;
  double height = 0;
  std::string status = "{}";
  std::deque<std::string> inbox;
  std::string last_polled;
  std::vector<std::string> calls;
  std::vector<std::uint32_t> modes;
  std::vector<std::vector<float>> masks;
  std::vector<std::uint32_t> actions;
  std::vector<std::string> opened;
  std::vector<std::uint8_t> snapshot;  // copied by frame when not empty
  std::vector<std::uint32_t> checks;    // click tests run
  int releases = 0;
};

struct FakeNativeState {
  std::vector<std::unique_ptr<FakePlayer>> players;
  std::vector<std::unique_ptr<FakePage>> pages;
  // The time and the clip length of `clocked_video_native`'s players.
  const quro_core::kit::Clock* clock = nullptr;
  double clip_seconds = 0;
};

inline FakeNativeState& fake_natives() {
  static FakeNativeState state;
  return state;
}

inline const scene::video::Native& fake_video_native() {
  static constexpr scene::video::Native kFake{
      [](const char* path, double start) -> void* {
        if (std::string(path).find("missing") != std::string::npos) return nullptr;
        auto player = std::make_unique<FakePlayer>();
        player->path = path;
        player->start = start;
        fake_natives().players.push_back(std::move(player));
        return fake_natives().players.back().get();
      },
      [](void* handle) { ++static_cast<FakePlayer*>(handle)->releases; },
      [](void* handle, std::uint32_t code, double value) { static_cast<FakePlayer*>(handle)->actions.emplace_back(code, value); },
      [](void* handle) { return static_cast<FakePlayer*>(handle)->status.c_str(); },
      [](void* handle, std::uint8_t* buffer, std::uint32_t capacity, std::int32_t* width, std::int32_t* height) -> std::uint32_t {
        auto& frames = static_cast<FakePlayer*>(handle)->frames;
        if (frames.empty()) return 0;
        FakePlayer::Frame frame = std::move(frames.front());
        frames.pop_front();
        if (frame.bytes.size() > capacity) return 0;
        std::copy(frame.bytes.begin(), frame.bytes.end(), buffer);
        *width = frame.width;
        *height = frame.height;
        return static_cast<std::uint32_t>(frame.bytes.size());
      }};
  return kFake;
}

// Brings a clocked player's record up to the clock: a playing clip runs on
// from `since` and stops at its end.
inline void clocked_catch_up(FakePlayer& player) {
  const FakeNativeState& natives = fake_natives();
  const auto now = natives.clock->now();
  if (player.playing) {
    player.position += std::chrono::duration<double>(now - player.since).count();
    if (player.position >= natives.clip_seconds) {
      player.position = natives.clip_seconds;
      player.playing = false;
    }
  }
  player.since = now;
}

// Players whose playback runs on `fake_natives().clock` (virtual time in a
// test), so that a clip plays exactly as long as the test lets time pass:
// ready at once at their start, `clip_seconds` long, a grey 160 × 120
// frame for every position the clip has moved to; play, pause and seek act
// at once (no seeking state); every call is kept in `actions` as the
// fakes' are.
inline const scene::video::Native& clocked_video_native() {
  static constexpr scene::video::Native kClocked{
      [](const char* path, double start) -> void* {
        auto player = std::make_unique<FakePlayer>();
        player->path = path;
        player->start = start;
        player->position = std::clamp(start, 0.0, fake_natives().clip_seconds);
        player->since = fake_natives().clock->now();
        fake_natives().players.push_back(std::move(player));
        return fake_natives().players.back().get();
      },
      [](void* handle) { ++static_cast<FakePlayer*>(handle)->releases; },
      [](void* handle, std::uint32_t code, double value) {
        auto& player = *static_cast<FakePlayer*>(handle);
        clocked_catch_up(player);
        player.actions.emplace_back(code, value);
        if (code == scene::video::Pause) player.playing = false;
        if (code == scene::video::Play) {
          if (player.position >= fake_natives().clip_seconds) player.position = 0;
          player.playing = true;
        }
        if (code == scene::video::Seek) player.position = std::clamp(value, 0.0, fake_natives().clip_seconds);
      },
      [](void* handle) {
        auto& player = *static_cast<FakePlayer*>(handle);
        clocked_catch_up(player);
        char text[160];
        std::snprintf(text, sizeof text, R"({"ready":true,"playing":%s,"position":%.17g,"duration":%.17g,"width":160,"height":120})",
                      player.playing ? "true" : "false", player.position, fake_natives().clip_seconds);
        player.status = text;
        return player.status.c_str();
      },
      [](void* handle, std::uint8_t* buffer, std::uint32_t capacity, std::int32_t* width, std::int32_t* height) -> std::uint32_t {
        auto& player = *static_cast<FakePlayer*>(handle);
        clocked_catch_up(player);
        constexpr std::uint32_t kBytes = 160 * 120 * 4;
        if (player.position == player.pictured || capacity < kBytes) return 0;
        player.pictured = player.position;
        std::fill(buffer, buffer + kBytes, std::uint8_t{0x80});
        *width = 160;
        *height = 120;
        return kBytes;
      }};
  return kClocked;
}

inline const scene::web::Native& fake_web_native() {
  static constexpr scene::web::Native kFake{
      [](void*, const char* address, const char* fixture, const char* root, std::int32_t kind, std::int32_t on_stage,
         double height) -> void* {
        if (std::string(address).find("refuse") != std::string::npos) return nullptr;
        auto page = std::make_unique<FakePage>();
        page->address = address;
        page->fixture = fixture;
        page->root = root;
        page->kind = kind;
        page->on_stage = on_stage;
        page->height = height;
        fake_natives().pages.push_back(std::move(page));
        return fake_natives().pages.back().get();
      },
      [](void*, const char* address, const char* context) -> void* {
        if (std::string(address).find("refuse") != std::string::npos) return nullptr;
        auto page = std::make_unique<FakePage>();
        page->address = address;
        page->context = context;
        page->site = true;
        fake_natives().pages.push_back(std::move(page));
        return fake_natives().pages.back().get();
      },
      [](void* handle) { ++static_cast<FakePage*>(handle)->releases; },
      [](void* handle, std::uint32_t mode, double, double, double, double, double, double, double, double) {
        static_cast<FakePage*>(handle)->modes.push_back(mode);
      },
      [](void* handle, const float* values, std::int32_t count) {
        static_cast<FakePage*>(handle)->masks.emplace_back(values, values + count);
      },
      [](void* handle, std::uint32_t code) { static_cast<FakePage*>(handle)->actions.push_back(code); },
      [](void* handle, const char* target) { static_cast<FakePage*>(handle)->opened.emplace_back(target); },
      [](void* handle, const char* json) { static_cast<FakePage*>(handle)->calls.emplace_back(json); },
      [](void* handle) -> const char* {
        auto* page = static_cast<FakePage*>(handle);
        if (page->inbox.empty()) return nullptr;
        page->last_polled = std::move(page->inbox.front());
        page->inbox.pop_front();
        return page->last_polled.c_str();
      },
      [](void* handle) { return static_cast<FakePage*>(handle)->status.c_str(); },
      [](void* handle, std::uint8_t* buffer, std::uint32_t capacity) -> std::int32_t {
        auto* page = static_cast<FakePage*>(handle);
        if (page->snapshot.empty() || page->snapshot.size() > capacity) return 0;
        std::copy(page->snapshot.begin(), page->snapshot.end(), buffer);
        return static_cast<std::int32_t>(page->snapshot.size());
      },
      [](void* handle, std::uint32_t index) { static_cast<FakePage*>(handle)->checks.push_back(index); },
  };
  return kFake;
}

}  // namespace board_testing
