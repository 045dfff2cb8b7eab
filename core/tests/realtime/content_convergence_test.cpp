// Board content written from several clients at once: materials, live
// videos, strokes, batches, cuts, texts and PDF view control all end in
// byte-identical documents on every client, over a faulty router too.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core_harness.h"
#include "realtime/channel.h"
#include "realtime/document/document.h"
#include "realtime/engine.h"
#include "realtime/handle_link.h"
#include "realtime/input.h"

namespace content_convergence_test {

using nlohmann::ordered_json;
using realtime_harness::Answers;
using realtime_harness::Faults;
using realtime_harness::kOtherStudent;
using realtime_harness::kStudent;
using realtime_harness::kTeacher;
using realtime_harness::Room;
using namespace std::chrono_literals;

const std::string kPdf = "10000000-0000-4000-8000-000000000001";
const std::string kWeb = "10000000-0000-4000-8000-000000000002";
const std::string kLive = "10000000-0000-4000-8000-000000000003";
const std::string kPage = "40000000-0000-4000-8000-000000000001";
const std::string kAsset = "50000000-0000-4000-8000-000000000001";
const std::string kManifest = "50000000-0000-4000-8000-000000000002";
const ordered_json kPlacement = {{"x", 0}, {"y", 0}, {"width", 400}, {"height", 300}, {"zIndex", 0}};

std::string object_id(int number) {
  char id[40];
  std::snprintf(id, sizeof id, "20000000-0000-4000-8000-%012d", number);
  return id;
}

// The join snapshot with participant versions and the students' board
// permissions, as the service gives them.
ordered_json snapshot() {
  ordered_json snapshot = realtime_harness::snapshot_of({kTeacher, kStudent, kOtherStudent});
  for (auto& participant : snapshot["participants"]) {
    participant["version"] = "1";
    participant["canWriteBoard"] = true;
    participant["canEditMaterials"] = participant["role"] == "student";
  }
  return snapshot;
}

ordered_json material(const std::string& id, const char* kind) {
  ordered_json manifest = {{"manifestId", kManifest}, {"kind", kind}};
  if (std::string(kind) == "pdf") manifest["pages"] = ordered_json::array({{{"pageId", kPage}}});
  return {{"instanceId", id}, {"placement", kPlacement}, {"expectedSceneRevision", "0"},
          {"source", {{"assetVersionId", kAsset}, {"manifestId", kManifest},
                      {"sourcePreparationSnapshotId", kAsset}, {"sourceItemId", kAsset}}},
          {"manifest", manifest}, {"item", {{"label", kind}}}};
}

ordered_json stroke(int number, const std::string& parent = "") {
  ordered_json body = {{"id", object_id(number)}, {"placement", kPlacement},
                       {"points", ordered_json::array({{{"x", 0}, {"y", 0}}, {{"x", 5}, {"y", 5}}, {{"x", 10}, {"y", 0}}})},
                       {"color", 255}, {"width", 2}, {"size", {{"x", 10}, {"y", 5}}}};
  if (!parent.empty()) {
    body["parentId"] = parent;
    body["pageId"] = kPage;
    body["baseSize"] = {{"x", 400}, {"y", 300}};
  }
  return body;
}

ordered_json text(const std::string& words) {
  return {{"expectedObjectRevision", "0"},
          {"object", {{"text", words}, {"fontSize", 20}, {"color", 0}, {"bold", false}, {"font", "song"},
                      {"deleted", false}, {"placement", kPlacement}}}};
}

ordered_json revision_of(const Room::Client& client, const char* list, const std::string& id, const char* key) {
  for (const auto& record : client.core->document()["scene"][list]) {
    if (record["id"] == id) return record[key];
  }
  return nullptr;
}

struct Case {
  const char* name;
  std::uint64_t seed;
  Faults faults;
};

// A view's way of following a client's room state: it keeps the state it
// has and takes the next one after it, so the chat and the scene come anew
// only when their editions moved. What it holds must always be what a
// whole copy would give.
struct Reader {
  explicit Reader(const Room::Client& client) : handle(link_to(client)), held(handle.state()) {}

  // A handle on the client's published state. The harness's clients start
  // without editions; the engine starts them at a value of its own.
  static std::shared_ptr<quro_core::realtime::HandleLink> link_to(const Room::Client& client) {
    client.published->state.messages_edition = 1;
    client.published->state.scene_edition = 1;
    auto input = quro_core::realtime::make_channel<quro_core::realtime::Input>(quro_core::realtime::kInputCapacity);
    return std::make_shared<quro_core::realtime::HandleLink>(
        quro_core::realtime::HandleLink{client.published, std::move(input.first), std::chrono::milliseconds(100)});
  }

  void follow() {
    held = handle.state_after(held);
    const quro_core::control::room::State whole = handle.state();
    EXPECT_EQ(held.version, whole.version);
    EXPECT_EQ(held.messages_edition, whole.messages_edition);
    EXPECT_EQ(held.scene_edition, whole.scene_edition);
    EXPECT_EQ(held.messages, whole.messages);
    EXPECT_EQ(held.scene.dump(), whole.scene.dump());
    EXPECT_EQ(held.room, whole.room);
    EXPECT_EQ(held.participant, whole.participant);
    EXPECT_EQ(held.busy, whole.busy);
  }

  quro_core::realtime::Handle handle;
  quro_core::control::room::State held;
};

TEST(RealtimeContentConvergence, MixedContentWritesConverge) {
  const Case cases[] = {
      {"in order", 21, {}},
      {"reordered, duplicated and delayed", 22, {.reorder = 50, .duplicate = 30, .delay_ms = 30}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    Room room(row.seed, row.faults);
    room.join(kTeacher, snapshot());
    room.join(kStudent, snapshot());
    room.join(kOtherStudent, snapshot());
    room.greet();
    room.run(1s);
    auto& teacher = *room[0].core;
    auto& student = *room[1].core;
    auto& other = *room[2].core;
    Answers answers;
    Reader reader(room[2]);
    // Greetings alone stamp the scene's clock and change neither edition.
    const auto quiet = reader.held;
    room.run(3s);
    reader.follow();
    EXPECT_GT(reader.held.version, quiet.version);
    EXPECT_EQ(reader.held.scene_edition, quiet.scene_edition);
    EXPECT_EQ(reader.held.messages_edition, quiet.messages_edition);

    // The teacher lays out the board while both students draw and write.
    teacher.submit("materials/from-preparation", material(kPdf, "pdf"), answers.reply());
    teacher.submit("materials/from-preparation", material(kWeb, "web_package"), answers.reply());
    teacher.submit("live-videos",
                   {{"instanceId", kLive}, {"placement", kPlacement}, {"participantId", kStudent.participant}},
                   answers.reply());
    student.submit("ink", stroke(1), answers.reply());
    other.submit("ink/batch",
                 {{"operations", ordered_json::array({{{"path", "ink"}, {"body", stroke(2)}},
                                                      {{"path", "ink"}, {"body", stroke(3)}}})}},
                 answers.reply());
    other.submit("texts/" + object_id(10), text("第一段"), answers.reply());
    room.settle();
    reader.follow();
    teacher.submit("control/chat.send", realtime_harness::chat(1), answers.reply());
    room.settle();
    reader.follow();

    // Then: strokes on the PDF, a cut, control of the PDF's view, a text
    // edit and a minimised courseware window.
    student.submit("ink", stroke(4, kPdf), answers.reply());
    student.submit("ink/" + object_id(1) + "/cut",
                   {{"expectedObjectRevision", revision_of(room[1], "ink", object_id(1), "revision")},
                    {"pieces", ordered_json::array({{{"id", object_id(5)}, {"from", 0.5}, {"to", 2},
                                                     {"offset", {{"x", 1}, {"y", 1}}},
                                                     {"size", {{"x", 8}, {"y", 5}}}, {"placement", kPlacement}}})}},
                   answers.reply());
    teacher.submit("materials/" + kPdf + "/view/control",
                   {{"expectedControlEpoch", "0"}, {"ownerParticipantId", kStudent.participant}}, answers.reply());
    teacher.submit("materials/" + kWeb + "/minimize",
                   {{"expectedObjectRevision", revision_of(room[0], "materials", kWeb, "sceneRevision")},
                    {"minimized", true}},
                   answers.reply());
    ordered_json edit = text("第二段");
    edit["expectedObjectRevision"] = revision_of(room[2], "texts", object_id(10), "revision");
    other.submit("texts/" + object_id(10), edit, answers.reply());
    room.settle();
    reader.follow();

    // The student, now in control, moves the view; then the PDF goes, and
    // the stroke on it with it.
    student.submit("materials/" + kPdf + "/view",
                   {{"controlEpoch", "1"}, {"sequence", "1"},
                    {"anchor", {{"pageId", kPage}, {"point", {{"x", 0.2}, {"y", 0.3}}},
                                {"viewport", {{"x", 0.5}, {"y", 0.5}}}, {"zoom", 1.5}}}},
                   answers.reply());
    room.settle();
    reader.follow();
    teacher.submit("materials/" + kPdf + "/remove",
                   {{"expectedObjectRevision", revision_of(room[0], "materials", kPdf, "sceneRevision")}},
                   answers.reply());
    teacher.submit("live-videos/" + kLive + "/remove",
                   {{"expectedObjectRevision", revision_of(room[0], "liveVideos", kLive, "sceneRevision")}},
                   answers.reply());
    room.settle();
    reader.follow();

    EXPECT_EQ(answers.texts, std::vector<std::string>(15, "ok"));
    ASSERT_TRUE(room.converged());
    const ordered_json& document = teacher.document();
    EXPECT_EQ(document["scene"]["materials"].size(), 1u);
    EXPECT_EQ(document["scene"]["liveVideos"].size(), 0u);
    EXPECT_EQ(reader.held.scene["_removedPictures"], ordered_json::array({kStudent.participant}));
    // Strokes 2, 3 and the piece of 1 remain; 4 went with the PDF.
    EXPECT_EQ(document["scene"]["ink"].size(), 3u);
    EXPECT_EQ(document["scene"]["texts"][0]["text"], "第二段");
    EXPECT_EQ(document["scene"]["materials"][0]["minimized"].is_string(), true);
    // The PDF's view went to the archive with it.
    const ordered_json& view = document["removed"][kPdf]["pdfView"];
    EXPECT_EQ(view["sequence"], "1");
    EXPECT_EQ(view["controlEpoch"], "1");
    EXPECT_EQ(view["anchor"]["zoom"], 1.5);
    EXPECT_EQ(view["controller"]["participantId"], kStudent.participant);
  }
}

}  // namespace content_convergence_test
