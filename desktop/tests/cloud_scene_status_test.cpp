// The save status with its precedence, the unsaved kinds and the pending
// summary, and the panel's controls per role with what they do.
#include "cloud_scene_support.h"

namespace cloud_scene_status_tests {
namespace {

using namespace cloud_scene_testing;

// Puts a scene into chosen states by writing its fields directly, with no service behind it, and
// checks what it then reports. The first tests read the status line, the unsaved kinds and the
// pending summary. The last one renders the panel, checks which controls exist for each role, and
// clicks some to see which fields they clear. Each state is set after the room intake, so it is
// laid over an ordinary loaded scene.
const Uuid kMaterial = id_of(10);

// Table test of the status line and the unsaved list, which are decided separately: failed work
// takes over the status, yet the list still names work that is merely pending. A load failure
// changes the status but adds nothing to the list, as there is nothing to save.
TEST(CloudSceneStatus, TheFirstRuleThatAppliesWins) {
  struct Case {
    const char* name;
    // The role changes only the advice on where to retry: the same text error points a student to
    // 「同步问题」 and a teacher to 本课备课.
    bool teacher;
    std::function<void(CloudScene&)> state;
    std::string status;
    std::vector<std::string> unsaved;
  };
  const std::vector<Case> cases{
      {"nothing", false, [](CloudScene&) {}, "课堂已同步", {}},
      {"a layout job in flight", true,
       [](CloudScene& s) { s.replica.in_flight = scene_replica::Job{kMaterial, std::nullopt, "1", scene_replica::job_kind::Minimize{true}}; },
       "共享课件 · 正在保存", {"课件"}},
      {"a failed text write, student", false, [](CloudScene& s) { s.text.error = "网络中断"; }, "保存失败 · 请点左下角「同步问题」重试", {"文字"}},
      {"a failed text write, teacher", true, [](CloudScene& s) { s.text.error = "网络中断"; }, "保存失败 · 请在本课备课中重试", {"文字"}},
      {"a failure hides nothing behind pending work", false,
       [](CloudScene& s) {
         // An ink error and a pending read together: the status reports the failure alone, while
         // unsaved gives both 笔迹 and 共享阅读.
         s.ink.error = "网络中断";
         s.reading.local_reads[id_of(3)] = {};
       },
       "保存失败 · 请点左下角「同步问题」重试", {"笔迹", "共享阅读"}},
      {"ink that failed to load", false, [](CloudScene& s) { s.ink.load_error = "笔迹数据无效"; },
       "笔迹加载失败 · 请点左下角「同步问题」重试", {}},
      {"a picture that failed to load", true, [](CloudScene& s) { s.load_failures[id_of(3)] = "图片无法解码"; },
       "图片加载失败 · 请在本课备课中重试", {}},
      {"several kinds in order", false,
       [](CloudScene& s) {
         // Set as reading, text, ink but expected as ink, text, reading, so the list follows a
         // fixed order and not the order of events.
         s.reading.in_flight = true;
         s.text.active = true;
         s.ink.desired[id_of(30)] = std::nullopt;  // a removal not yet written
       },
       "共享课件 · 正在保存", {"笔迹", "文字", "共享阅读"}},
      {"playback intents alone", false,
       [](CloudScene& s) { s.replica.playback_intents[kMaterial] = {true, 0, {}}; }, "共享课件 · 正在保存", {"课件"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new harness for each case, so no field set by one case leaks into the next.
    SceneHarness h;
    h.intake(nullptr, c.teacher, me(), scene_record("1"));
    h.with([&](CloudScene& s, CloudScene::Context&) { c.state(s); });
    EXPECT_EQ(h.state().status(), c.status);
    EXPECT_EQ(h.state().unsaved(), c.unsaved);
  }
}

TEST(CloudSceneStatus, ThePendingSummaryCountsTheReplicaApart) {
  SceneHarness h;
  h.intake(nullptr, false, me(), scene_record("1"));
  // Comparing the dumped string fixes the key order as well as the values; adding, renaming or
  // moving a key breaks this check.
  EXPECT_EQ(h.state().pending_summary().dump(),
            R"({"reading":false,"ink":{"creates":0,"changes":0,"history":null,"failed":null,"legacy":false,"error":""},)"
            R"("text":{"active":false,"pending":[],"error":""},"courseware":false,)"
            R"("replica":{"active":false,"failure":false,"desired":0,"playback":0,"minimize":0}})");
  h.with([](CloudScene& s, CloudScene::Context&) {
    s.replica.playback_intents[kMaterial] = {true, 0, {}};
    s.text.pending[id_of(5)] = {"0", {}};
  });
  const auto summary = h.state().pending_summary();
  // A playback intent is counted under replica only and leaves courseware false, although
  // unsaved() reports 课件 for the same intent. Pending texts are listed by id, not counted.
  EXPECT_EQ(summary["courseware"], false);
  EXPECT_EQ(summary["replica"]["playback"], 1);
  EXPECT_EQ(summary["text"]["pending"], ordered_json::array({id_of(5).to_string()}));
}

TEST(CloudScenePanel, ControlsFollowTheRoleAndTheFailures) {
  for (const bool teacher : {false, true}) {
    SCOPED_TRACE(teacher ? "teacher" : "student");
    PanelHarness h;
    h.intake(std::make_shared<FakeCalls>(), teacher, me(), scene_record("1"));
    h.settle();
    auto driver = h.driver();
    // This control depends on the role alone; the retry and discard controls below depend on
    // failures and behave alike for both roles.
    EXPECT_EQ(driver.exists("refresh-prep"), teacher);
    for (const char* id : {"retry-ink", "discard-ink", "retry-text", "discard-text", "retry-scene", "discard-scene", "retry-images"}) {
      EXPECT_FALSE(driver.exists(toolkit::ElementId(std::string(id)))) << id;
    }
    // All failures are set at once so that every control can be checked in one rendering. Fields
    // written directly do not announce themselves, hence the notify.
    h.with([](CloudScene& s, CloudScene::Context& cx) {
      s.ink.error = "网络中断";
      s.ink.load_error = "y";
      s.text.error = "文字未保存";
      s.load_failures[id_of(3)] = "图片无法解码";
      s.load_failures[id_of(4)] = "y";
      s.replica.failure = std::pair{scene_replica::Job{kMaterial, std::nullopt, "1", scene_replica::job_kind::Minimize{true}},
                                    std::string("暂停")};
      s.preparations = {{"p1", "第三课", "12", 5, "2026-03-01T08:00:00+08:00"}, {"p2", "第四课", "2", 1, ""}};
      s.preparation_items = {{quro_core::control::materials::LessonStage::Teach,
                              scene_replica::Proposal{scene_replica::File{id_of(6), id_of(7), id_of(8), id_of(9)}, "课件"}}};
      cx.notify();
    });
    h.settle();
    for (const char* id : {"retry-ink", "discard-ink", "retry-text", "discard-text", "retry-scene", "discard-scene", "retry-images"}) {
      EXPECT_TRUE(driver.exists(toolkit::ElementId(std::string(id)))) << id;
    }
    // Row ids join a name with a zero-based index: 1 is the second preparation, "p2", and 0 is the
    // only item.
    EXPECT_TRUE(driver.exists(toolkit::ElementId(toolkit::SharedString(std::string("cloud-prep")), 1)));
    EXPECT_TRUE(driver.exists(toolkit::ElementId(toolkit::SharedString(std::string("cloud-item")), 0)));
    ASSERT_TRUE(driver.click("retry-ink"));
    h.settle();
    EXPECT_TRUE(h.state().ink.error.empty());
    EXPECT_TRUE(h.state().ink.load_error.empty()) << "both ink errors are cleared at once";
    // One click clears both failed pictures, and the control goes with the last of them.
    ASSERT_TRUE(driver.click("retry-images"));
    h.settle();
    EXPECT_TRUE(h.state().load_failures.empty());
    EXPECT_FALSE(driver.exists("retry-images"));
    // Discarding clears the error that both text controls hang on, so retry-text disappears too.
    ASSERT_TRUE(driver.click("discard-text"));
    h.settle();
    EXPECT_TRUE(h.state().text.error.empty());
    EXPECT_FALSE(driver.exists("retry-text"));
  }
}

}  // namespace
}  // namespace cloud_scene_status_tests
