// A room document with board content for the reducer's content tests: a
// teacher, a student who may write and edit, a student who may do neither,
// a PDF, a video, a web courseware and a live video window, strokes and
// texts, and the engine's table of live connections. Ids are UUIDs so that
// what the reducer stores can be read by the clients' record readers.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "realtime/document/document.h"

namespace content_fixture {

using nlohmann::ordered_json;
using quro_core::realtime::document::Document;

// Used both as the session's id and as the classSessionId of each material, stroke and live
// window, so the whole document belongs to one room.
inline const std::string kRoom = "bbbbbbbb-0000-4000-8000-000000000000";
inline const std::string kTeacher = "aaaaaaaa-0000-4000-8000-000000000001";
inline const std::string kStudent = "aaaaaaaa-0000-4000-8000-000000000002";  // writes and edits, version "3"
inline const std::string kViewer = "aaaaaaaa-0000-4000-8000-000000000003";   // no permissions
inline const std::string kTeacherConnection = "cccccccc-0000-4000-8000-000000000001";
inline const std::string kStudentConnection = "cccccccc-0000-4000-8000-000000000002";

// The first group of an id tells the kind of element: 1… for materials and the live window, 2… for
// strokes, 3… for texts. The last digit tells them apart within a kind.
inline const std::string kPdf = "10000000-0000-4000-8000-000000000001";    // sceneRevision 5
inline const std::string kVideo = "10000000-0000-4000-8000-000000000002";  // sceneRevision 5, paused at 1 s of 60 s
inline const std::string kWeb = "10000000-0000-4000-8000-000000000003";    // sceneRevision 5
inline const std::string kLive = "10000000-0000-4000-8000-000000000004";   // sceneRevision 5
inline const std::string kInk = "20000000-0000-4000-8000-000000000001";    // the student's, revision 3, 5 points
inline const std::string kInkOnPdf = "20000000-0000-4000-8000-000000000002";  // on the PDF, revision 4
inline const std::string kText = "30000000-0000-4000-8000-000000000001";      // the student's, revision 4
inline const std::string kTextOnPdf = "30000000-0000-4000-8000-000000000002"; // on the PDF, revision 4
inline const std::string kPage1 = "40000000-0000-4000-8000-000000000001";
inline const std::string kPage2 = "40000000-0000-4000-8000-000000000002";
// These four ids are shared by the PDF, the video and the web courseware. Only the material's own
// id and its manifest's kind tell those three apart.
inline const std::string kAsset = "50000000-0000-4000-8000-000000000001";
inline const std::string kManifest = "50000000-0000-4000-8000-000000000002";
inline const std::string kSnapshot = "50000000-0000-4000-8000-000000000003";
inline const std::string kItem = "50000000-0000-4000-8000-000000000004";
// Neither fresh id appears in fixture(), so an element added under one of them cannot collide with
// a seeded element.
inline const std::string kFresh = "90000000-0000-4000-8000-000000000001";
inline const std::string kFresh2 = "90000000-0000-4000-8000-000000000002";
// The default time of apply() and also the video's anchorAt, so a call that passes no time sees
// zero elapsed time since the anchor.
inline const std::string kAt = "2025-03-01T10:00:00Z";

inline const ordered_json kPlacement = {{"x", 10}, {"y", 20}, {"width", 300}, {"height", 200}, {"zIndex", 1}};

// Two pages, so page 1 can be current while page 2 is still a valid target. The empty list is
// spelled array() because a bare {} would become null in this JSON library.
inline ordered_json pdf_manifest() {
  return {{"manifestId", kManifest},
          {"kind", "pdf"},
          {"pages", ordered_json::array({{{"pageId", kPage1}}, {{"pageId", kPage2}}})},
          {"renditions", ordered_json::array()}};
}

// Keyed by participant id. The viewer has no entry, so a test that needs the viewer connected must
// pass its own table to apply(). The two lease terms differ, 4 and 2, so mixing up the rows shows.
inline ordered_json connections() {
  return {{kTeacher, {{"id", kTeacherConnection}, {"leaseTerm", "4"}}},
          {kStudent, {{"id", kStudentConnection}, {"leaseTerm", "2"}}}};
}

// Builds a new, independent document on each call, so a test may change its copy freely.
inline ordered_json fixture() {
  // Versions are strings, not numbers. The permission flags are set for the student alone; for the
  // teacher and the viewer the keys are absent rather than false.
  ordered_json snapshot = {
      {"session", {{"id", kRoom}, {"status", "live"}, {"version", "2"}, {"recording", false}}},
      {"participants",
       ordered_json::array({{{"id", kTeacher}, {"role", "teacher"}, {"status", "present"}, {"version", "1"}},
                            {{"id", kStudent},
                             {"role", "student"},
                             {"status", "present"},
                             {"version", "3"},
                             {"canWriteBoard", true},
                             {"canEditMaterials", true}},
                            {{"id", kViewer}, {"role", "student"}, {"status", "present"}, {"version", "1"}}})}};
  ordered_json document = Document::create(snapshot);
  // Sequence and scene revision are both raised to 6, above every revision seeded below (3, 4 and
  // 5), so no element claims to be newer than the document.
  document["sequence"] = "6";
  document["scene"]["revision"] = "6";
  // A reference into document, not a copy. ordered_json keeps an object's members in a vector, so
  // adding a new top-level key while this is held can move the storage it points to.
  auto& scene = document["scene"];
  const auto material = [&](const std::string& id, ordered_json manifest) {
    return ordered_json{{"id", id},
                        {"classSessionId", kRoom},
                        {"placement", kPlacement},
                        {"sceneRevision", "5"},
                        {"assetVersionId", kAsset},
                        {"manifestId", kManifest},
                        {"sourcePreparationSnapshotId", kSnapshot},
                        {"sourceItemId", kItem},
                        {"manifest", std::move(manifest)}};
  };
  ordered_json pdf = material(kPdf, pdf_manifest());
  pdf["pageId"] = kPage1;
  scene["materials"].push_back(pdf);
  ordered_json video = material(kVideo, {{"manifestId", kManifest}, {"kind", "video"}});
  video["playback"] = {{"playing", false}, {"positionMs", 1000}, {"durationMs", 60000}, {"anchorAt", kAt}};
  scene["materials"].push_back(video);
  scene["materials"].push_back(material(kWeb, {{"manifestId", kManifest}, {"kind", "web_package"}}));
  // Built by hand instead of through material(), because a live window carries a participant and
  // has no asset, manifest or source ids.
  scene["liveVideos"].push_back({{"id", kLive},
                                 {"classSessionId", kRoom},
                                 {"placement", kPlacement},
                                 {"sceneRevision", "5"},
                                 {"participantId", kStudent}});
  // The one revision argument fills both revision and sceneRevision, so kInk has 3 in both and
  // kInkOnPdf has 4 in both.
  const auto stroke = [&](const std::string& id, const char* revision) {
    return ordered_json{{"id", id},
                        {"classSessionId", kRoom},
                        {"placement", kPlacement},
                        {"sceneRevision", revision},
                        {"size", {{"x", 40}, {"y", 10}}},
                        {"width", 2},
                        {"color", 255},
                        {"revision", revision},
                        {"authorParticipantId", kStudent}};
  };
  scene["ink"].push_back(stroke(kInk, "3"));
  ordered_json on_pdf = stroke(kInkOnPdf, "4");
  // An element on a material names its parent and page. Page 1 is also the PDF's current page, and
  // baseSize equals the PDF's placement size, 300 by 200.
  on_pdf["parentId"] = kPdf;
  on_pdf["pageId"] = kPage1;
  on_pdf["baseSize"] = {{"x", 300}, {"y", 200}};
  scene["ink"].push_back(on_pdf);
  // Points live outside the stroke record, under the stroke's id, so a new stroke here needs an
  // entry in both places. These five span x 0 to 40 and y 0 to 10, matching the stroke's size of
  // 40 by 10.
  document["inkContent"][kInk] = ordered_json::array(
      {{{"x", 0}, {"y", 0}}, {{"x", 10}, {"y", 0}}, {{"x", 20}, {"y", 10}}, {{"x", 30}, {"y", 10}}, {{"x", 40}, {"y", 0}}});
  document["inkContent"][kInkOnPdf] = ordered_json::array({{{"x", 1}, {"y", 1}}, {{"x", 2}, {"y", 2}}});
  scene["texts"].push_back({{"text", "你好"},
                            {"deleted", false},
                            {"bold", false},
                            {"font", "sans"},
                            {"color", 0},
                            {"placement", kPlacement},
                            {"fontSize", 24},
                            {"id", kText},
                            {"revision", "4"},
                            {"authorParticipantId", kStudent}});
  scene["texts"].push_back({{"text", "批注"},
                            {"deleted", false},
                            {"bold", false},
                            {"font", "kai"},
                            {"color", 0},
                            {"placement", kPlacement},
                            {"fontSize", 24},
                            {"parentId", kPdf},
                            {"baseSize", {{"x", 300}, {"y", 200}}},
                            {"id", kTextOnPdf},
                            {"revision", "4"},
                            {"authorParticipantId", kStudent}});
  return document;
}

// Changes document in place, so successive calls on one document build on each other. The default
// connection table is built anew for each call that omits it.
inline quro_core::Result<ordered_json> apply(ordered_json& document, const std::string& author,
                                             const std::string& path, const ordered_json& body,
                                             const std::string& at = kAt,
                                             const ordered_json& live = connections()) {
  return Document::apply(document, author, path, body, at, live);
}

// A refusal row: who, path, body and the exact refusal text.
struct Refusal {
  std::string author;
  std::string path;
  ordered_json body;
  std::string expected;
};

// Runs each refusal on a fresh fixture: the exact text, and the document
// byte-identical afterwards.
inline void expect_refusals(const std::vector<Refusal>& rows, const std::string& at = kAt) {
  // The document is rebuilt for each row, so rows are independent and their order does not matter.
  // Every row runs with the default connections.
  for (const Refusal& row : rows) {
    SCOPED_TRACE(row.path + " " + row.body.dump());
    ordered_json document = fixture();
    const std::string before = document.dump();
    const auto reply = apply(document, row.author, row.path, row.body, at);
    // A row that is unexpectedly accepted ends this function, skipping the remaining rows, since
    // error() may only be read on a refusal. The two checks below let the loop go on.
    ASSERT_FALSE(reply.has_value()) << reply->dump();
    EXPECT_EQ(reply.error(), row.expected);
    // ordered_json dumps keys in insertion order, so even a reordered or newly added empty key
    // fails here.
    EXPECT_EQ(document.dump(), before);
  }
}

// The first element of "scene" → `list` with `id`, or null.
inline const ordered_json* find(const ordered_json& document, const char* list, const std::string& id) {
  // The list must exist in the scene and each element must have an id, because [] on a const JSON
  // object does not handle a missing key.
  for (const auto& element : document["scene"][list]) {
    // The pointer leads into the caller's document. Read it before the document is changed or
    // destroyed, and do not pass a temporary and keep the result.
    if (element["id"] == id) return &element;
  }
  return nullptr;
}

}  // namespace content_fixture
