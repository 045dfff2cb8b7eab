// The watch over the other side's media, on virtual time: when a call that
// says it is up stops bringing pictures and sound, when it is joined again,
// and when the stall ends.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "workspace/room/media_watch.h"

namespace {

using namespace std::chrono_literals;
using workspace::room::MediaFlow;
using workspace::room::MediaVerdict;
using workspace::room::MediaWatch;

constexpr MediaVerdict F = MediaVerdict::Flowing;
constexpr MediaVerdict S = MediaVerdict::Stalled;
constexpr MediaVerdict R = MediaVerdict::Rejoin;

// What one step of a scenario feeds the watch.
enum class Call : std::uint8_t {
  Flowing,     // in the room, the peer sends both, both counters grow
  SoundOnly,   // in the room, the peer's camera off, sound grows
  Frozen,      // in the room, the peer says it sends both, nothing grows
  NoPeer,      // in the room, the peer not in the call
  Down,        // the call is down, a join under way
  Idle,        // the call is down, nothing under way
  Frozen_LinkLost,  // frozen, and the class's own link lost too
  Idle_LinkLost,
};

struct Step {
  std::chrono::milliseconds at;
  Call call;
  MediaVerdict expected;
  bool stalled;
};

struct Scenario {
  std::string name;
  std::vector<Step> steps;
};

class Feed {
 public:
  MediaFlow next(Call call) {
    MediaFlow flow;
    flow.link_up = call != Call::Frozen_LinkLost && call != Call::Idle_LinkLost;
    flow.in_room = call == Call::Flowing || call == Call::SoundOnly || call == Call::Frozen || call == Call::NoPeer ||
                   call == Call::Frozen_LinkLost;
    flow.idle = call == Call::Idle || call == Call::Idle_LinkLost;
    flow.peer_present = flow.in_room && call != Call::NoPeer;
    flow.pictures_sent = flow.peer_present && call != Call::SoundOnly;
    flow.sound_sent = flow.peer_present;
    if (call == Call::Flowing) pictures_ += 30;
    if (call == Call::Flowing || call == Call::SoundOnly) sound_ += 50;
    flow.pictures = pictures_;
    flow.sound = sound_;
    return flow;
  }

 private:
  std::uint64_t pictures_ = 0;
  std::uint64_t sound_ = 0;
};

const char* name_of(MediaVerdict verdict) {
  switch (verdict) {
    case MediaVerdict::Flowing: return "Flowing";
    case MediaVerdict::Stalled: return "Stalled";
    case MediaVerdict::Rejoin: return "Rejoin";
  }
  return "?";
}

TEST(MediaWatch, Scenarios) {
  const std::vector<Scenario> scenarios = {
      {"flowing media never stalls",
       {{0ms, Call::Flowing, F, false}, {1s, Call::Flowing, F, false}, {30s, Call::Flowing, F, false}}},
      {"media that stops stalls after its limit, then a join is due, then one every while",
       {{0ms, Call::Flowing, F, false},
        {1s, Call::Flowing, F, false},
        {3900ms, Call::Frozen, F, false},
        {4s, Call::Frozen, S, true},
        {14900ms, Call::Frozen, S, true},
        {15s, Call::Frozen, R, true},
        {15100ms, Call::Down, S, true},
        {18s, Call::Frozen, S, true},
        {24900ms, Call::Frozen, S, true},
        {25s, Call::Frozen, R, true},
        {26s, Call::Idle, S, true},
        {35s, Call::Idle, R, true}}},
      {"media back ends the stall at once, without a join",
       {{0ms, Call::Flowing, F, false},
        {1s, Call::Flowing, F, false},
        {5s, Call::Frozen, S, true},
        {6s, Call::Flowing, F, false},
        {8s, Call::Flowing, F, false}}},
      {"media back in the joined call ends the stall",
       {{0ms, Call::Flowing, F, false},
        {1s, Call::Flowing, F, false},
        {5s, Call::Frozen, S, true},
        {16s, Call::Frozen, R, true},
        {17s, Call::Down, S, true},
        {19s, Call::NoPeer, S, true},
        {20s, Call::Frozen, S, true},
        {21s, Call::Flowing, F, false}}},
      {"a peer whose camera is off is heard, not waited for",
       {{0ms, Call::SoundOnly, F, false}, {1s, Call::SoundOnly, F, false}, {20s, Call::SoundOnly, F, false}}},
      {"the first picture of a call may come late",
       {{0ms, Call::Frozen, F, false}, {14s, Call::Frozen, F, false}, {15s, Call::Frozen, S, true}}},
      {"a peer that left the call is not stalled media",
       {{0ms, Call::Flowing, F, false}, {1s, Call::Flowing, F, false}, {2s, Call::NoPeer, F, false},
        {30s, Call::NoPeer, F, false}}},
      {"a stalled peer gone from the call for long ends the stall",
       {{0ms, Call::Flowing, F, false},
        {1s, Call::Flowing, F, false},
        {5s, Call::Frozen, S, true},
        {6s, Call::NoPeer, S, true},
        {15900ms, Call::NoPeer, S, true},
        {16s, Call::NoPeer, F, false}}},
      {"a stalled peer that joins again at once is still waited for, and our join comes due",
       {{0ms, Call::Flowing, F, false},
        {1s, Call::Flowing, F, false},
        {4s, Call::Frozen, S, true},
        {14900ms, Call::NoPeer, S, true},
        {15s, Call::Frozen, S, true},
        {17900ms, Call::Frozen, S, true},
        {18s, Call::Frozen, R, true},
        {19s, Call::Down, S, true},
        {21s, Call::Frozen, S, true},
        {22s, Call::Flowing, F, false}}},
      {"a stalled peer back in the call with its media flowing is not joined again",
       {{0ms, Call::Flowing, F, false},
        {1s, Call::Flowing, F, false},
        {5s, Call::Frozen, S, true},
        {8s, Call::NoPeer, S, true},
        {17s, Call::Flowing, S, true},
        {17500ms, Call::Flowing, F, false}}},
      {"no join while the class's own link is lost, one soon after it is back",
       {{0ms, Call::Flowing, F, false},
        {1s, Call::Flowing, F, false},
        {5s, Call::Frozen, S, true},
        {14s, Call::Frozen_LinkLost, S, true},
        {40s, Call::Frozen_LinkLost, S, true},
        {41s, Call::Frozen, S, true},
        {43900ms, Call::Frozen, S, true},
        {44s, Call::Frozen, R, true}}},
      {"a call that fell idle while the whole link was cut is joined again once it is back",
       {{0ms, Call::Flowing, F, false},
        {1s, Call::Flowing, F, false},
        {5s, Call::Frozen, S, true},
        {12s, Call::Idle_LinkLost, S, true},
        {30s, Call::Idle, S, true},
        {33s, Call::Idle, R, true}}},
  };
  for (const auto& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    MediaWatch watch;
    Feed feed;
    const auto origin = std::chrono::steady_clock::time_point{} + 1000s;
    for (const auto& step : scenario.steps) {
      SCOPED_TRACE(std::to_string(step.at.count()) + " ms");
      const auto verdict = watch.observe(feed.next(step.call), origin + step.at);
      EXPECT_EQ(name_of(verdict), std::string(name_of(step.expected)));
      EXPECT_EQ(watch.stalled(), step.stalled);
    }
  }
}

TEST(MediaWatch, ResetForgetsTheStall) {
  MediaWatch watch;
  Feed feed;
  const auto origin = std::chrono::steady_clock::time_point{} + 1000s;
  (void)watch.observe(feed.next(Call::Flowing), origin);
  (void)watch.observe(feed.next(Call::Flowing), origin + 1s);
  ASSERT_EQ(watch.observe(feed.next(Call::Frozen), origin + 5s), S);
  watch.reset();
  EXPECT_FALSE(watch.stalled());
  EXPECT_EQ(watch.observe(feed.next(Call::Idle), origin + 40s), F) << "a forgotten stall asks no join";
}

}  // namespace
