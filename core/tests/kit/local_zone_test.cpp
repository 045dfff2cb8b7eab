/*
 * Checks how LocalZone turns instants into local time and back, above all around the hours that a
 * clock change skips or repeats. The same cases run against a zone from the database and one built
 * from a hand-written offset function, so the search for instants must depend on offsets alone.
 * The system zone tests change TZ for the whole process and restore it after each case.
 */
#include "kit/local_zone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono;
using quro_core::kit::LocalZone;

// A wall clock reading without a zone; utc below builds a real instant from the same parts. The
// two are different types, so mixing them up does not compile.
local_seconds wall(year_month_day date, hours h, minutes m) { return local_days(date) + h + m; }

sys_seconds utc(year_month_day date, hours h, minutes m) { return sys_days(date) + h + m; }

LocalZone new_york() {
  auto zone = LocalZone::named("America/New_York");
  EXPECT_TRUE(zone.has_value()) << zone.error();
  return *zone;
}

// New York's offset rules of 2026 written by hand: the instants must come out
// the same for a zone that only knows its offsets as for the database's.
LocalZone hand_made_new_york() {
  // Clocks change at 2:00 local time: in March under the offset -5h, which is 07:00 UTC, and in
  // November under -4h, which is 06:00 UTC.
  const sys_seconds spring = utc(2026y / March / 8, 7h, 0min);
  const sys_seconds autumn = utc(2026y / November / 1, 6h, 0min);
  // The two limits are captured by copy because the zone outlives this function.
  return LocalZone([=](sys_seconds moment) -> seconds {
    // The new offset applies from the very second of the change, so the March limit is inside the
    // range and the November one is outside.
    return (moment >= spring && moment < autumn) ? -4h : -5h;
  });
}

TEST(LocalZone, InstantsOfALocalTimeAcrossClockChanges) {
  struct Case {
    const char* what;
    local_seconds wall;
    // Empty for a skipped time, two entries in ascending order for a repeated one.
    std::vector<sys_seconds> expected;
  };
  // Skipped 2:30 has no instant: with -5h it would be 07:30 UTC, when -4h already applies, and
  // with -4h it would be 06:30 UTC, when -5h still does. Repeated 1:30 fits both ways, as 05:30
  // and 06:30 UTC.
  const std::vector<Case> cases = {
      {"an ordinary winter time", wall(2026y / January / 15, 9h, 0min), {utc(2026y / January / 15, 14h, 0min)}},
      {"an ordinary summer time", wall(2026y / July / 1, 9h, 0min), {utc(2026y / July / 1, 13h, 0min)}},
      {"the skipped half hour in March", wall(2026y / March / 8, 2h, 30min), {}},
      {"the first minute after the gap", wall(2026y / March / 8, 3h, 0min), {utc(2026y / March / 8, 7h, 0min)}},
      {"the repeated half hour in November",
       wall(2026y / November / 1, 1h, 30min),
       {utc(2026y / November / 1, 5h, 30min), utc(2026y / November / 1, 6h, 30min)}},
      {"the minute the repeat ends", wall(2026y / November / 1, 2h, 0min), {utc(2026y / November / 1, 7h, 0min)}},
  };
  for (const auto& zone : {new_york(), hand_made_new_york()}) {
    for (const auto& c : cases) {
      EXPECT_EQ(zone.instants(c.wall), c.expected) << c.what << " in " << zone.name().value_or("a hand-made zone");
    }
  }
}

TEST(LocalZone, NamedZonesCarryTheirNameAndOffsets) {
  const auto shanghai = LocalZone::named("Asia/Shanghai");
  ASSERT_TRUE(shanghai.has_value()) << shanghai.error();
  EXPECT_EQ(shanghai->name(), std::optional<std::string>("Asia/Shanghai"));
  EXPECT_EQ(shanghai->offset_at(utc(2026y / July / 1, 0h, 0min)), 8h);
  // 16:00 UTC plus 8 hours is exactly midnight, so the local date is already the next day.
  EXPECT_EQ(shanghai->local_date(utc(2026y / March / 4, 16h, 0min)), 2026y / March / 5);

  const auto york = new_york();
  EXPECT_EQ(york.offset_at(utc(2026y / November / 1, 5h, 59min)), -4h);
  EXPECT_EQ(york.offset_at(utc(2026y / November / 1, 6h, 0min)), -5h);

  EXPECT_EQ(LocalZone::fixed(8h).name(), std::nullopt);
  EXPECT_EQ(LocalZone([](sys_seconds) { return 0s; }).name(), std::nullopt);
}

TEST(LocalZone, UnknownNamesAreRefused) {
  // A name has to match exactly: another letter case or a trailing space is enough for a refusal,
  // and so is a path.
  for (const char* name : {"Mars/Olympus_Mons", "", "asia/shanghai", "../etc/passwd", "Asia/Shanghai "}) {
    EXPECT_FALSE(LocalZone::named(name).has_value()) << '"' << name << '"';
  }
}

// `TZ` is this process's own; every case puts back what was there.
class SystemZone : public testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string because the pointer from getenv may no longer hold after setenv.
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
  }
  void TearDown() override {
    // An empty optional means TZ was not set at all, which differs from set but empty, so it is
    // removed again.
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
  }
  static void set_tz(const char* value) { ::setenv("TZ", value, 1); }

 private:
  std::optional<std::string> saved_;
};

TEST_F(SystemZone, FollowsTzOnEveryCall) {
  set_tz("Asia/Shanghai");
  EXPECT_EQ(LocalZone::system().name(), std::optional<std::string>("Asia/Shanghai"));
  EXPECT_EQ(LocalZone::system().offset_at(utc(2026y / July / 1, 0h, 0min)), 8h);

  // A leading colon is allowed in TZ and does not become part of the name.
  set_tz(":America/New_York");
  const auto york = LocalZone::system();
  EXPECT_EQ(york.name(), std::optional<std::string>("America/New_York"));
  EXPECT_EQ(york.offset_at(utc(2026y / July / 1, 0h, 0min)), -4h);
  EXPECT_TRUE(york.instants(wall(2026y / March / 8, 2h, 30min)).empty());
}

TEST_F(SystemZone, ATzThatNamesNoZoneFallsBackToTheMachinesZone) {
  ::unsetenv("TZ");
  // Read while TZ is unset, before the loop sets it, to get the machine's own zone for comparison.
  const auto machine = LocalZone::system();
  // CST-8 is a valid POSIX rule but not a zone name, so it falls back like the others.
  for (const char* value : {"Nowhere/Bogus", "CST-8", ":", "", "/nonexistent/zone"}) {
    set_tz(value);
    const auto zone = LocalZone::system();
    EXPECT_EQ(zone.name(), machine.name()) << '"' << value << '"';
    const auto moment = utc(2026y / July / 1, 0h, 0min);
    EXPECT_EQ(zone.offset_at(moment), machine.offset_at(moment)) << '"' << value << '"';
  }
}

}  // namespace
