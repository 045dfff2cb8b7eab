// The line shown beside a courseware deck: who operates it, and how the
// literacy records its page reported stand.
#include "cloud_scene_support.h"

namespace cloud_controls_tests {
namespace {

using namespace cloud_scene_testing;

// The deck's object id, by which the controls are looked up; the asset id only names its package.
const Uuid kDeck = id_of(50);
const Uuid kDeckAsset = id_of(51);

// `operate` grants the board right and the materials right together, so no case here covers a
// person holding just one of them.
ordered_json person(const Uuid& id, const char* role, bool operate = false) {
  return {{"id", id.to_string()}, {"role", role},           {"status", "present"},
          {"version", "3"},       {"canWriteBoard", operate}, {"canEditMaterials", operate}};
}

TEST(CloudSceneControls, TheDeckLineNamesItsOperatorAndItsRecords) {
  const Uuid first = id_of(3, 0xA0);
  const Uuid third = id_of(4, 0xA0);
  struct Case {
    const char* name;
    bool teacher;
    Uuid me;
    ordered_json everyone;
    std::string line;
  };
  // The number in the line is a place among the students: the teacher is not counted and one
  // student comes before kOther, hence 2. With a single student the number is left out. The viewer
  // matters too, since the controller reads about their own permission while the teacher reads
  // about the student.
  const Case cases[] = {
      {"the teacher without a controller", true, kMe, ordered_json::array({person(kMe, "teacher")}), ""},
      {"a follower without a controller", false, kMe, ordered_json::array({person(kMe, "student")}), "跟随老师"},
      {"the controller itself", false, kMe, ordered_json::array({person(kMe, "student", true)}), "老师已授权你操作"},
      {"the second of three students operates", true, kMe,
       ordered_json::array({person(kMe, "teacher"), person(first, "student"), person(kOther, "student", true),
                            person(third, "student")}),
       "学生 2已授权操作"},
      {"the only student operates", true, kMe, ordered_json::array({person(kMe, "teacher"), person(kOther, "student", true)}),
       "学生已授权操作"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SceneHarness h;
    auto calls = std::make_shared<FakeCalls>();
    // Set before the intake, because the scene record delivered there is what makes the scene ask
    // for the deck's package.
    calls->package = std::filesystem::path("/cache/deck");
    h.on_board([](scene::Board& board, toolkit::Context<scene::Board>&) { board.bounds = toolkit::Bounds{{0, 0}, {1600, 1000}}; });
    auto material = material_record(kDeck, kDeckAsset, 100, 100);
    // This kind is what makes the material a courseware deck; the controls exist for decks only.
    material["manifest"] = {{"kind", "web_package"}};
    h.intake(calls, c.teacher, me(true, std::nullopt, c.me), scene_record("1", ordered_json::array({material})), c.everyone);
    // Lets the load finish first, since the lookup below has a value only once the deck is there.
    h.settle();
    h.with([&](CloudScene& s, CloudScene::Context& cx) {
      const auto controls = s.courseware_controls(kDeck, cx);
      ASSERT_TRUE(controls.has_value());
      EXPECT_EQ(controls->first, c.line);
      EXPECT_EQ(controls->second, "");
      EXPECT_FALSE(s.courseware_controls(id_of(70), cx)) << "no deck, no line";
    });
  }
}

TEST(CloudSceneControls, TheRecordsLineShowsOnlyOnTheDeckThatReported) {
  SceneHarness h;
  auto calls = std::make_shared<FakeCalls>();
  calls->package = std::filesystem::path("/cache/deck");
  h.on_board([](scene::Board& board, toolkit::Context<scene::Board>&) { board.bounds = toolkit::Bounds{{0, 0}, {1600, 1000}}; });
  auto deck = material_record(kDeck, kDeckAsset, 100, 100);
  deck["manifest"] = {{"kind", "web_package"}};
  // A second deck of the same kind, so that only the id in `literacy_object` can tell the two
  // apart.
  auto other = material_record(id_of(52), id_of(53), 600, 100);
  other["manifest"] = {{"kind", "web_package"}};
  h.intake(calls, true, me(), scene_record("1", ordered_json::array({deck, other})));
  h.settle();
  // Both decks must have loaded; if not, say how far each got.
  h.with([&](CloudScene& s, CloudScene::Context& cx) {
    for (const Uuid& id : {kDeck, id_of(52)}) {
      // Looked up only to word the failure message; the check itself is on the controls.
      const auto* shown = s.board.read(cx.app()).model.doc.get(id);
      ASSERT_TRUE(s.courseware_controls(id, cx).has_value())
          << id.to_string() << ": on the board " << (shown != nullptr) << ", as a page "
          << (shown != nullptr && std::holds_alternative<model::Web>(shown->content)) << ", courseware "
          << s.courseware.items.contains(id) << ", loaded pages " << s.webs.size() << ", failures " << s.load_failures.size()
          << ", loading " << s.load_running;
    }
  });
  struct Case {
    std::string notice;
    std::uint64_t waiting, saved;
    std::string line;
  };
  // The rows fix an order of precedence: a notice hides both counts, a waiting count hides the
  // saved one, and two zeros give no line. With 3 waiting and 5 saved only the 3 is shown; the 5
  // appears once nothing waits.
  for (const auto& c : {Case{"", 0, 5, "识字记录已存 5 条"}, Case{"", 3, 5, "3 条识字记录待上传"},
                        Case{"识字记录不可用", 3, 5, "识字记录不可用"}, Case{"", 0, 0, ""}}) {
    h.with([&](CloudScene& s, CloudScene::Context& cx) {
      // The harness is shared by all rows, so every field is written each time. A notice left over
      // from the third row would otherwise fill the fourth row's empty line.
      s.courseware.literacy_object = kDeck;
      s.courseware.literacy_notice = c.notice;
      s.courseware.waiting = c.waiting;
      s.courseware.saved = c.saved;
      // The viewer is the teacher and nobody operates the deck, so the operator adds nothing and
      // the records make up the whole line.
      EXPECT_EQ(s.courseware_controls(kDeck, cx).value().first, c.line);
      EXPECT_EQ(s.courseware_controls(id_of(52), cx).value().first, "") << "another deck shows nothing";
    });
  }
}

}  // namespace
}  // namespace cloud_controls_tests
