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
  NoPeer,      // in the room, the peer not in the call nor in the class
  Unseen,      // in the room, the class has the peer, the call does not
  Quiet,       // in the room, the peer sends neither pictures nor sound
  ServerSilent,  // in the room, the call hears nothing of its media server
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
  bool server = false;  // the stall is the media server's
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
                   call == Call::Unseen || call == Call::Quiet || call == Call::ServerSilent ||
                   call == Call::Frozen_LinkLost;
    flow.server_silent = call == Call::ServerSilent;
    flow.idle = call == Call::Idle || call == Call::Idle_LinkLost;
    flow.peer_in_class = call != Call::NoPeer;
    flow.peer_present = flow.in_room && call != Call::NoPeer && call != Call::Unseen;
    flow.pictures_sent = flow.peer_present && call != Call::SoundOnly && call != Call::Quiet;
    flow.sound_sent = flow.peer_present && call != Call::Quiet;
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

// Feeds the scenario's steps and checks each verdict.
void run(const Scenario& scenario) {
  SCOPED_TRACE(scenario.name);
  MediaWatch watch;
  Feed feed;
  const auto origin = std::chrono::steady_clock::time_point{} + 1000s;
  for (const auto& step : scenario.steps) {
    SCOPED_TRACE(std::to_string(step.at.count()) + " ms");
    const auto verdict = watch.observe(feed.next(step.call), origin + step.at);
    EXPECT_EQ(name_of(verdict), std::string(name_of(step.expected)));
    EXPECT_EQ(watch.stalled(), step.stalled);
    EXPECT_EQ(watch.server_stalled(), step.server);
  }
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
      {"a peer the class has whose media never reaches the call stalls once the first arrival is due",
       {{0ms, Call::Unseen, F, false},
        {14900ms, Call::Unseen, F, false},
        {15s, Call::Unseen, S, true},
        {25900ms, Call::Unseen, S, true},
        {26s, Call::Unseen, R, true},
        {27s, Call::Down, S, true},
        {29s, Call::Unseen, S, true},
        {35900ms, Call::Unseen, S, true},
        {36s, Call::Unseen, R, true}}},
      {"a peer the call shows late has the allowance counted from the first second",
       {{0ms, Call::Unseen, F, false},
        {10s, Call::Frozen, F, false},
        {14900ms, Call::Frozen, F, false},
        {15s, Call::Frozen, S, true}}},
      {"a peer the call shows late whose media flows is no stall",
       {{0ms, Call::Unseen, F, false}, {12s, Call::Flowing, F, false}, {13s, Call::Flowing, F, false},
        {40s, Call::Flowing, F, false}}},
      {"a peer that leaves the call for its own join again and comes back flowing is no stall",
       {{0ms, Call::Flowing, F, false},
        {10s, Call::Flowing, F, false},
        {11s, Call::Unseen, F, false},
        {20s, Call::Unseen, F, false},
        {21s, Call::Flowing, F, false},
        {22s, Call::Flowing, F, false},
        {60s, Call::Flowing, F, false}}},
      {"a stalled peer that leaves the call but not the class stays stalled, and joins come due",
       {{0ms, Call::Flowing, F, false},
        {1s, Call::Flowing, F, false},
        {5s, Call::Frozen, S, true},
        {6s, Call::Unseen, S, true},
        {15900ms, Call::Unseen, S, true},
        {16s, Call::Unseen, R, true},
        {17s, Call::Flowing, S, true},
        {18s, Call::Flowing, F, false}}},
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
  for (const auto& scenario : scenarios) run(scenario);
}

// The media server stopped answering: told at once, whatever the peer
// sends, joined again by the stall's rule, and the server's until a call of
// ours is in the room with the server answering.
TEST(MediaWatch, ASilentServerIsAStallOfItsOwn) {
  const std::vector<Scenario> scenarios = {
      {"with the peer's media flowing before, back when the media arrives in a new call",
       {{0ms, Call::Flowing, F, false, false},
        {1s, Call::Flowing, F, false, false},
        {2s, Call::ServerSilent, S, true, true},
        {12900ms, Call::ServerSilent, S, true, true},
        {13s, Call::ServerSilent, R, true, true},
        {14s, Call::Down, S, true, true},
        {20s, Call::Idle, S, true, true},
        {23s, Call::Idle, R, true, true},
        {24s, Call::Down, S, true, true},
        {26s, Call::Flowing, S, true, false},
        {27s, Call::Flowing, F, false, false}}},
      {"with nothing to expect of the peer, back when a call of ours hears the server",
       {{0ms, Call::Quiet, F, false, false},
        {30s, Call::Quiet, F, false, false},
        {31s, Call::ServerSilent, S, true, true},
        {42s, Call::ServerSilent, R, true, true},
        {43s, Call::Down, S, true, true},
        {45s, Call::Quiet, F, false, false}}},
      {"the server answering again in the same call, the peer's media still to come",
       {{0ms, Call::Flowing, F, false, false},
        {1s, Call::Flowing, F, false, false},
        {2s, Call::ServerSilent, S, true, true},
        {5s, Call::Frozen, S, true, false},
        {6s, Call::Flowing, F, false, false}}},
  };
  for (const auto& scenario : scenarios) run(scenario);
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
