/*
 * Serves the lesson stage of a class session and keeps it across saves and restores. The stages
 * live in one StageBook with its own mutex, apart from the classroom state. Both routes first copy
 * what they need about the session under the service's lock, then lock the book to find or create
 * the entry and answer from it. The kept part writes the same book out as rows and fills it again.
 */
#include "class_stages.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "catalog.h"
#include "classroom_records.h"
#include "kit/rfc3339.h"
#include "server.h"

namespace quro_test_service {
namespace {

using nlohmann::ordered_json;

// A class's stage starts at its first read.
constexpr RouteRules kStageApi{.faults = FaultPolicy::Apply, .access = Access::Api, .changes = Kept::Stages};

// The default stage is that of a new class. started_at stays empty until entry_of fills it, so
// entries for the routes should come from there.
struct StageEntry {
  std::string stage = "warmup";
  std::string started_at;
};

// `mutex` guards `sessions`, and references into the map are good only while it is held.
struct StageBook {
  std::mutex mutex;
  std::map<std::string, StageEntry> sessions;  // by session id
};

std::string stage_now() {
  return quro_core::kit::write_rfc3339_utc(
      std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()));
}

// Plain copies, usable after the service's lock is released. The defaults describe a session that
// was not found.
struct StageSession {
  bool found = false;
  bool member = false;
  bool teacher = false;
  std::string created_at;
};

StageSession stage_session(Service& service, const httplib::Request& request) {
  return service.locked([&](State& state) {
    StageSession seen;
    auto session = state.classroom.sessions.find(request.matches[2]);
    // A session of another tenant looks the same as an unknown one, so both are answered with 404.
    if (session == state.classroom.sessions.end() || session->second.tenant != request.matches[1].str()) return seen;
    seen.found = true;
    const std::string subject = request_subject(state, request);
    // The role alone is not enough: a teacher who neither owns the session nor is among its
    // participants may not switch its stage.
    seen.teacher = role_of(state.classroom, session->second, subject) == "teacher" &&
                   (session->second.owner == subject ||
                    std::ranges::any_of(session->second.participants,
                                        [&](const ClassroomParticipant& person) { return person.subject == subject; }));
    // Counting the teacher as a member lets an owner who has not joined yet read the stage.
    seen.member = seen.teacher || std::ranges::any_of(session->second.participants, [&](const ClassroomParticipant& person) {
                    return person.subject == subject;
                  });
    seen.created_at = session->second.created_at;
    return seen;
  });
}

// A missing or non-text stage becomes an empty string, which the POST route refuses like any
// unknown stage.
std::string stage_text(const ordered_json& body) {
  const auto given = body.find("stage");
  return given != body.end() && given->is_string() ? given->get<std::string>() : std::string();
}

Reply stage_reply(const StageEntry& entry) {
  return json_reply(200, ordered_json{{"stage", entry.stage}, {"startedAt", entry.started_at}, {"serverNow", stage_now()}});
}

}  // namespace

void add_class_stage_routes(Routes& routes) {
  // Shared because the route handlers and the kept part hold on to it after this function returns.
  auto book = std::make_shared<StageBook>();
  const std::string path = "/v1/tenants/([^/]+)/sessions/([^/]+)/stage";
  // The caller must hold the book's mutex, both for the insertion and for as long as it uses the
  // returned reference.
  const auto entry_of = [book](const std::string& id, const StageSession& session) -> StageEntry& {
    auto [found, made] = book->sessions.try_emplace(id);
    // Only a new entry gets a start. It is the session's creation time, so a stage first read ten
    // minutes into a class already shows ten minutes of warmup.
    if (made) found->second.started_at = session.created_at.empty() ? stage_now() : session.created_at;
    return found->second;
  };
  routes.add(Method::Get, path,
             [book, entry_of](Service& service, const httplib::Request& request) {
               const StageSession session = stage_session(service, request);
               if (!session.found) return classroom_refusal(404, "NOT_FOUND", "课堂不存在");
               if (!session.member) return classroom_refusal(403, "FORBIDDEN", "只有课堂成员可以查看课堂阶段");
               // Locked only after stage_session has let go of the service's lock, so a handler
               // never holds both.
               std::lock_guard guard(book->mutex);
               return stage_reply(entry_of(request.matches[2], session));
             },
             kStageApi);
  routes.add(Method::Post, path,
             [book, entry_of](Service& service, const httplib::Request& request) {
               const StageSession session = stage_session(service, request);
               if (!session.found) return classroom_refusal(404, "NOT_FOUND", "课堂不存在");
               if (!session.teacher) return classroom_refusal(403, "FORBIDDEN", "只有老师可以切换课堂阶段");
               auto body = request_object(request);
               const std::string stage = body ? stage_text(*body) : std::string();
               // Tested before entry_of, so a refused stage creates no entry.
               if (stage != "warmup" && stage != "review" && stage != "teach" && stage != "wrapup") {
                 return classroom_refusal(422, "INVALID", "课堂阶段无效");
               }
               std::lock_guard guard(book->mutex);
               StageEntry& entry = entry_of(request.matches[2], session);
               // For a session with no entry yet, posting "warmup" keeps the creation time as
               // start, while "teach" starts now.
               if (entry.stage != stage) {
                 entry.stage = stage;
                 entry.started_at = stage_now();
               }
               return stage_reply(entry);
             },
             kStageApi);
  // Each class's stage and since when, so a class goes on where it was.
  routes.keep(KeptPart{
      .rows = [book](Service&, KeptSnapshot& into) {
        std::lock_guard guard(book->mutex);
        KeptRows& rows = into["class_stages"];
        for (const auto& [id, entry] : book->sessions) {
          // The restore below reads these key names, so the two must change together.
          rows[id] = nlohmann::json{{"stage", entry.stage}, {"started_at", entry.started_at}}.dump();
        }
      },
      .restore = [book](Service&, const KeptSnapshot& kept) {
        std::lock_guard guard(book->mutex);
        // Sessions absent from the snapshot lose their stage and begin again in warmup when next
        // asked for.
        book->sessions.clear();
        for (const auto& [id, text] : kept_rows(kept, "class_stages")) {
          const nlohmann::json row = nlohmann::json::parse(text);
          book->sessions[id] = StageEntry{row.at("stage").get<std::string>(), row.at("started_at").get<std::string>()};
        }
      },
  });
}

}  // namespace quro_test_service
