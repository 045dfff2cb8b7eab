// Unsaved edits laid onto a version another device saved meanwhile: both
// sides' work is kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "workspace/library/rebase.h"

namespace {

namespace materials = quro_core::control::materials;
using Stage = materials::LessonStage;
using workspace::library::rebase;

materials::Item item(std::string id, Stage stage, std::optional<std::string> note = std::nullopt) {
  materials::Item made;
  made.id = id;
  made.label = "素材 " + id;
  made.stage = stage;
  made.teacher_note = std::move(note);
  made.source.value = materials::Source::AssetVersion{"asset-" + id, "v-" + id, "m-" + id};
  return made;
}

materials::Preparation preparation(std::string title, std::string revision, std::vector<materials::Item> items) {
  materials::Preparation made;
  made.id = "p1";
  made.title = std::move(title);
  made.revision = std::move(revision);
  for (Stage kind : {Stage::Warmup, Stage::Review, Stage::Teach, Stage::Wrapup}) made.stages.push_back({kind, 5, std::nullopt, {}});
  made.items = std::move(items);
  return made;
}

std::string ids(const materials::Preparation& prep) {
  std::string text;
  for (const auto& entry : prep.items) text += entry.id + ":" + std::string(materials::lesson_stage_text(entry.stage)) + " ";
  return text;
}

TEST(Rebase, EditsOfBothSidesAreKept) {
  const auto base = preparation("备课", "1", {item("A", Stage::Teach), item("B", Stage::Teach)});
  struct Case {
    const char* what;
    std::vector<materials::Item> mine;
    std::vector<materials::Item> theirs;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"both added", {item("A", Stage::Teach), item("B", Stage::Teach), item("M", Stage::Teach)},
       {item("A", Stage::Teach), item("B", Stage::Teach), item("T", Stage::Teach)}, "A:teach B:teach T:teach M:teach "},
      {"added into an earlier stage", {item("M", Stage::Warmup), item("A", Stage::Teach), item("B", Stage::Teach)},
       {item("A", Stage::Teach), item("B", Stage::Teach)}, "M:warmup A:teach B:teach "},
      {"removed here", {item("A", Stage::Teach)}, {item("A", Stage::Teach), item("B", Stage::Teach), item("T", Stage::Review)},
       "T:review A:teach "},
      {"removed there, untouched here", {item("A", Stage::Teach), item("B", Stage::Teach)}, {item("B", Stage::Teach)}, "B:teach "},
      {"moved here", {item("A", Stage::Teach), item("B", Stage::Wrapup)}, {item("B", Stage::Teach), item("A", Stage::Teach)},
       "A:teach B:wrapup "},
      {"changed here, removed there", {item("A", Stage::Teach, "提示"), item("B", Stage::Teach)}, {item("B", Stage::Teach)},
       "B:teach A:teach "},
      {"order changed there", {item("A", Stage::Teach), item("B", Stage::Teach), item("M", Stage::Teach)},
       {item("B", Stage::Teach), item("A", Stage::Teach)}, "B:teach A:teach M:teach "},
  };
  for (const auto& c : cases) {
    const auto merged = rebase(base, preparation("备课", "1", c.mine), preparation("备课", "2", c.theirs));
    EXPECT_EQ(ids(merged), c.expected) << c.what;
    EXPECT_EQ(merged.revision, "2") << c.what;
  }
}

TEST(Rebase, ANoteTitleAndStagePlanChangedHereWinAndTheirsStayOtherwise) {
  const auto base = preparation("备课", "1", {item("A", Stage::Teach)});
  auto mine = preparation("本机标题", "1", {item("A", Stage::Teach, "本机提示")});
  mine.stages[0].minutes = 8;
  auto theirs = preparation("备课", "2", {item("A", Stage::Teach, "别处提示")});
  theirs.stages[1].goal = "别处目标";
  const auto merged = rebase(base, mine, theirs);
  EXPECT_EQ(merged.title, "本机标题");
  EXPECT_EQ(merged.items.at(0).teacher_note, "本机提示");
  EXPECT_EQ(merged.stages[0].minutes, 8u);
  EXPECT_EQ(merged.stages[1].goal, "别处目标");

  // Nothing changed here: the stored version as it is.
  theirs.title = "别处标题";
  EXPECT_EQ(rebase(base, base, theirs), theirs);
}

}  // namespace
