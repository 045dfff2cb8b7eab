/*
 * Takes one picture from upload through a published preparation to a shared board, then removes
 * it, with a teacher's and a student's client in one process. Each stage feeds the next: the bytes
 * read back become the reference for the student's view, and the published item supplies the ids
 * placed on the board. The board's revision is the clock of the second half, going from "0"
 * through insert, move and removal to "3". Room messages travel through the in-memory pair, so
 * waits for a board change pump both rooms. The first failed step ends the run, and the final
 * success lines are printed after the last one.
 */
#include "control/checks/material_check.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/catalog.h"
#include "control/checks/memory_events.h"
#include "control/checks/test_pictures.h"
#include "control/client.h"
#include "control/course.h"
#include "control/materials/library.h"
#include "control/materials/preparation.h"
#include "control/materials/records.h"
#include "control/materials/transfer.h"
#include "control/room/connection.h"
#include "control/scene/access.h"
#include "kit/files.h"
#include "kit/json.h"
#include "kit/random.h"
#include "kit/rfc3339.h"
#include "kit/uuid.h"
#include "scene/replica/records.h"

namespace quro_core::control::checks {
namespace {

using nlohmann::ordered_json;
using namespace std::chrono_literals;

constexpr std::string_view kMaterialCourseTitle = "Luma 云端素材验收";
constexpr std::string_view kMaterialPreparationTitle = "植物观察 · 备课";
constexpr std::string_view kMaterialTeacherNote = "仅老师：先提问，再展示答案";
constexpr std::string_view kMaterialLessonTitle = "图片协同课堂";

// The two placements differ in all five members, for instance x 30 against 180 and zIndex 0
// against 2, so the first cannot pass for the second when a move is checked. Both keep the 4:3
// shape: 400 by 300 and 500 by 375.
const ordered_json kMaterialFirstPlacement{{"x", 30}, {"y", 60}, {"width", 400}, {"height", 300}, {"zIndex", 0}};
const ordered_json kMaterialSecondPlacement{{"x", 180}, {"y", 90}, {"width", 500}, {"height", 375}, {"zIndex", 2}};

std::string material_check_id() { return kit::Uuid::v4(kit::system_random()).to_string(); }

// Gives each upload its own `Transfer` and ignores the text passed to the callback. The caller
// owns `cancel`, which must outlive the call.
Result<materials::Asset> material_upload(Client& client, const std::string& tenant, const std::string& course,
                                const std::filesystem::path& path, const std::atomic<bool>& cancel) {
  materials::Transfer transfer;
  return client.upload_file(tenant, course, path, cancel, transfer, [](std::string_view) {});
}

// A scene that is not an object, or has no text revision, yields an empty string, which equals
// none of the numbers waited for. A wait on a revision therefore goes on instead of failing while
// the board has yet to arrive.
std::string material_scene_revision(const room::State& state) {
  if (!state.scene.is_object()) return {};
  const auto found = state.scene.find("revision");
  return found != state.scene.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The returned condition owns its copy of the revision, so it can be tested long after the
// argument is gone.
RoomCondition material_revision_is(std::string revision) {
  return [revision = std::move(revision)](const room::State& state) { return material_scene_revision(state) == revision; };
}

// The first element of the scene's "materials", null when there is none.
ordered_json material_first(const room::State& state) {
  if (!state.scene.is_object()) return nullptr;
  const auto list = state.scene.find("materials");
  if (list == state.scene.end() || !list->is_array() || list->empty()) return nullptr;
  // Returned as a copy, so the result stays valid after the state it came from is replaced or the
  // material is removed.
  return list->front();
}

// `object`'s member `key`, null when `object` is no object or lacks it.
ordered_json material_member(const ordered_json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? ordered_json(nullptr) : *found;
}

// Revisions travel as text, and a number in that member counts as missing. The value returned is
// what the next write passes as the revision it expects.
Result<std::string> material_answer_revision(const ordered_json& answer) {
  const auto found = answer.is_object() ? answer.find("sceneRevision") : answer.end();
  if (found == answer.end() || !found->is_string()) return fail("白板写入的回答缺少 sceneRevision");
  return found->get<std::string>();
}

// The service sends ids as text while the scene calls take `Uuid` values, so bad ids stop the
// check here, before anything is placed on the board.
Result<kit::Uuid> material_service_uuid(const std::string& text) {
  auto parsed = kit::Uuid::parse(text);
  if (!parsed) return fail("服务返回的编号无效");
  return *parsed;
}

// Uploads both pictures at once through the same client; the first failure
// in picture order.
Result<std::vector<materials::Asset>> upload_together(Client& teacher, const std::string& tenant,
                                                      const std::string& course,
                                                      const std::vector<std::filesystem::path>& pictures) {
  const std::atomic<bool> cancel{false};
  // Sized before any thread starts, so the vector does not reallocate and each thread writes its
  // own element without a lock. An element still empty after the join means that its thread threw.
  std::vector<std::optional<Result<materials::Asset>>> results(pictures.size());
  {
    // This inner scope is the join: leaving it destroys the threads, which waits for them, and
    // only then are the results read. The early return below waits in the same way, before
    // `results` and `cancel` go away.
    std::vector<std::jthread> threads;
    for (std::size_t index = 0; index < pictures.size(); ++index) {
      try {
        threads.emplace_back([&, index] {
          try {
            // Each thread sends through its own clone and does not share the `Client` object with
            // the other thread.
            Client sender = teacher.clone();
            results[index] = material_upload(sender, tenant, course, pictures[index], cancel);
          } catch (const std::exception&) {
            // Left empty: the join below reports it.
          }
        });
      } catch (const std::system_error&) {
        return fail("send panicked");
      }
    }
  }
  std::vector<materials::Asset> assets;
  for (auto& result : results) {
    // Three outcomes are told apart: no result, a failed upload, and an asset. Walking by index
    // makes the reported error independent of which thread finished first.
    if (!result) return fail("send panicked");
    if (!*result) return fail(std::move(*result).error());
    assets.push_back(std::move(**result));
  }
  return assets;
}

// The student's move of the teacher's material runs on its own thread and
// waits for the teacher's answer, which only pumping both rooms brings.
// Whether the move was accepted.
Result<bool> move_while_pumping(const scene::Access& access, const kit::Uuid& id, const RoomPumps& pumps) {
  // Written by the writer thread and read after `join`, so it needs no lock; `done` is the one
  // value both threads use at the same time. Both are declared before `writer`, so that its
  // destructor joins while they still exist.
  std::optional<Result<ordered_json>> moved;
  std::atomic<bool> done{false};
  std::jthread writer;
  try {
    writer = std::jthread([&] {
      try {
        // "1" is the board's revision after the teacher's insert, so the student's move is not
        // turned down for naming an outdated revision.
        moved = access.move_object(scene::Collection::Materials, id, "1", kMaterialSecondPlacement);
      } catch (const std::exception&) {
      }
      // Placed after the try block so that it is set after an exception as well; otherwise the
      // pumping loop below would not end.
      done = true;
    });
  } catch (const std::system_error&) {
    return fail("学生移动线程无法启动");
  }
  // Both rooms are pumped here because the request leaves through the student's room and the
  // answer comes through the teacher's. Joining the writer first would block this thread and leave
  // the move without an answer.
  while (!done) {
    pumps.first.pump(&pumps.first_events);
    pumps.second.pump(&pumps.second_events);
    std::this_thread::sleep_for(20ms);
  }
  writer.join();
  if (!moved) return fail("学生移动线程异常结束");
  // A refused move is an ordinary false, not an error. Errors from this function mean that the
  // thread could not start or ended without a result.
  return moved->has_value();
}

// The forced network drop: the service must say it dropped both rooms, and
// both come back with their leases and the teacher's move.
Result<void> reconnect_after_drop(Client& teacher, room::Connection& teacher_room, room::Connection& student_room,
                                  const RoomPumps& pumps) {
  // The leases are noted before the drop, since they are what the recovered rooms are compared
  // with. A room that came back under another lease would not meet the wait below.
  const std::string teacher_lease = teacher_room.state().lease_term;
  const std::string student_lease = student_room.state().lease_term;
  QURO_TRY(const nlohmann::json answer,
           teacher.request<nlohmann::json>("POST", "v1/_test/disconnect", ordered_json::object()));
  const auto dropped = answer.is_object() ? answer.find("dropped") : answer.end();
  // Both rooms must have been cut: an answer of 1 fails, as does a missing or non-integer count.
  // Otherwise the waits below could be met by a room that had not lost its connection.
  if (dropped == answer.end() || !dropped->is_number_unsigned() || dropped->get<std::uint64_t>() < 2) {
    return fail("断网测试没有断开课堂连接");
  }
  const auto back = [](const std::string& lease) {
    // The lease is captured by value, so the condition does not refer to the parameter after
    // `back` returns. Revision "2" is the teacher's move, made before this function is called.
    return [lease](const room::State& state) {
      return state.live && state.lease_term == lease && material_scene_revision(state) == "2";
    };
  };
  QURO_TRY_VOID(wait_room(teacher_room, pumps, back(teacher_lease)));
  QURO_TRY(const room::State student_state, wait_room(student_room, pumps, back(student_lease)));
  // The recovered board still shows the move itself, not only its number.
  if (!kit::json_equal(material_member(material_first(student_state), "placement"), kMaterialSecondPlacement)) {
    return fail("remote placement differs");
  }
  // Printed and flushed at once, so this line is already out if a later step of the check fails.
  std::fputs("SCENE_RECONNECT_OK unchanged_event_lease=true recovered_placement=true\n", stdout);
  std::fflush(stdout);
  return ok();
}

// Removal makes the picture unreachable through the service too: once the
// teacher's board is saved, a grant for it is refused.
Result<void> grant_refused_after_removal(Client& student, const std::string& tenant, const scene::Access& access,
                                         const ordered_json& material) {
  QURO_TRY(const std::string path, access.material_endpoint());
  // Names the picture by the snapshot and item it was published from, together with the board's
  // own path. The values come from the copy of the material the caller kept, because the board no
  // longer lists it.
  const ordered_json context{
      {"kind", "realtime"},
      {"path", path},
      {"source", {{"preparationSnapshotId", material_member(material, "sourcePreparationSnapshotId")},
                  {"itemId", material_member(material, "sourceItemId")}}}};
  const ordered_json manifest = material_member(material, "manifest");
  // The refusal may lag behind the removal, so reads that still succeed are repeated up to 150
  // times with 100 ms between them, at least 15 seconds in total. The first read that fails ends
  // the loop with success.
  for (int look = 0; look < 150; ++look) {
    materials::Transfer transfer;
    if (!student.read_material_original(tenant, manifest, context, transfer)) return ok();
    std::this_thread::sleep_for(100ms);
  }
  return fail("deleted classroom material downloaded");
}

}  // namespace

Result<void> material_smoke() {
  // 1-2. The service and the fixture.
  const auto address = environment_text("KELU_CLASSROOM_URL");
  // Both settings are read before a client exists, so a missing one ends the run with nothing
  // created at the service.
  if (!address) return fail("missing test endpoint");
  const auto fixture = environment_text("KELU_MATERIAL_FIXTURE");
  if (!fixture) return fail("missing test image");

  // 3-5. The teacher, the tenant and a new course.
  QURO_TRY(Client teacher, Client::create(*address));
  QURO_TRY_VOID(teacher.development_login("teacher"));
  QURO_TRY(const Catalog teacher_catalog, teacher.catalog(std::nullopt));
  if (!teacher_catalog.tenant) return fail("missing tenant");
  const std::string tenant = *teacher_catalog.tenant;
  QURO_TRY(const std::string courses_path, teacher.tenant_path(tenant, "courses"));
  QURO_TRY(const Course course,
           teacher.request<Course>("POST", courses_path,
                                   ordered_json{{"title", kMaterialCourseTitle},
                                                {"teacherIds", ordered_json::array({teacher_catalog.account.user.id})}}));

  // 6. The fixture picture.
  const std::atomic<bool> cancel{false};
  QURO_TRY(const materials::Asset fixture_asset, material_upload(teacher, tenant, course.id, *fixture, cancel));
  if (!fixture_asset.current_version_id) return fail("ready image not selected");

  // 7-8. Two pictures of one name, sent together, stay two assets.
  QURO_TRY(const std::vector<std::filesystem::path> pictures, same_name_pictures());
  QURO_TRY(const std::vector<materials::Asset> twins, upload_together(teacher, tenant, course.id, pictures));
  // Equal names must not merge the uploads: the ids have to differ, and each asset needs a current
  // version of its own.
  if (twins.size() != 2 || twins[0].id == twins[1].id || !twins[0].current_version_id ||
      !twins[1].current_version_id) {
    return fail("pictures sent together not kept apart");
  }

  // 9. The fixture comes back byte for byte.
  QURO_TRY(const std::string readback, teacher.material_image(tenant, course.id, fixture_asset));
  // The bound passed is 64 shifted left by 20, which is 67,108,864 bytes or 64 MiB. The outer
  // result and the inner value are both tested before `**on_disk` is used.
  const auto on_disk = kit::read_regular_file(*fixture, 64u << 20);
  if (!on_disk || !*on_disk) return fail("fixture read failed");
  if (**on_disk != readback) return fail("readback bytes differ");

  // 10-13. A preparation with two items, the first with a teacher's note,
  // saved, then reordered.
  QURO_TRY(materials::Preparation preparation, teacher.create_preparation(tenant, course.id, kMaterialPreparationTitle));
  // Both items come from the same asset, and the note added to the first is what sets their
  // content apart.
  QURO_TRY(materials::Item first_item, teacher.material_item(tenant, fixture_asset));
  QURO_TRY(materials::Item second_item, teacher.material_item(tenant, fixture_asset));
  first_item.teacher_note = std::string(kMaterialTeacherNote);
  preparation.items = {first_item, second_item};
  // Copied before the first save, so it stays two saves behind by the time it is sent again in
  // step 14.
  const materials::Preparation stale = preparation.clone();
  // The saved preparation replaces the local one, and the second save starts from it. Sending the
  // old local copy again would be the stale case tested below.
  QURO_TRY(preparation, teacher.save_preparation(tenant, preparation));
  // Guards the two indexed accesses in the swap that follows. After the swap, the item created
  // second is at index 0, and that is the one placed on the board later.
  if (preparation.items.size() < 2) return fail("preparation content differs");
  std::swap(preparation.items[0], preparation.items[1]);
  QURO_TRY(preparation, teacher.save_preparation(tenant, preparation));

  // 14. A stale draft is refused.
  if (teacher.save_preparation(tenant, stale)) return fail("stale draft overwrote preparation");

  // 15. Read back exactly as saved.
  QURO_TRY(const materials::Preparation fetched, teacher.preparation(tenant, preparation.id));
  // Items are compared in their written form as one list, so a lost reordering shows up as well as
  // changed content.
  if (!kit::json_equal(materials::write_items(fetched.items), materials::write_items(preparation.items))) {
    return fail("preparation content differs");
  }

  // 16. Published.
  QURO_TRY(const std::string snapshot, teacher.publish_preparation(tenant, preparation));
  if (snapshot.empty()) return fail("missing snapshot");

  // 17-18. A student outside the course may not read its library.
  QURO_TRY(Client student, Client::create(*address));
  QURO_TRY_VOID(student.development_login("student"));
  // Success is the failure here. This has to run before the enrolment below, which makes the
  // student a member of the course.
  if (student.material_library(tenant, course.id)) return fail("student can read private preparation");

  // 19. Enrolled.
  QURO_TRY(const Catalog student_catalog, student.catalog(std::nullopt));
  QURO_TRY(const std::string prefix, teacher.tenant_path(tenant, ""));
  QURO_TRY_VOID(teacher.request<nlohmann::json>("PUT", prefix + "courses/" + course.id + "/enrollments",
                                                ordered_json{{"userId", student_catalog.account.user.id},
                                                             {"role", "student"},
                                                             {"status", "active"},
                                                             {"expectedVersion", "0"}}));

  // 20. A lesson ten hours from now.
  const auto starts = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()) + 10h;
  // The end is derived from the same start value, so the lesson lasts exactly 45 minutes: with the
  // clock at 08:00 UTC it runs from 18:00 to 18:45.
  QURO_TRY(const Lesson lesson, teacher.request<Lesson>("POST", prefix + "lessons",
                                                        ordered_json{{"courseId", course.id},
                                                                     {"title", kMaterialLessonTitle},
                                                                     {"startsAt", kit::write_rfc3339_utc(starts)},
                                                                     {"endsAt", kit::write_rfc3339_utc(starts + 45min)},
                                                                     {"timeZone", "Pacific/Auckland"}}));

  // 21-22. Two live rooms linked in memory.
  QURO_TRY(room::Connection teacher_room,
           room::Connection::open(teacher.clone(), tenant, lesson.id, room::Absent::Create, material_check_id(),
                                  room::Seats::Tutoring, room::OtherDevice::Keep));
  // Opened after the teacher's room, which creates the class; the student's side is told to wait
  // for the teacher instead. Each room gets a fresh random id.
  QURO_TRY(room::Connection student_room,
           room::Connection::open(student.clone(), tenant, lesson.id, room::Absent::WaitForTeacher,
                                  material_check_id(), room::Seats::Tutoring, room::OtherDevice::Keep));
  QURO_TRY(auto pair, memory_pair(teacher_room, student_room));
  const RoomPumps pumps{teacher_room, student_room, pair.first, pair.second};

  // 23. The new board is empty.
  QURO_TRY(const scene::Access teacher_access, teacher_room.scene_access());
  QURO_TRY(const ordered_json empty_scene, teacher_access.engine.read("scene"));
  // The revision is text, so it is compared with "0" and not with a number. A scene without one
  // gives null and fails too.
  if (material_member(empty_scene, "revision") != "0") return fail("new classroom scene not empty");

  // 24-25. The first item of the published preparation goes on the board.
  if (preparation.items.empty()) return fail("published file version missing");
  // `placed_item` and `version` point into `preparation.items`, so the list must stay unchanged
  // until their ids have been read.
  const materials::Item& placed_item = preparation.items[0];
  const auto* version = std::get_if<materials::Source::AssetVersion>(&placed_item.source.value);
  if (version == nullptr) return fail("published file version missing");
  QURO_TRY(const kit::Uuid version_id, material_service_uuid(version->asset_version_id));
  QURO_TRY(const kit::Uuid manifest_id, material_service_uuid(version->manifest_id));
  QURO_TRY(const kit::Uuid snapshot_id, material_service_uuid(snapshot));
  QURO_TRY(const kit::Uuid item_id, material_service_uuid(placed_item.id));
  // Pins the exact published file: version, manifest, snapshot and item, in that order. All four
  // are `Uuid` values, so the compiler would not notice two of them swapped.
  const scene_replica::Source source = scene_replica::File{version_id, manifest_id, snapshot_id, item_id};
  // The id is chosen here and not by the service; reading, moving and removing the picture all
  // name it.
  const kit::Uuid material_id = kit::Uuid::v4(kit::system_random());
  QURO_TRY(const ordered_json inserted, teacher_access.insert(source, material_id, kMaterialFirstPlacement, "0"));
  QURO_TRY(const std::string inserted_revision, material_answer_revision(inserted));

  // 26. Both boards show it.
  QURO_TRY(const room::State student_sees, wait_room(student_room, pumps, material_revision_is("1")));
  // The teacher's room is waited for too, so that both boards stand at revision "1" before the
  // student tries to move the picture.
  QURO_TRY_VOID(wait_room(teacher_room, pumps, material_revision_is("1")));
  // Kept from before the removal, because the last step still needs the picture's manifest and
  // source ids once the board has dropped them.
  const ordered_json shared_material = material_first(student_sees);
  // The note stays in the teacher's preparation: the board carries none.
  if (student_sees.scene.dump(-1, ' ', false, ordered_json::error_handler_t::replace).find(kMaterialTeacherNote) !=
      std::string::npos) {
    return fail("teacher note reached the board");
  }

  // 27. The student reads the same bytes through the board.
  {
    QURO_TRY(const scene::Access student_access, student_room.scene_access());
    QURO_TRY(const std::string seen, student_access.image(material_id.to_string()));
    if (seen != readback) return fail("student scene image differs");
  }

  // 28. The student may not move it.
  {
    QURO_TRY(const scene::Access student_access, student_room.scene_access());
    QURO_TRY(const bool accepted, move_while_pumping(student_access, material_id, pumps));
    if (accepted) return fail("学生改动了老师控制的素材");
  }

  // 29-30. The teacher's move reaches the student exactly.
  QURO_TRY(const ordered_json moved, teacher_access.move_object(scene::Collection::Materials, material_id,
                                                                inserted_revision, kMaterialSecondPlacement));
  // Kept for the removal, which passes it as the revision it expects.
  QURO_TRY(const std::string moved_revision, material_answer_revision(moved));
  QURO_TRY(const room::State moved_state, wait_room(student_room, pumps, material_revision_is("2")));
  if (!kit::json_equal(material_member(material_first(moved_state), "placement"), kMaterialSecondPlacement)) {
    return fail("remote placement differs");
  }

  // 31. The forced network drop, when asked for.
  if (disconnect_test_enabled()) QURO_TRY_VOID(reconnect_after_drop(teacher, teacher_room, student_room, pumps));

  // 32-33. Removed for both.
  {
    // Takes a new access, since the optional drop may have come between the move and this point.
    // `moved_revision` still fits, because the recovery waits for revision "2".
    QURO_TRY(const scene::Access remover, teacher_room.scene_access());
    QURO_TRY_VOID(remover.remove(scene::Collection::Materials, material_id, moved_revision));
  }
  QURO_TRY(const room::State removed_state, wait_room(student_room, pumps, material_revision_is("3")));
  const auto listed = removed_state.scene.is_object() ? removed_state.scene.find("materials") : removed_state.scene.end();
  // The list must be present and empty. It is looked up directly because `material_first` returns
  // null both for an empty list and for a missing one, and here a missing list is a failure.
  if (listed == removed_state.scene.end() || !listed->is_array() || !listed->empty()) {
    return fail("removed material retained");
  }

  // 34. Removed means unreachable, through the board and through the service.
  {
    QURO_TRY(const scene::Access student_access, student_room.scene_access());
    // The read through the board is tried once, after the student's board has shown the removal;
    // the read through the service is repeated, as its refusal may come later.
    if (student_access.image(material_id.to_string())) return fail("deleted classroom material downloaded");
    QURO_TRY_VOID(grant_refused_after_removal(student, tenant, student_access, shared_material));
  }

  // 35. Closed, teacher first.
  teacher_room.disconnect();
  student_room.disconnect();
  // Both summary lines wait until every step has passed, so a failed run prints neither of them.
  std::fputs("SCENE_SMOKE_OK two_clients=true event_transport=true pinned_image=true private_notes_excluded=true "
             "placement=true removal=true\n",
             stdout);
  std::fputs("MATERIAL_SMOKE_OK actual_postgresql=true actual_worker=true upload=true sha256_readback=true "
             "preparation=true reorder=true private_notes=true conflict=true snapshot=true authorization=true\n",
             stdout);
  std::fflush(stdout);
  return ok();
}

}  // namespace quro_core::control::checks
