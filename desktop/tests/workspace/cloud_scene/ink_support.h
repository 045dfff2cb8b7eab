// A scripted room document for the ink pipeline's tests: it keeps stroke
// heads and points the way the shared document does (every write a new
// revision, stale expected revisions refused, removed strokes kept for a
// restore, cuts into pieces, batches of at most 256), records every write path, and can refuse
// writes by path, fail its snapshot reads, or answer with replies of its own.
// `drive` runs the pump's three calls synchronously, as the cloud scene does
// across its background executor.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kit/uuid.h"
#include "workspace/cloud_scene/ink/pump.h"

namespace ink_testing {

namespace ink = workspace::cloud_scene::ink;
namespace model = quro_core::scene::model;
using ink::Json;
using quro_core::kit::Uuid;

// Builds a repeatable id from the low 24 bits of `n`; higher bits are lost, so keep `n` below
// 2^24. Bytes 6 and 8 carry the version 4 and variant bits of a UUID. ink_id(1) is
// 10000001-0000-4000-8000-000000000000, and ids with the same first byte sort by `n`.
inline Uuid ink_id(std::uint32_t n, std::uint8_t high = 0x10) {
  Uuid::Bytes bytes{};
  bytes[0] = high;
  bytes[1] = static_cast<std::uint8_t>(n >> 16);
  bytes[2] = static_cast<std::uint8_t>(n >> 8);
  bytes[3] = static_cast<std::uint8_t>(n);
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  return Uuid(bytes);
}

// This participant and another one.
inline const Uuid kInkMe = ink_id(0xAAAA, 0xEE);
inline const Uuid kInkOther = ink_id(0xBBBB, 0xEF);

inline Json placement_json(float x, float y, float w, float h, std::int32_t z) {
  return quro_core::control::scene_replica::write_placement({x, y, w, h, z});
}

// A head as the room document lists it.
inline Json head_json(const Uuid& id, const Uuid& author, std::string revision, std::int32_t z = 0) {
  // Only the required members are set. parentId, pageId, baseSize and sourceId stay absent, and a
  // test adds those it needs.
  Json head = Json::object();
  head["id"] = id.to_string();
  head["authorParticipantId"] = author.to_string();
  head["placement"] = placement_json(10, 20, 100, 50, z);
  head["size"] = {{"x", 100}, {"y", 50}};
  head["width"] = 3;
  head["color"] = 0xD36D61;
  head["revision"] = std::move(revision);
  return head;
}

inline model::BoardObject stroke_object(const Uuid& id, std::size_t points, float x = 10, float y = 20) {
  std::vector<model::XY> list;
  // The coordinates wrap at 100 and 50, so a stroke of any length stays inside its 100 by 50 size:
  // point 120 lies at (20, 20).
  for (std::size_t i = 0; i < points; ++i) list.push_back({static_cast<float>(i % 100), static_cast<float>(i % 50)});
  model::BoardObject object;
  object.id = id;
  object.name = "笔迹";
  object.content = model::Ink{{100, 50}, model::SharedPoints(std::move(list)), 0xD36D61, 3};
  object.frame = {{x, y}, {100, 50}};
  return object;
}

// The overridden methods are const, so the document and the recordings they change are mutable.
// Strokes live in `heads` or `removed`, keyed by the text of their id, and `points` serves both.
class FakeRoom final : public ink::Room {
 public:
  // The same id as kInkMe. Strokes created through a write get this author, whatever the body
  // says; put() takes its author as an argument.
  Uuid author = ink_id(0xAAAA, 0xEE);
  mutable std::map<std::string, Json> heads;    // by id text (byte order)
  mutable std::map<std::string, Json> removed;  // kept for a restore
  mutable std::map<std::string, Json> points;
  // One counter serves as the scene's revision and as the source of stroke revisions. It is raised
  // before use, so the first change in a new room gets "11".
  mutable std::uint64_t sequence = 10;
  mutable std::vector<std::string> paths;
  mutable std::vector<Json> bodies;
  mutable std::vector<std::string> reads;
  // A message refuses the write (after it is recorded).
  std::function<std::optional<std::string>(const std::string& path)> refuse;
  // Replaces the reply of a write that succeeded.
  std::function<std::optional<Json>(const std::string& path, const Json& reply)> answer;
  bool snapshot_fails = false;
  std::map<std::string, Json> read_answers;  // id text -> the object ink_read gives

  // A batch is recorded as the single path "ink/batch". Its operations go straight to apply(), so
  // they neither appear in `paths` nor pass through `refuse`.
  quro_core::Result<Json> write(std::string_view path_view, Json body) const override {
    const std::string path(path_view);
    paths.push_back(path);
    bodies.push_back(body);
    if (refuse) {
      if (auto message = refuse(path)) return quro_core::fail(*message);
    }
    auto reply = apply(path, body);
    // The room has already changed by this point, so `answer` can simulate a write that took
    // effect but came back with an unexpected reply. Failures are not passed to it.
    if (reply && answer) {
      if (auto other = answer(path, *reply)) return *other;
    }
    return reply;
  }

  quro_core::Result<Json> snapshot() const override {
    if (snapshot_fails) return quro_core::fail("快照读取失败");
    return scene();
  }

  quro_core::Result<Json> ink_read(const Uuid& id) const override {
    reads.push_back(id.to_string());
    // A scripted answer wins over the stored stroke, and also serves ids the room does not hold.
    if (auto given = read_answers.find(id.to_string()); given != read_answers.end()) return given->second;
    auto found = points.find(id.to_string());
    if (found == points.end()) return quro_core::fail("对象不存在");
    Json object = Json::object();
    // Points outlive their head, so a removed stroke still reads, with a null head. An id that
    // never had points fails above.
    object["head"] = heads.count(id.to_string()) ? heads.at(id.to_string()) : Json(nullptr);
    object["points"] = found->second;
    return object;
  }

  Json scene() const {
    Json scene = Json::object();
    scene["revision"] = std::to_string(sequence);
    Json list = Json::array();
    // Strokes are listed in the order of their id text, not by zIndex or age.
    for (const auto& [id, head] : heads) list.push_back(head);
    scene["ink"] = std::move(list);
    return scene;
  }

  // A stroke of another participant (or this author) already in the room.
  void put(const Uuid& id, const Uuid& by, std::int32_t z = 0, std::size_t count = 4) {
    // The stroke is written straight into the room and not recorded in `paths`. Its points run
    // along y = 1 at x = 0, 1, 2 and so on. Putting an id again replaces the head under a new
    // revision.
    ++sequence;
    heads[id.to_string()] = head_json(id, by, std::to_string(sequence), z);
    Json list = Json::array();
    for (std::size_t i = 0; i < count; ++i) list.push_back({{"x", static_cast<double>(i)}, {"y", 1.0}});
    points[id.to_string()] = std::move(list);
  }
  void drop(const Uuid& id) {
    ++sequence;
    // The stroke must be in the room, since operator[] would archive a null for an unknown id. The
    // archived head keeps its last revision, whereas the remove write stamps a new one.
    removed[id.to_string()] = heads[id.to_string()];
    heads.erase(id.to_string());
  }

 private:
  quro_core::Result<Json> expect(const Json& head, const Json& body) const {
    // A missing stroke and a stale revision get the same refusal. Revisions are compared as text,
    // so "+12" does not match "12", and a body without the field counts as an empty string and is
    // refused too.
    if (head.is_null() || body.value("expectedObjectRevision", std::string()) != head["revision"].get<std::string>()) {
      return quro_core::fail("对象已更新，请重试");
    }
    return head;
  }

  quro_core::Result<Json> apply(const std::string& path, const Json& body) const {
    if (path == "ink/batch") {
      if (body["operations"].empty() || body["operations"].size() > 256) return quro_core::fail("批量操作无效");
      Json replies = Json::array();
      for (const auto& operation : body["operations"]) {
        // Operations run in order on the live maps, so a later one sees what an earlier one did.
        // The first failure ends the batch with its message, and what ran before it stays applied.
        QURO_TRY(Json reply, apply(operation["path"].get<std::string>(), operation["body"]));
        replies.push_back(std::move(reply));
      }
      return Json{{"replies", std::move(replies)}};
    }
    if (path == "ink") {
      if (body.contains("cut")) return quro_core::fail("未知字段 cut");
      const std::string id = body["id"];
      // A removed stroke still holds its id, so creating it again is refused; restore is the way
      // back.
      if (heads.count(id) || removed.count(id)) return quro_core::fail("对象 ID 已使用");
      ++sequence;
      // The head starts from the fixture's defaults, and the members sent replace them. The id,
      // author and revision are the room's own to set.
      Json head = head_json(Uuid::parse(id).value(), author, std::to_string(sequence));
      head["placement"] = body["placement"];
      head["size"] = body["size"];
      head["width"] = body["width"];
      head["color"] = body["color"];
      if (body.contains("parentId")) head["parentId"] = body["parentId"];
      heads[id] = head;
      points[id] = body["points"];
      return head;
    }
    // The path is "ink/", an id of 36 characters, a slash and the verb, so the id starts at 4 and
    // the verb at 41. "ink" and "ink/batch" must be handled before this, as substr throws when its
    // start lies past the end.
    const std::string id = path.substr(4, 36);
    const std::string verb = path.substr(41);
    if (verb == "placement") {
      QURO_TRY_VOID(expect(heads.count(id) ? heads[id] : Json(nullptr), body));
      ++sequence;
      heads[id]["placement"] = body["placement"];
      heads[id]["revision"] = std::to_string(sequence);
      return heads[id];
    }
    if (verb == "remove") {
      QURO_TRY_VOID(expect(heads.count(id) ? heads[id] : Json(nullptr), body));
      ++sequence;
      removed[id] = heads[id];
      // The archive gets the removal's own revision, and a restore must name that one. A stroke at
      // "11" is archived at "12"; a restore expecting "12" brings it back at "13".
      removed[id]["revision"] = std::to_string(sequence);
      heads.erase(id);
      return Json{{"id", id}, {"sceneRevision", std::to_string(sequence)}};
    }
    if (verb == "restore") {
      // Checked against the archive, so restoring a stroke that is still in the room is refused.
      QURO_TRY_VOID(expect(removed.count(id) ? removed[id] : Json(nullptr), body));
      ++sequence;
      Json head = removed[id];
      removed.erase(id);
      head["placement"] = body["placement"];
      head["revision"] = std::to_string(sequence);
      heads[id] = head;
      return head;
    }
    if (verb == "cut") {
      QURO_TRY_VOID(expect(heads.count(id) ? heads[id] : Json(nullptr), body));
      ++sequence;
      Json pieces = Json::array();
      for (const auto& piece : body["pieces"]) {
        // Each piece starts as a copy of the source head, which gives it the author, width and
        // colour. The source therefore has to stay in `heads` until the loop is done.
        Json head = heads[id];
        head["id"] = piece["id"];
        head["placement"] = piece["placement"];
        head["size"] = piece["size"];
        head["revision"] = std::to_string(sequence);
        head["sourceId"] = id;
        heads[piece["id"].get<std::string>()] = head;
        // The points are not really cut: each piece gets the full list of the source. Tests should
        // not expect a piece's points to match its range.
        points[piece["id"].get<std::string>()] = points[id];
        pieces.push_back(head);
      }
      // Archived at the cut's revision, as the room document keeps it.
      removed[id] = heads[id];
      removed[id]["revision"] = std::to_string(sequence);
      heads.erase(id);
      return Json{{"id", id}, {"revision", std::to_string(sequence)}, {"pieces", std::move(pieces)}};
    }
    return quro_core::fail("未知对象操作");
  }
};

inline const ink::Identity kRoomIdentity{"session", "connection", "1"};

// Records what the completion asked of the cloud scene.
struct HookLog {
  // Hook names in the order they were called. Events go to a list of their own, so the order
  // between a call and an event is not kept, and questions to `confirmed` are not logged.
  std::vector<std::string> calls;
  std::vector<std::pair<std::string, Json>> events;
  std::function<bool(const Uuid&)> confirmed = [](const Uuid&) { return true; };
  // Optional: runs after the call is logged, for a test that wants to act when the completion asks
  // for another pass.
  std::function<void()> pump;

  ink::Hooks hooks() {
    // The hooks capture this log by pointer, so it must outlive them and not be moved while they
    // are in use.
    ink::Hooks out;
    out.observe_layout = [this](const Json&) { calls.push_back("layout"); };
    out.confirmed = [this](const Uuid& id) { return confirmed(id); };
    out.project = [this] { calls.push_back("project"); };
    out.ink_project = [this] { calls.push_back("ink_project"); };
    out.pump = [this] {
      calls.push_back("pump");
      if (pump) pump();
    };
    out.redraw = [this] { calls.push_back("redraw"); };
    out.events = [this](std::string_view name, Json data) { events.emplace_back(std::string(name), std::move(data)); };
    return out;
  }
  std::vector<std::string> event_names() const {
    std::vector<std::string> names;
    for (const auto& event : events) names.push_back(event.first);
    return names;
  }
};

// One pump pass: start, the background part, the completion. The job that
// ran, or none when nothing started.
inline std::optional<ink::Job> drive(ink::InkState& state, const ink::Room& room, HookLog& log) {
  // The same identity goes to start and complete, so a pass never sees the session change midway.
  // A test of such a change has to make the three calls itself.
  auto started = ink::start(state, kRoomIdentity);
  if (!started) return std::nullopt;
  auto outcome = ink::run(room, *started);
  auto hooks = log.hooks();
  ink::complete(state, std::move(outcome), *started, kRoomIdentity, hooks);
  return started->job;
}

// Pumps until nothing starts (at most `limit` passes); the jobs in order.
inline std::vector<ink::Job> drive_all(ink::InkState& state, const ink::Room& room, HookLog& log, int limit = 50) {
  std::vector<ink::Job> jobs;
  // The limit ends the loop for a state that keeps starting jobs, such as one whose writes are
  // retried again and again. Reaching it is not reported, so check the number of jobs returned.
  while (limit-- > 0) {
    auto job = drive(state, room, log);
    if (!job) break;
    jobs.push_back(std::move(*job));
  }
  return jobs;
}

// A new local stroke as change detection records it.
inline void pend_create(ink::InkState& state, const Uuid& id, std::size_t count, std::int32_t z = 0) {
  auto object = stroke_object(id, count);
  Json body = Json::object();
  body["id"] = id.to_string();
  body["placement"] = placement_json(10, 20, 100, 50, z);
  body["size"] = {{"x", 100}, {"y", 50}};
  body["width"] = 3;
  body["color"] = 0xD36D61;
  Json list = Json::array();
  // The JSON points come from the object itself, so the body to be sent and the object kept beside
  // it describe the same stroke.
  for (const auto& point : std::get<model::Ink>(object.content).points.items()) list.push_back(ink::write_point(point));
  body["points"] = std::move(list);
  state.creates.insert_or_assign(id, ink::Pending{std::move(body), object});
  // The wanted placement equals the one in the body, so the create alone should satisfy it. Change
  // one without the other and the stroke would start out with a move still to make.
  state.desired.insert_or_assign(id, ink::Placement{10, 20, 100, 50, z});
  state.projected.insert(id);
}

inline std::string kind_of(const ink::Job& job) { return ink::describe(job)["job"].get<std::string>(); }

}  // namespace ink_testing
