// The watch over the other side's media, on virtual time: when a call that
// says it is up stops bringing packets, when it is joined again, and when
// the stall ends. One table of timelines, a randomized timeline judged by
// the watch's promises, and the status read as the room view feeds it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "scene/media/media_status.h"
#include "workspace/room/media_flow.h"
#include "workspace/room/media_watch.h"

namespace {

using namespace std::chrono_literals;
using quro_core::kit::MonotonicTime;
using workspace::room::MediaFlow;
using workspace::room::MediaVerdict;
using workspace::room::MediaWatch;

constexpr MediaVerdict F = MediaVerdict::Flowing;
constexpr MediaVerdict S = MediaVerdict::Stalled;
constexpr MediaVerdict R = MediaVerdict::Rejoin;

// What one look of a timeline feeds the watch. Unless said otherwise: our
// call in the room, the class's link up, the peer in the class and its feed
// in the call, connected, saying it sends pictures and sound.
enum class Call : std::uint8_t {
  Flowing,        // both packet counters grow
  SoundOnly,      // only the sound packets grow
  PicturesOnly,   // only the picture packets grow
  QuietMic,       // camera off, a microphone the voice processing nearly silences: a few sound packets
  Frozen,         // nothing grows
  Unconnected,    // nothing grows, and the media server never said the feed's connection is up
  NewFeed,        // another feed (the peer joined again), nothing in it yet
  NewFlowing,     // another feed whose first look already holds packets
  Restart,        // the same feed's counters started again, lower than before
  Mute,           // the peer says its camera and microphone are off
  Unsaid,         // a new feed that says nothing yet, nothing grows
  Offerless,      // a new feed whose offer never came: it says nothing and never connected
  Unseen,         // the class has the peer, the call shows no feed of it
  NoPeer,         // the class has no peer
  ServerSilent,   // the call hears nothing of its media server
  ServerLost,     // the media server lost the call's session for good
  Down,           // the call down, a join under way
  Idle,           // the call down, nothing under way
  Ended,          // the class is over
  FrozenLinkLost,       // frozen, and the class's own link lost too
  UnconnectedLinkLost,  // unconnected, and the class's own link lost too
  NoPeerLinkLost,       // the class shows no peer while its own link is lost
  IdleLinkLost,
};

struct Step {
  std::chrono::milliseconds at;
  Call call;
  MediaVerdict expected;
  bool stalled;
  bool server = false;  // the stall is the media server's
  std::optional<std::chrono::milliseconds> silent{};  // how long the watch says the media was silent
};

struct Scenario {
  std::string name;
  std::vector<Step> steps;
};

class Feed {
 public:
  MediaFlow next(Call call) {
    const bool link_lost =
        call == Call::FrozenLinkLost || call == Call::UnconnectedLinkLost || call == Call::NoPeerLinkLost ||
        call == Call::IdleLinkLost;
    const bool down = call == Call::Down || call == Call::Idle || call == Call::IdleLinkLost;
    MediaFlow flow;
    flow.link_up = !link_lost;
    flow.in_room = !down;
    flow.idle = call == Call::Idle || call == Call::IdleLinkLost;
    flow.ended = call == Call::Ended;
    flow.server_silent = call == Call::ServerSilent || call == Call::ServerLost;
    flow.server_lost = call == Call::ServerLost;
    flow.peer_in_class = call != Call::NoPeer && call != Call::NoPeerLinkLost;
    flow.peer_present = flow.in_room && flow.peer_in_class && call != Call::Unseen;
    // A call that shows no feed, or a feed the peer made anew: the next
    // feed the call shows is another subscription, counted from nothing.
    const bool shows_feed = flow.in_room && call != Call::Unseen;
    const bool made_anew = call == Call::NewFeed || call == Call::NewFlowing || ((call == Call::Unsaid || call == Call::Offerless) && last_ != call);
    if ((!shows_feed && showed_) || made_anew) {
      id_ += 1;
      sound_ = 0;
      pictures_ = 0;
    }
    showed_ = shows_feed;
    last_ = call;
    if (call == Call::Restart) {
      sound_ = 2;
      pictures_ = 1;
    }
    if (call == Call::Flowing || call == Call::NewFlowing) pictures_ += 15;
    if (call == Call::Flowing || call == Call::SoundOnly || call == Call::NewFlowing) sound_ += 50;
    if (call == Call::PicturesOnly) pictures_ += 15;
    if (call == Call::QuietMic) sound_ += 1;
    flow.feed = id_;
    flow.feed_up = call != Call::Unconnected && call != Call::UnconnectedLinkLost && call != Call::Offerless;
    flow.said = call != Call::Unsaid && call != Call::Offerless;
    flow.pictures_sent = flow.said && call != Call::Mute && call != Call::QuietMic;
    flow.sound_sent = flow.said && call != Call::Mute;
    flow.picture_packets = pictures_;
    flow.sound_packets = sound_;
    return flow;
  }

 private:
  std::uint64_t id_ = 1;
  bool showed_ = false;
  Call last_ = Call::Idle;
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

const MonotonicTime kOrigin = std::chrono::steady_clock::time_point{} + 1000s;

// Feeds the scenario's steps and checks each verdict.
void run(const Scenario& scenario) {
  SCOPED_TRACE(scenario.name);
  MediaWatch watch;
  Feed feed;
  for (const auto& step : scenario.steps) {
    SCOPED_TRACE(std::to_string(step.at.count()) + " ms");
    const auto verdict = watch.observe(feed.next(step.call), kOrigin + step.at);
    EXPECT_EQ(name_of(verdict), std::string(name_of(step.expected)));
    EXPECT_EQ(watch.stalled(), step.stalled);
    EXPECT_EQ(watch.server_stalled(), step.server);
    if (step.silent) {
      EXPECT_EQ(watch.silent_for(), *step.silent);
    }
  }
}

// One look a second from `from` to `to` (included), each expecting the same.
void every_second(std::vector<Step>& steps, std::chrono::seconds from, std::chrono::seconds to, Call call,
                  MediaVerdict expected, bool stalled) {
  for (auto at = from; at <= to; at += 1s) steps.push_back({at, call, expected, stalled});
}

Scenario held(std::string name, Call call) {
  Scenario scenario{std::move(name), {}};
  every_second(scenario.steps, 0s, 600s, call, F, false);
  return scenario;
}

TEST(MediaWatch, Timelines) {
  std::vector<Scenario> scenarios = {
      held("a quiet microphone (a packet or so a look, the camera off) is arrival for ten minutes", Call::QuietMic),
      held("flowing media never stalls", Call::Flowing),
      held("no media at all: no peer in the class", Call::NoPeer),
      held("no media at all: the peer's microphone and camera off", Call::Mute),
      held("no media at all: a feed that never says what it sends", Call::Unsaid),
      {"sound alone ends a stall",
       {{0ms, Call::Flowing, F, false},
        {1s, Call::Flowing, F, false},
        {3900ms, Call::Frozen, F, false, false, 2900ms},
        {4s, Call::Frozen, S, true, false, 3000ms},
        {5s, Call::SoundOnly, F, false},
        {7900ms, Call::SoundOnly, F, false}}},
      {"pictures alone end a stall",
       {{0ms, Call::Flowing, F, false}, {4s, Call::Frozen, S, true}, {5s, Call::PicturesOnly, F, false}}},
      {"pictures that stop while the sound goes on are no stall",
       {{0ms, Call::Flowing, F, false}, {1s, Call::SoundOnly, F, false}, {30s, Call::SoundOnly, F, false}}},
      {"a new feed after the peer's rejoin has its own clock from its appearance",
       {{0ms, Call::Flowing, F, false},
        {10s, Call::Flowing, F, false},
        {11s, Call::Unseen, F, false},
        {14s, Call::NewFeed, F, false, false, 0ms},
        {18900ms, Call::Frozen, F, false, false, 4900ms},
        {19s, Call::Flowing, F, false}}},
      {"a new feed after the peer's rejoin that brings nothing is stalled once its own first arrival is due",
       {{0ms, Call::Flowing, F, false},
        {10s, Call::Flowing, F, false},
        {11s, Call::Unseen, F, false},
        {30s, Call::NewFeed, F, false},
        {34900ms, Call::Frozen, F, false},
        {35s, Call::Frozen, S, true, false, 5000ms}}},
      {"a new feed after our own rejoin whose first look holds packets ends the stall and stays flowing",
       {{0ms, Call::Flowing, F, false},
        {1s, Call::Flowing, F, false},
        {4s, Call::Frozen, S, true},
        {15s, Call::Frozen, R, true},
        {16s, Call::Down, S, true},
        {18s, Call::Unseen, S, true},
        {24s, Call::NewFlowing, F, false},
        {24100ms, Call::Flowing, F, false},
        {25s, Call::Flowing, F, false},
        {40s, Call::Flowing, F, false}}},
      {"the peer joins again soon after a cut, 20 s after our own join: its new feed's first packets end the stall, "
       "and the looks before its counters next renew keep it ended",
       {{0ms, Call::Flowing, F, false},
        {4s, Call::Frozen, S, true},
        {15s, Call::Frozen, R, true},
        {16s, Call::Down, S, true},
        {18s, Call::NewFeed, S, true},
        {18500ms, Call::Unconnected, S, true},
        {24s, Call::Unconnected, S, true},
        {34s, Call::Unseen, S, true},
        {35s, Call::NewFlowing, F, false},
        {35100ms, Call::Frozen, F, false, false, 100ms},
        {35900ms, Call::Frozen, F, false},
        {36s, Call::Flowing, F, false},
        {38900ms, Call::Frozen, F, false, false, 2900ms}}},
      {"a peer that sends nothing in our new call keeps the stall, and its feed is judged from its appearance",
       {{0ms, Call::Flowing, F, false},
        {4s, Call::Frozen, S, true},
        {15s, Call::Frozen, R, true},
        {16s, Call::Down, S, true},
        {18s, Call::Unseen, S, true},
        {30s, Call::NewFeed, S, true},
        {34900ms, Call::Frozen, S, true, false, 4900ms},
        {36s, Call::Flowing, F, false}}},
      {"a cut during set-up is told: a feed that appeared and never connected",
       {{0ms, Call::Unseen, F, false},
        {2s, Call::Unconnected, F, false},
        {3s, Call::Unconnected, F, false},
        {4900ms, Call::Unconnected, F, false},
        {5s, Call::Unconnected, S, true, false, 3000ms},
        {12s, Call::Unconnected, S, true},
        {13500ms, Call::Flowing, F, false}}},
      {"a cut during set-up is told on the cut side too, whose own link is lost",
       {{0ms, Call::Unseen, F, false},
        {2s, Call::UnconnectedLinkLost, F, false},
        {7s, Call::UnconnectedLinkLost, S, true},
        {12s, Call::UnconnectedLinkLost, S, true},
        {13s, Call::Unconnected, S, true},
        {13500ms, Call::Flowing, F, false}}},
      {"a cut during set-up is told: the peer the class has never shows a feed in our call",
       {{0ms, Call::Unseen, F, false},
        {7900ms, Call::Unseen, F, false},
        {8s, Call::Unseen, S, true, false, 8000ms},
        {18900ms, Call::Unseen, S, true},
        {19s, Call::Unseen, R, true},
        {20s, Call::Down, S, true},
        {22s, Call::NewFlowing, F, false}}},
      {"a cut during flow is told after its limit, then joins come with a bounded backoff",
       {{0ms, Call::Flowing, F, false},
        {10s, Call::Flowing, F, false},
        {12900ms, Call::Frozen, F, false},
        {13s, Call::Frozen, S, true},
        {23900ms, Call::Frozen, S, true},
        {24s, Call::Frozen, R, true},
        {25s, Call::Down, S, true},
        {26s, Call::NewFeed, S, true},
        {26500ms, Call::Unconnected, S, true},
        {33900ms, Call::Unconnected, S, true},
        {34s, Call::Unconnected, R, true},
        {35s, Call::Down, S, true},
        {36s, Call::NewFeed, S, true},
        {43900ms, Call::Unconnected, S, true},
        {44s, Call::Unconnected, R, true},
        {46s, Call::NewFeed, S, true},
        {63900ms, Call::Unconnected, S, true},
        {64s, Call::Unconnected, R, true},
        {66s, Call::NewFeed, S, true},
        {103900ms, Call::Unconnected, S, true},
        {104s, Call::Unconnected, R, true},
        {106s, Call::NewFeed, S, true},
        {163900ms, Call::Unconnected, S, true},
        {164s, Call::Unconnected, R, true},
        {166s, Call::NewFeed, S, true},
        {223900ms, Call::Unconnected, S, true},
        {224s, Call::Unconnected, R, true},
        {226s, Call::NewFlowing, F, false}}},
      {"no join while a new feed is within its own first-arrival bound",
       {{0ms, Call::Flowing, F, false},
        {4s, Call::Frozen, S, true},
        {14s, Call::NewFeed, S, true},
        {16900ms, Call::Unconnected, S, true},
        {17s, Call::Unconnected, R, true}}},
      {"no join while a new connected feed is within its own first-arrival bound",
       {{0ms, Call::Flowing, F, false},
        {4s, Call::Frozen, S, true},
        {14s, Call::NewFeed, S, true},
        {18900ms, Call::Frozen, S, true},
        {19s, Call::Frozen, R, true}}},
      {"a feed replaced by another between two looks, neither with packets yet: the new one has its own clock",
       {{0ms, Call::NewFeed, F, false},
        {4s, Call::NewFeed, F, false},
        {5s, Call::Frozen, F, false, false, 1000ms},
        {8900ms, Call::Frozen, F, false},
        {9s, Call::Frozen, S, true, false, 5000ms}}},
      {"a counter that starts again between two looks is not a stall",
       {{0ms, Call::Flowing, F, false},
        {5s, Call::Flowing, F, false},
        {6s, Call::Restart, F, false},
        {7s, Call::Flowing, F, false},
        {8s, Call::Restart, F, false},
        {10900ms, Call::Frozen, F, false},
        {11s, Call::Frozen, S, true}}},
      {"a connected feed that never brings a packet is joined again for: its sender sends silence at least",
       {{0ms, Call::NewFeed, F, false},
        {4900ms, Call::Frozen, F, false},
        {5s, Call::Frozen, S, true},
        {15900ms, Call::Frozen, S, true},
        {16s, Call::Frozen, R, true},
        {17s, Call::Down, S, true},
        {18s, Call::NewFlowing, F, false}}},
      {"a stalled peer that turns its camera and microphone off ends the stall",
       {{0ms, Call::Flowing, F, false}, {4s, Call::Frozen, S, true}, {5s, Call::Mute, F, false}}},
      {"a stalled peer that leaves the class ends the stall",
       {{0ms, Call::Flowing, F, false}, {4s, Call::Frozen, S, true}, {5s, Call::NoPeer, F, false},
        {60s, Call::NoPeer, F, false}}},
      {"a new feed that says nothing yet keeps the stall a moment, then nothing is expected of it",
       {{0ms, Call::Flowing, F, false},
        {4s, Call::Frozen, S, true},
        {6s, Call::Unsaid, S, true},
        {10900ms, Call::Unsaid, S, true},
        {11s, Call::Unsaid, F, false},
        {60s, Call::Unsaid, F, false}}},
      {"a feed whose offer never came is stalled once its offer is due, and joined again for",
       {{0ms, Call::Offerless, F, false},
        {2900ms, Call::Offerless, F, false, false, 2900ms},
        {3s, Call::Offerless, S, true, false, 3000ms},
        {13900ms, Call::Offerless, S, true},
        {14s, Call::Offerless, R, true},
        {15s, Call::Down, S, true},
        {16s, Call::NewFlowing, F, false}}},
      {"a feed whose offer was lost while the server was silent stays stalled once the server answers",
       {{0ms, Call::Offerless, F, false},
        {1s, Call::ServerSilent, S, true, true},
        {9s, Call::ServerSilent, S, true, true},
        {10s, Call::Offerless, S, true},
        {11s, Call::Offerless, S, true},
        {12s, Call::NewFlowing, F, false}}},
      {"the class over ends the stall and asks no join",
       {{0ms, Call::Flowing, F, false}, {4s, Call::Frozen, S, true}, {5s, Call::Ended, F, false},
        {60s, Call::Ended, F, false}}},
      {"no join while the class's own link is lost, one soon after it is back",
       {{0ms, Call::Flowing, F, false},
        {1s, Call::Flowing, F, false},
        {5s, Call::Frozen, S, true},
        {14s, Call::FrozenLinkLost, S, true},
        {30s, Call::NoPeerLinkLost, S, true},
        {40s, Call::FrozenLinkLost, S, true},
        {41s, Call::Frozen, S, true},
        {43900ms, Call::Frozen, S, true},
        {44s, Call::Frozen, R, true}}},
      {"a call that fell idle while the whole link was cut is joined again once it is back",
       {{0ms, Call::Flowing, F, false},
        {1s, Call::Flowing, F, false},
        {5s, Call::Frozen, S, true},
        {12s, Call::IdleLinkLost, S, true},
        {30s, Call::Idle, S, true},
        {33s, Call::Idle, R, true}}},
      {"the media server frozen: told as the server's at once, joined again only once it stayed silent long",
       {{0ms, Call::Flowing, F, false, false},
        {1s, Call::Flowing, F, false, false},
        {2s, Call::ServerSilent, S, true, true},
        {31900ms, Call::ServerSilent, S, true, true},
        {32s, Call::ServerSilent, R, true, true},
        {33s, Call::Down, S, true, true},
        {39s, Call::Idle, R, true, true},
        {40s, Call::Down, S, true, true},
        {45s, Call::NewFlowing, F, false, false},
        {46s, Call::Flowing, F, false, false}}},
      {"the media server thawed within the wait: the same call's media back, no join",
       {{0ms, Call::Flowing, F, false, false},
        {2s, Call::ServerSilent, S, true, true},
        {21s, Call::ServerSilent, S, true, true},
        {22s, Call::Flowing, F, false, false}}},
      {"the media server killed: the lost call is joined again at once, then every half second while refused",
       {{0ms, Call::Flowing, F, false, false},
        {3s, Call::Flowing, F, false, false},
        {4s, Call::ServerLost, R, true, true},
        {4200ms, Call::Down, S, true, true},
        {4300ms, Call::Idle, S, true, true},
        {4450ms, Call::Idle, S, true, true},
        {4500ms, Call::Idle, R, true, true},
        {4800ms, Call::Down, S, true, true},
        {5100ms, Call::Idle, R, true, true},
        {5400ms, Call::Down, S, true, true},
        {5500ms, Call::Idle, S, true, true},
        {5600ms, Call::Idle, R, true, true},
        {9s, Call::Down, S, true, true},
        {12s, Call::Unseen, S, true, false},
        {14s, Call::NewFeed, S, true, false},
        {15s, Call::Flowing, F, false, false}}},
      {"a silent server whose call then fails: the idle call is joined again at once",
       {{0ms, Call::Flowing, F, false, false},
        {2s, Call::ServerSilent, S, true, true},
        {5s, Call::Idle, R, true, true},
        {5200ms, Call::Down, S, true, true},
        {5300ms, Call::Idle, S, true, true},
        {5500ms, Call::Idle, R, true, true},
        {8s, Call::Down, S, true, true},
        {12s, Call::NewFlowing, F, false, false}}},
      {"the media server frozen with nothing to expect of the peer: back when a call of ours hears it",
       {{0ms, Call::Mute, F, false, false},
        {30s, Call::Mute, F, false, false},
        {31s, Call::ServerSilent, S, true, true},
        {60900ms, Call::ServerSilent, S, true, true},
        {61s, Call::ServerSilent, R, true, true},
        {62s, Call::Down, S, true, true},
        {64s, Call::Mute, F, false, false}}},
      {"the media server thawed, the peer's packets not yet counted: no join before they had their time to come",
       {{0ms, Call::Flowing, F, false, false},
        {1s, Call::Flowing, F, false, false},
        {2s, Call::ServerSilent, S, true, true},
        {21s, Call::ServerSilent, S, true, true},
        {22s, Call::Frozen, S, true, false},
        {24900ms, Call::Frozen, S, true, false},
        {25s, Call::Frozen, R, true, false},
        {26s, Call::Down, S, true, false}}},
      {"the media server answering again in the same call, the peer's media still to come",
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
  (void)watch.observe(feed.next(Call::Flowing), kOrigin);
  ASSERT_EQ(watch.observe(feed.next(Call::Frozen), kOrigin + 5s), S);
  watch.reset();
  EXPECT_FALSE(watch.stalled());
  EXPECT_EQ(watch.observe(feed.next(Call::Idle), kOrigin + 40s), F) << "a forgotten stall asks no join";
}

// Random timelines on virtual time, judged by what the watch promises: never
// stalled while packets arrive or while nothing is to be expected; told
// within 4 s of every stream stopping (a look comes at least every second);
// cleared by the first look after packets arrive again; joins never closer
// than `kRejoinEvery` (`kRejoinIdleEvery` for a call that fell idle), never
// when nothing is expected.
TEST(MediaWatch, RandomTimelinesKeepTheWatchsPromises) {
  using workspace::room::kFeedWithin;
  using workspace::room::kRejoinEvery;
  using workspace::room::kStallAfter;
  using workspace::room::kStartWithin;
  enum class Mode : std::uint8_t { Both, Sound, Pictures, QuietMic, Stopped, Mute, Unseen, NoPeer, Down, ServerSilent };
  for (std::uint32_t seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const auto pick = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    MediaWatch watch;
    MonotonicTime now = kOrigin;
    const MonotonicTime end = kOrigin + 900s;
    std::uint64_t feed = 1, sound = 0, pictures = 0;
    bool feed_up = true;
    bool showed_before = false;
    // What the timeline knows of the current feed and the peer's absence:
    // when each began, or never. Plain times rather than optionals: GCC 12
    // at -O3 takes each guarded read of an optional's time here for a read
    // of an empty one (-Wmaybe-uninitialized, a false alarm).
    constexpr MonotonicTime kNever = MonotonicTime::max();
    MonotonicTime expected_since = kNever, arrived_at = kNever, unseen_since = kNever, rejoined_at = kNever;
    std::uint64_t last_sound = 0, last_pictures = 0, judged_feed = 0;
    bool failed = false;
    while (now < end && !failed) {
      const auto mode = static_cast<Mode>(pick(0, 9));
      const auto lasts = std::chrono::milliseconds(pick(300, 25000));
      const MonotonicTime until = now + lasts;
      if (pick(0, 4) == 0) {
        // The counters start again (the feed subscribed afresh).
        sound = 0;
        pictures = 0;
      }
      if (pick(0, 4) == 0) feed_up = !feed_up;
      while (now < until && !failed) {
        now += std::chrono::milliseconds(pick(100, 1000));
        MediaFlow flow;
        flow.link_up = true;
        flow.in_room = mode != Mode::Down;
        flow.server_silent = mode == Mode::ServerSilent;
        flow.peer_in_class = mode != Mode::NoPeer;
        flow.peer_present = flow.in_room && flow.peer_in_class && mode != Mode::Unseen;
        const bool shows_feed = flow.in_room && mode != Mode::Unseen;
        if (!shows_feed) {
          if (showed_before) feed += 1;
          sound = 0;
          pictures = 0;
        }
        showed_before = shows_feed;
        const auto step = [&](std::uint64_t& count, int most) { count += static_cast<std::uint64_t>(pick(1, most)); };
        if (mode == Mode::Both || mode == Mode::Pictures) step(pictures, 15);
        if (mode == Mode::Both || mode == Mode::Sound) step(sound, 50);
        if (mode == Mode::QuietMic) step(sound, 3);
        flow.feed = feed;
        flow.feed_up = feed_up;
        flow.said = true;
        flow.pictures_sent = mode != Mode::Mute && mode != Mode::QuietMic;
        flow.sound_sent = mode != Mode::Mute;
        flow.sound_packets = sound;
        flow.picture_packets = pictures;
        const bool was_stalled = watch.stalled();
        const MediaVerdict verdict = watch.observe(flow, now);

        // The truth of the look, from the timeline alone: the feed's own
        // clock, kept while it is not judged (the server silent, the class
        // without the peer), and started afresh with each feed.
        const bool judged = flow.in_room && !flow.server_silent && flow.peer_present;
        if (!shows_feed || feed != judged_feed) {
          judged_feed = shows_feed ? feed : 0;
          last_sound = 0;
          last_pictures = 0;
          expected_since = kNever;
          arrived_at = kNever;
        }
        const bool fresh = judged && (sound < last_sound || pictures < last_pictures);
        if (fresh) {
          last_sound = 0;
          last_pictures = 0;
          expected_since = kNever;
          arrived_at = kNever;
        }
        const bool grew = judged && (sound > last_sound || pictures > last_pictures);
        if (judged) {
          last_sound = sound;
          last_pictures = pictures;
        }
        const bool expected = judged && (flow.pictures_sent || flow.sound_sent);
        if (judged && !expected) {
          expected_since = kNever;
          arrived_at = kNever;
        }
        if (expected && expected_since == kNever) expected_since = now;
        if (expected && grew) arrived_at = now;
        const bool unseen = flow.in_room && !flow.server_silent && flow.peer_in_class && !flow.peer_present;
        if (!unseen) unseen_since = kNever;
        if (unseen && unseen_since == kNever) unseen_since = now;
        const bool nothing_to_expect = flow.in_room && !flow.server_silent && (!flow.peer_in_class || (flow.peer_present && !expected));

        const std::string at = std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now - kOrigin).count()) + " ms";
        if (expected && grew && watch.stalled()) {
          ADD_FAILURE() << at << ": stalled while packets arrive";
          failed = true;
        }
        if (nothing_to_expect && watch.stalled()) {
          ADD_FAILURE() << at << ": stalled with nothing to expect";
          failed = true;
        }
        if (flow.server_silent && !watch.server_stalled()) {
          ADD_FAILURE() << at << ": a silent media server not told";
          failed = true;
        }
        const bool stopped_long = expected && arrived_at != kNever && now - arrived_at >= kStallAfter + 1s;
        const bool never_started = expected && arrived_at == kNever && now - expected_since >= kStartWithin + 1s;
        const bool unseen_long = unseen && now - unseen_since >= kFeedWithin + 1s;
        if ((stopped_long || never_started || unseen_long) && !watch.stalled()) {
          ADD_FAILURE() << at << ": silent media not told";
          failed = true;
        }
        if (verdict == MediaVerdict::Rejoin) {
          if (!was_stalled && !watch.stalled()) ADD_FAILURE() << at << ": a join without a stall";
          const auto least = flow.idle ? std::chrono::milliseconds(workspace::room::kRejoinIdleEvery)
                                       : std::chrono::milliseconds(kRejoinEvery);
          if (rejoined_at != kNever && now - rejoined_at < least) ADD_FAILURE() << at << ": joins too close";
          if (nothing_to_expect) ADD_FAILURE() << at << ": a join with nothing to expect";
          rejoined_at = now;
          // The join takes the call down and brings another feed.
          feed += 1;
          sound = 0;
          pictures = 0;
        }
        if (!watch.stalled()) rejoined_at = kNever;
      }
    }
  }
}

// Arrivals dated by their newest packet as the status says it, one feed
// flowing in both directions: when the stall is then told and how long the
// watch says the media was silent, where the date is clamped, and when the
// watch asks for a look of its own.
TEST(MediaWatch, ArrivalsAreDatedByTheirNewestPacket) {
  struct Look {
    std::chrono::milliseconds at;
    std::uint64_t packets;                                  // both counters
    std::optional<std::chrono::milliseconds> last_packet;  // as the status dates it
    bool stalled;
    std::optional<std::chrono::milliseconds> silent{};
    std::optional<std::chrono::milliseconds> next_look{};
    std::uint64_t feed = 1;
  };
  struct Case {
    std::string name;
    std::vector<Look> looks;
  };
  const std::vector<Case> cases = {
      {"a last packet 0.45 s before a look is dated then",
       {{0ms, 50, 0ms, false},
        {500ms, 75, 480ms, false},
        {1000ms, 100, 550ms, false, 450ms, 3550ms},
        {3500ms, 100, 550ms, false, 2950ms, 3550ms},
        {3550ms, 100, 550ms, true, 3000ms, std::nullopt}}},
      {"the status a counter period old: dated by the packet, not by the look that first saw it",
       {{0ms, 50, 0ms, false},
        {500ms, 50, 0ms, false, 500ms, 3000ms},
        {1000ms, 50, 0ms, false, 1000ms, 3000ms},
        {1500ms, 90, 200ms, false, 1300ms, 3200ms},
        {3000ms, 90, 200ms, false, 2800ms, 3200ms},
        {3200ms, 90, 200ms, true, 3000ms}}},
      {"without a look of its own, the first state tick after the bound tells it",
       {{0ms, 50, 0ms, false},
        {1000ms, 90, 200ms, false},
        {3000ms, 90, 200ms, false, 2800ms},
        {3500ms, 90, 200ms, true, 3300ms}}},
      {"a status that does not date its packets dates the arrival at the look",
       {{0ms, 50, std::nullopt, false},
        {1000ms, 90, std::nullopt, false, 0ms, 4000ms},
        {3900ms, 90, std::nullopt, false, 2900ms},
        {4000ms, 90, std::nullopt, true, 3000ms}}},
      {"a date after the look (another clock) is the look",
       {{0ms, 50, 0ms, false},
        {1000ms, 90, 60000ms, false, 0ms, 4000ms},
        {3999ms, 90, 60000ms, false},
        {4000ms, 90, 60000ms, true}}},
      {"a date before the feed's last arrival is that arrival",
       {{0ms, 50, 0ms, false},
        {1000ms, 90, 900ms, false},
        {2000ms, 120, 100ms, false, 1100ms, 3900ms},
        {3899ms, 120, 100ms, false},
        {3900ms, 120, 100ms, true}}},
      {"a new feed's first packets dated before its first look count from that look",
       {{0ms, 50, 0ms, false},
        {1000ms, 0, std::nullopt, false, 0ms, std::nullopt, 2},
        {2000ms, 40, 200ms, false, 1000ms, 4000ms, 2},
        {3999ms, 40, 200ms, false, std::nullopt, std::nullopt, 2},
        {4000ms, 40, 200ms, true, 3000ms, std::nullopt, 2}}},
      {"an arrival dated long before the look ends a stall all the same",
       {{0ms, 50, 0ms, false},
        {3000ms, 50, 0ms, true, 3000ms},
        {5000ms, 60, 3100ms, false, 1900ms, 6100ms},
        {6000ms, 60, 3100ms, false, 2900ms, 6100ms}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MediaWatch watch;
    for (const auto& look : c.looks) {
      SCOPED_TRACE(std::to_string(look.at.count()) + " ms");
      MediaFlow flow;
      flow.in_room = true;
      flow.link_up = true;
      flow.peer_in_class = true;
      flow.peer_present = true;
      flow.feed = look.feed;
      flow.feed_up = true;
      flow.said = true;
      flow.pictures_sent = true;
      flow.sound_sent = true;
      flow.sound_packets = look.packets;
      flow.picture_packets = look.packets;
      if (look.last_packet) flow.last_packet_at = kOrigin + *look.last_packet;
      (void)watch.observe(flow, kOrigin + look.at);
      EXPECT_EQ(watch.stalled(), look.stalled);
      if (look.silent) {
        EXPECT_EQ(watch.silent_for(), *look.silent);
      }
      if (look.next_look) {
        EXPECT_EQ(watch.next_look(), std::optional(kOrigin + *look.next_look));
      }
      if (look.stalled) {
        EXPECT_EQ(watch.next_look(), std::nullopt) << "a stall already told asks for no look";
      }
    }
  }
}

// The wire as the room view sees it: a sender's packets every 20 ms (a
// quiet microphone's silence too) until a cut, counted into a status that
// is renewed every second, read by a state tick every 500 ms and by the
// watch's own looks. Whatever the phases, the stall is told by the first
// look at 3 s of real silence, never before, and never without a cut.
TEST(MediaWatch, AStallIsToldAtThreeSecondsOfRealSilence) {
  using workspace::room::kStallAfter;
  constexpr auto kPacketEvery = 20ms;
  constexpr auto kRenewEvery = 1000ms;
  constexpr auto kTick = 500ms;
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const auto pick = [&random](int low, int high) {
      return std::chrono::milliseconds(std::uniform_int_distribution<int>(low, high)(random));
    };
    const bool cut = seed % 4 != 0;
    // The sender's first packet, the status's first renewal and the first
    // tick: each at its own phase.
    const MonotonicTime first_packet = kOrigin + pick(0, 19);
    const MonotonicTime cut_at = cut ? kOrigin + pick(5000, 60000) : MonotonicTime::max();
    MonotonicTime renewal = kOrigin + pick(0, 999);
    MonotonicTime tick = kOrigin + pick(0, 499);
    const MonotonicTime end = kOrigin + 70s;
    // The newest packet by `at`, and how many came: none before the first.
    const auto wire = [&](MonotonicTime at) -> std::pair<std::uint64_t, std::optional<MonotonicTime>> {
      const MonotonicTime last = std::min(at, cut_at - 1ms);
      if (last < first_packet) return {0, std::nullopt};
      const auto count = static_cast<std::uint64_t>((last - first_packet) / kPacketEvery) + 1;
      return {count, first_packet + static_cast<std::int64_t>(count - 1) * kPacketEvery};
    };
    MediaFlow flow;
    flow.in_room = true;
    flow.link_up = true;
    flow.peer_in_class = true;
    flow.peer_present = true;
    flow.feed = 1;
    flow.feed_up = true;
    flow.said = true;
    flow.sound_sent = true;  // a microphone alone, the camera off
    MediaWatch watch;
    std::optional<MonotonicTime> told;
    std::optional<MonotonicTime> own_look;
    while (!told) {
      // The next thing to happen: the status renewed, a tick, or the
      // watch's own look.
      MonotonicTime now = std::min(renewal, tick);
      if (own_look && *own_look <= now) now = *own_look;
      if (now > end) break;
      if (now == renewal) {
        const auto [count, last] = wire(now);
        flow.sound_packets = count;
        flow.last_packet_at = last;
        renewal += kRenewEvery;
        continue;
      }
      if (now == tick) tick += kTick;
      if (own_look && *own_look == now) own_look.reset();
      (void)watch.observe(flow, now);
      if (watch.stalled()) {
        told = now;
        break;
      }
      if (const auto due = watch.next_look(); due && *due - now < kTick) own_look = *due;
    }
    if (!cut) {
      EXPECT_FALSE(told) << "a sending feed stalled at "
                         << std::chrono::duration_cast<std::chrono::milliseconds>(*told - kOrigin).count() << " ms";
      continue;
    }
    ASSERT_TRUE(told) << "a cut never told";
    const MonotonicTime last = *wire(cut_at).second;
    EXPECT_EQ(*told - last, std::chrono::nanoseconds(kStallAfter))
        << "told " << std::chrono::duration_cast<std::chrono::milliseconds>(*told - last).count()
        << " ms after the last packet";
  }
}

// Our call in the room, listing the peer's feed 7 that says it sends sound
// and pictures.
scene::media::MediaStatus peer_listed() {
  scene::media::MediaStatus status;
  status.phase = 2;
  status.remote_present = true;
  status.remote_feed = 7;
  status.remote_audio = true;
  status.remote_video = true;
  return status;
}

// The room view's look at the call: the status's packet counters, not its
// decoded sound or pictures, are what the watch judges.
TEST(MediaWatch, TheStatusFeedsTheWatchWithTheFeedsPackets) {
  using workspace::room::CallSide;
  using workspace::room::media_flow;
  scene::media::MediaStatus status = peer_listed();
  status.remote_feed_up = true;
  status.remote_pictures = true;
  const CallSide side{.mine = true, .link_up = true, .peer_in_class = true};
  MediaWatch watch;
  MonotonicTime now = kOrigin;
  const auto look = [&](auto change) {
    change(status);
    now += 1s;
    return watch.observe(media_flow(status, side), now);
  };
  // A quiet microphone: packets, no decoded sound, no pictures.
  for (int second = 0; second < 30; ++second) {
    ASSERT_EQ(look([](auto& s) { s.remote_sound_packets += 2; }), F) << second;
  }
  for (int second = 0; second < 4; ++second) (void)look([](auto&) {});
  ASSERT_TRUE(watch.stalled());
  EXPECT_EQ(look([](auto& s) { s.remote_sound_packets += 1; }), F) << "the sound's packets alone end the stall";
  for (int second = 0; second < 4; ++second) (void)look([](auto&) {});
  ASSERT_TRUE(watch.stalled());
  EXPECT_EQ(look([](auto& s) { s.remote_picture_packets += 1; }), F) << "the pictures' packets alone end the stall";
  for (int second = 0; second < 4; ++second) (void)look([](auto&) {});
  EXPECT_EQ(look([](auto& s) { s.decoded_sound += 50; s.remote_picture += 15; }), S)
      << "decoded media without packets is no arrival";
  EXPECT_EQ(look([](auto& s) {
              s.remote_feed = 8;
              s.remote_sound_packets = 4;
            }),
            F)
      << "a new feed whose first look holds packets arrived";
  EXPECT_EQ(look([](auto& s) {
              s.remote_audio = false;
              s.remote_video = false;
              s.remote_pictures = false;
            }),
            F);
  for (int second = 0; second < 60; ++second) ASSERT_EQ(look([](auto&) {}), F) << "a muted peer is not waited for";
}

// A program just started whose link is cut as its call joins: the class
// has not been heard, so it shows nobody else, while the call lists the
// peer's feed, offered and answered but never connected. The cut is told
// from the call's listing; once the class was heard, a peer it does not
// show is not waited for.
TEST(MediaWatch, BeforeTheClassIsHeardTheCallsListingOfThePeerCounts) {
  using workspace::room::CallSide;
  using workspace::room::media_flow;
  const scene::media::MediaStatus status = peer_listed();
  struct Case {
    const char* name;
    bool unheard;
    bool stalls;
  };
  for (const Case& c : {Case{"the class not heard yet", true, true}, Case{"the class heard", false, false}}) {
    const CallSide side{.mine = true, .link_up = true, .peer_in_class = false, .class_unheard = c.unheard};
    MediaWatch watch;
    bool stalled = false;
    for (int second = 1; second <= 10 && !stalled; ++second) {
      (void)watch.observe(media_flow(status, side), kOrigin + std::chrono::seconds(second));
      stalled = watch.stalled();
    }
    EXPECT_EQ(stalled, c.stalls) << c.name;
  }
}

// A cut just after the media server listed the peer's feed, before the
// subscription's handle was attached: the call has not entered the peer, so
// the status says the feed but not the peer. The feed's own bound tells the
// cut, not the wait for a peer whose join never came.
TEST(MediaWatch, AFeedListedButNotAttachedIsThePeerInTheCall) {
  using workspace::room::CallSide;
  using workspace::room::kFeedWithin;
  using workspace::room::kSayWithin;
  using workspace::room::media_flow;
  scene::media::MediaStatus entered;
  entered.phase = 2;
  entered.remote_present = true;
  entered.remote_feed = 7;
  scene::media::MediaStatus listed = entered;
  listed.remote_present = false;
  scene::media::MediaStatus nothing = listed;
  nothing.remote_feed = 0;
  struct Case {
    const char* name;
    scene::media::MediaStatus status;
    std::chrono::seconds told_by;
  };
  for (const Case& c : {Case{"entered", entered, kSayWithin}, Case{"listed only", listed, kSayWithin},
                        Case{"nothing listed", nothing, kFeedWithin}}) {
    const CallSide side{.mine = true, .link_up = true, .peer_in_class = true};
    MediaWatch watch;
    std::chrono::milliseconds told{0};
    for (std::chrono::milliseconds at{0}; at <= 12s && !watch.stalled(); at += 100ms) {
      (void)watch.observe(media_flow(c.status, side), kOrigin + at);
      told = at;
    }
    EXPECT_TRUE(watch.stalled()) << c.name;
    EXPECT_EQ(told, c.told_by) << c.name;
  }
}

}  // namespace
