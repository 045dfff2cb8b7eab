/*
 * Pins down how scene records pass between JSON and their typed form: what the readers accept,
 * what they refuse and the exact text the writers give. One well-formed window is the base, and
 * the tests alter copies of it, so that a refusal comes from the altered field. A reader returns
 * either the record or an error, and placements, playbacks and snapshots may also arrive as arrays
 * with their fields in order. The last two tests cover a playback position that advances with time
 * and revisions parsed from decimal text.
 */
#include "scene/replica/records.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace quro_core::control::scene_replica {
namespace {

using nlohmann::ordered_json;

// Builds a fresh value per call, so a test can change it freely. It holds a key the reader does
// not know and leaves out "minimized", and neither may be an error.
ordered_json window_json() {
  return ordered_json::parse(R"({
    "id": "a0000000-0000-4000-8000-000000000001",
    "assetVersionId": "b0000000-0000-4000-8000-000000000001",
    "manifestId": "c0000000-0000-4000-8000-000000000001",
    "sourcePreparationSnapshotId": "d0000000-0000-4000-8000-000000000001",
    "sourceItemId": "e0000000-0000-4000-8000-000000000001",
    "placement": {"x": 10, "y": 20.5, "width": 300, "height": 200, "zIndex": 3},
    "sceneRevision": "7",
    "pageId": null,
    "playback": {"playing": true, "positionMs": 1500, "anchorAt": "2026-12-13T21:00:00Z", "durationMs": 90000},
    "label": "课件",
    "unknown": {"x": 1}
  })");
}

TEST(SceneRecords, ReadsAWindow) {
  const auto material = read_material(window_json());
  ASSERT_TRUE(material) << material.error();
  EXPECT_EQ(material->id.to_string(), "a0000000-0000-4000-8000-000000000001");
  ASSERT_TRUE(std::holds_alternative<File>(material->source));
  EXPECT_EQ(material->placement, (Placement{10, 20.5f, 300, 200, 3}));
  EXPECT_FALSE(material->page_id);
  ASSERT_TRUE(material->playback);
  EXPECT_EQ(material->playback->duration_ms, 90000u);
  EXPECT_EQ(material->label, "课件");
  EXPECT_FALSE(material->minimized);
}

TEST(SceneRecords, SourceVariants) {
  // With a full file source and a participant both present, the file source wins.
  auto both = window_json();
  both["participantId"] = "f0000000-0000-4000-8000-000000000001";
  EXPECT_TRUE(std::holds_alternative<File>(read_material(both)->source));

  auto live = window_json();
  for (const char* key : {"assetVersionId", "manifestId", "sourcePreparationSnapshotId", "sourceItemId"}) live.erase(key);
  live["participantId"] = "F0000000-0000-4000-8000-000000000001";  // any UUID text form
  const auto read_live = read_material(live);
  ASSERT_TRUE(read_live);
  EXPECT_EQ(std::get<Live>(read_live->source).participant_id.to_string(), "f0000000-0000-4000-8000-000000000001");

  // Three of the four file ids and no participant fit neither variant, so the whole window is
  // refused rather than read with a gap.
  auto half = window_json();
  half.erase("sourceItemId");
  const auto refused = read_material(half);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "data did not match any variant of untagged enum Source");
}

TEST(SceneRecords, WindowFaults) {
  using Change = void (*)(ordered_json&);
  // The cases separate null from missing: a label may be either, while durationMs may be null but
  // must be present. zIndex must be a JSON integer within 32 signed bits, so -2147483648 reads,
  // 2147483648 is one too many, and 1.0 is refused though it equals 1.
  const struct {
    const char* name;
    Change change;
    bool reads;
  } cases[] = {
      {"label null", [](ordered_json& w) { w["label"] = nullptr; }, true},
      {"label missing", [](ordered_json& w) { w.erase("label"); }, true},
      {"minimized a number", [](ordered_json& w) { w["minimized"] = 5; }, false},
      {"minimized text", [](ordered_json& w) { w["minimized"] = "12"; }, true},
      {"no id", [](ordered_json& w) { w.erase("id"); }, false},
      {"no placement", [](ordered_json& w) { w.erase("placement"); }, false},
      {"no sceneRevision", [](ordered_json& w) { w.erase("sceneRevision"); }, false},
      {"sceneRevision a number", [](ordered_json& w) { w["sceneRevision"] = 7; }, false},
      {"bad page id", [](ordered_json& w) { w["pageId"] = "page-1"; }, false},
      {"duration null", [](ordered_json& w) { w["playback"]["durationMs"] = nullptr; }, true},
      {"duration missing", [](ordered_json& w) { w["playback"].erase("durationMs"); }, false},
      {"position negative", [](ordered_json& w) { w["playback"]["positionMs"] = -1; }, false},
      {"position fractional", [](ordered_json& w) { w["playback"]["positionMs"] = 1.5; }, false},
      {"zIndex 2147483648", [](ordered_json& w) { w["placement"]["zIndex"] = 2147483648LL; }, false},
      {"zIndex -2147483648", [](ordered_json& w) { w["placement"]["zIndex"] = -2147483648LL; }, true},
      {"zIndex 1.0", [](ordered_json& w) { w["placement"]["zIndex"] = 1.0; }, false},
      {"placement as array", [](ordered_json& w) { w["placement"] = ordered_json::parse("[10, 20, 300, 200, 3]"); }, true},
      {"short placement array", [](ordered_json& w) { w["placement"] = ordered_json::parse("[10, 20, 300, 200]"); }, false},
      {"long placement array", [](ordered_json& w) { w["placement"] = ordered_json::parse("[10, 20, 300, 200, 3, 4]"); }, false},
      {"playback as array", [](ordered_json& w) { w["playback"] = ordered_json::parse(R"([false, 5, "t", null])"); }, true},
  };
  for (const auto& c : cases) {
    auto window = window_json();
    c.change(window);
    EXPECT_EQ(read_material(window).has_value(), c.reads) << c.name;
  }
  EXPECT_EQ(read_placement(ordered_json::parse("[10, 20, 300, 200, 3]")),
            read_placement(ordered_json::parse(R"({"x":10,"y":20,"width":300,"height":200,"zIndex":3})")));
}

TEST(SceneRecords, SnapshotsLeaveOutAnUnreadableWindow) {
  // The second material has only an id, which is no UUID. The snapshot drops it and keeps the
  // first, whereas read_materials refuses the same list.
  ordered_json snapshot = {{"revision", "9"}, {"materials", {window_json(), {{"id", "broken"}}}}, {"liveVideos", ordered_json::array()}};
  const auto read = read_snapshot(snapshot);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->materials.size(), 1u);
  EXPECT_FALSE(read_materials(snapshot["materials"]));  // a list on its own fails whole
  // As an array, a snapshot is revision, materials, live videos. Both forms need all three, so two
  // elements or an object without liveVideos is refused.
  EXPECT_TRUE(read_snapshot(ordered_json::parse(R"(["3", [], []])")));
  EXPECT_FALSE(read_snapshot(ordered_json::parse(R"(["3", []])")));
  EXPECT_FALSE(read_snapshot(ordered_json::parse(R"({"revision": "3", "materials": []})")));
}

TEST(SceneRecords, Writers) {
  // The comparison is on text, so key order counts; whole floats keep their ".0" while zIndex is
  // written as an integer.
  EXPECT_EQ(write_placement({1.5f, 2, 3, 4, 5}).dump(), R"({"x":1.5,"y":2.0,"width":3.0,"height":4.0,"zIndex":5})");
  // The last id is given with a capital E and must come out in lower case.
  const Source file = File{*Uuid::parse("b0000000-0000-4000-8000-000000000001"),
                           *Uuid::parse("c0000000-0000-4000-8000-000000000001"),
                           *Uuid::parse("d0000000-0000-4000-8000-000000000001"),
                           *Uuid::parse("E0000000-0000-4000-8000-000000000001")};
  EXPECT_EQ(write_source(file).dump(),
            R"({"assetVersionId":"b0000000-0000-4000-8000-000000000001","manifestId":"c0000000-0000-4000-8000-000000000001",)"
            R"("sourcePreparationSnapshotId":"d0000000-0000-4000-8000-000000000001","sourceItemId":"e0000000-0000-4000-8000-000000000001"})");
  EXPECT_EQ(write_source(Live{*Uuid::parse("f0000000-0000-4000-8000-000000000001")}).dump(),
            R"({"participantId":"f0000000-0000-4000-8000-000000000001"})");
}

TEST(SceneRecords, PlaybackIntentPosition) {
  const kit::MonotonicTime start(std::chrono::hours(1));
  const PlaybackIntent playing{true, 1000, start};
  EXPECT_EQ(playing.position(start + std::chrono::milliseconds(1500)), 2500u);
  // 1999 microseconds are cut to 1 ms, not rounded to 2, which gives 1000 + 1 = 1001.
  EXPECT_EQ(playing.position(start + std::chrono::microseconds(1999)), 1001u);  // whole milliseconds
  const PlaybackIntent paused{false, 1000, start};
  EXPECT_EQ(paused.position(start + std::chrono::hours(5)), 1000u);
  // Only 10 ms are left below the largest value and 1000 pass, so the sum must stop at UINT64_MAX
  // instead of wrapping round.
  const PlaybackIntent near_end{true, UINT64_MAX - 10, start};
  EXPECT_EQ(near_end.position(start + std::chrono::seconds(1)), UINT64_MAX);
}

TEST(SceneRecords, Revisions) {
  EXPECT_EQ(read_revision("17"), 17u);
  EXPECT_EQ(read_revision("+17"), 17u);
  EXPECT_EQ(read_revision("18446744073709551615"), UINT64_MAX);
  // 18446744073709551616 is 2^64, one more than fits. A leading plus is allowed, but not without
  // digits after it.
  for (const char* bad : {"", "+", "-1", "1a", "18446744073709551616", " 1"}) EXPECT_FALSE(read_revision(bad)) << bad;
}

}  // namespace
}  // namespace quro_core::control::scene_replica
