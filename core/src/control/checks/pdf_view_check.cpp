/*
 * Runs one shared PDF view through its whole ownership cycle against a live service, as two
 * participants joined from the same process. Access::join signs in, joins the room and keeps the
 * identifiers that later requests must carry; the view calls then all go through Access::req.
 * smoke passes the control epoch or revision of one answer into the next request, so its steps
 * cannot be reordered freely. The replica is local: it takes proposals at once and learns what the
 * service confirmed only through observe.
 */
#include "control/checks/pdf_view_check.h"

#include <cstdio>

#include "control/checks/memory_events.h"
#include "control/decode.h"
#include "control/materials/originals.h"
#include "kit/random.h"
#include "scene/shared_pdf/view_state.h"

namespace quro_core::control::pdf_view_check {
namespace {

using nlohmann::ordered_json;

constexpr std::string_view kJoinMissingField = "测试响应缺少字段";
constexpr std::string_view kViewReleaseFailed = "释放或恢复阅读位置失败";

// The text at `object`.`outer`.`inner`, when both are there and it is a string.
Result<std::string> join_text(const ordered_json& object, const char* outer, const char* inner) {
  if (!object.is_object()) return fail(kJoinMissingField);
  const auto first = object.find(outer);
  if (first == object.end() || !first->is_object()) return fail(kJoinMissingField);
  const auto second = first->find(inner);
  // An absent field and one that is not text give the same failure, so a JSON number 7 is refused
  // here although the text "7" passes.
  if (second == first->end() || !second->is_string()) return fail(kJoinMissingField);
  return second->get<std::string>();
}

Result<kit::Uuid> join_uuid(const ordered_json& answer, const char* outer, const char* inner) {
  QURO_TRY(const std::string text, join_text(answer, outer, inner));
  auto parsed = kit::Uuid::parse(text);
  // Reached only when the field is there and is text; a missing one has already failed in
  // join_text with its own message.
  if (!parsed) return fail("响应编号无效");
  return *parsed;
}

Result<std::uint64_t> join_number(const ordered_json& answer, const char* outer, const char* inner) {
  QURO_TRY(const std::string text, join_text(answer, outer, inner));
  // The service sends versions and lease terms as text, and they are turned into integers here for
  // the holder.
  const auto value = materials::read_size_text(text);
  if (!value) return fail("响应版本无效");
  return *value;
}

pdf_view::Anchor view_at_height(pdf_view::Anchor anchor, double y) {
  // The anchor came in by value, so the caller's copy keeps its height and several proposals can
  // start from the same one.
  anchor.point.y = y;
  return anchor;
}

}  // namespace

Result<pdf_view::Holder> read_join(const ordered_json& answer, std::string& connection_id, std::string& lease_term) {
  pdf_view::Holder holder;
  QURO_TRY(holder.participant_id, join_uuid(answer, "participant", "id"));
  QURO_TRY(holder.participant_version, join_number(answer, "participant", "version"));
  QURO_TRY(holder.connection_id, join_uuid(answer, "connection", "id"));
  QURO_TRY(holder.lease_term, join_number(answer, "connection", "leaseTerm"));
  // The same two fields are read again as raw text, to be sent back exactly as they came. Both
  // were already read as text for the holder, so by now these reads succeed, and the output
  // strings are written only after the whole holder has been parsed.
  QURO_TRY(connection_id, join_text(answer, "connection", "id"));
  QURO_TRY(lease_term, join_text(answer, "connection", "leaseTerm"));
  return holder;
}

Result<Access> Access::join(std::string_view address, std::string_view tenant, std::string_view room,
                            std::string_view role) {
  QURO_TRY(Client client, Client::create(address));
  QURO_TRY_VOID(client.development_login(role));
  QURO_TRY(const std::string path, client.tenant_path(tenant, "sessions/" + std::string(room) + "/join"));
  // A new random device id is made for each join, so the teacher and the student do not share one
  // although they run in one process.
  const ordered_json body{{"deviceId", kit::Uuid::v4(kit::system_random()).to_string()},
                          {"takeOver", true},
                          {"capabilities",
                           {{"provider", "self"},
                            {"audioTap", false},
                            {"screen", false},
                            {"video", true},
                            {"maxPublishers", 2},
                            {"maxSubscriptions", 2},
                            {"protocolVersion", "1.0"}}}};
  QURO_TRY(const ordered_json answer, client.request<ordered_json>("POST", path, body));
  // The client is moved in after its last use in this function. The ids and the holder start empty
  // and are filled by read_join; if that fails, the half-filled value is dropped.
  Access access{std::move(client), std::string(tenant), std::string(room), {}, {}, {}};
  QURO_TRY(access.holder, read_join(answer, access.connection_id, access.lease_term));
  return access;
}

Result<pdf_view::State> Access::req(const kit::Uuid& instance, std::string_view suffix,
                                    std::optional<ordered_json> body) const {
  // This method is const, so the request is made on a clone and not on the member.
  Client requester = client.clone();
  QURO_TRY(const std::string path,
           requester.material_path(tenant, "classrooms/" + room + "/materials/" + instance.to_string() + "/view" +
                                               std::string(suffix)));
  std::optional<ordered_json> sent;
  if (body) {
    // The connection fields are assigned after the caller's body is taken over, so they replace
    // members of the same name and otherwise go to the end, as ordered_json keeps insertion order.
    sent = std::move(*body);
    (*sent)["connectionId"] = connection_id;
    (*sent)["leaseTerm"] = lease_term;
  }
  // An optional that has been moved from still holds a value, so the verb comes out right
  // whichever argument is evaluated first.
  QURO_TRY(const ordered_json answer, requester.request<ordered_json>(sent ? "POST" : "GET", path, std::move(sent)));
  auto state = pdf_view::State::read(answer);
  if (!state) return fail(std::string(kBadAnswerFormat));
  return std::move(*state);
}

Result<pdf_view::State> Access::pdf_view_control(const kit::Uuid& instance, std::uint64_t expected_control_epoch,
                                                 const std::optional<kit::Uuid>& owner) const {
  // An owner hands control to that participant, and no owner releases it. The epoch should come
  // from the latest state seen, as smoke does with s0, renewed and taken.
  return req(instance, "/control", pdf_view::control_body(expected_control_epoch, owner));
}

Result<pdf_view::State> Access::pdf_view_renew(const kit::Uuid& instance, std::uint64_t expected_revision,
                                               std::uint64_t control_epoch) const {
  // The revision and the epoch are both plain 64-bit integers, in the opposite order to the body's
  // members, so swapped arguments would compile without a warning.
  return req(instance, "/renew",
             ordered_json{{"controlEpoch", pdf_view::decimal::serialize(control_epoch)},
                          {"expectedViewRevision", pdf_view::decimal::serialize(expected_revision)}});
}

Result<pdf_view::State> Access::pdf_view_commit(const kit::Uuid& instance, const pdf_view::Step& proposal) const {
  // With an empty suffix the step is posted to the view's own path, the one that a request without
  // a body reads.
  return req(instance, "", pdf_view::commit_body(proposal));
}

Result<void> smoke() {
  // 1-2. The test parameters.
  std::string values[4];
  // The order matters: the values are used by position below, as address, tenant, room and
  // instance.
  const char* names[4] = {"KELU_CLASSROOM_URL", "KELU_VIEW_TENANT", "KELU_VIEW_ROOM", "KELU_VIEW_INSTANCE"};
  for (int index = 0; index < 4; ++index) {
    auto value = checks::environment_text(names[index]);
    if (!value) return fail(std::string("缺少测试参数 ") + names[index]);
    values[index] = std::move(*value);
  }
  const auto parsed_instance = kit::Uuid::parse(values[3]);
  if (!parsed_instance) return fail("素材编号无效");
  const kit::Uuid instance = *parsed_instance;
  constexpr std::int64_t kEpoch = 0;  // ownership never depends on the lease's end here

  // 3-5. Both join; the teacher hands control to the student.
  QURO_TRY(const Access teacher, Access::join(values[0], values[1], values[2], "teacher"));
  QURO_TRY(const Access student, Access::join(values[0], values[1], values[2], "student"));
  // Read only for its control epoch, which the handover has to name.
  QURO_TRY(const pdf_view::State s0, teacher.req(instance, "", std::nullopt));
  QURO_TRY(const pdf_view::State s1, teacher.pdf_view_control(instance, s0.control_epoch, student.holder.participant_id));

  // 6-7. The student scrolls ahead twice.
  QURO_TRY(const pdf_view::State s2, student.req(instance, "", std::nullopt));
  // The replica starts from the student's own read made after the handover, so it begins with the
  // student as controller.
  QURO_TRY(pdf_view::Replica replica, pdf_view::Replica::create(s2));
  QURO_TRY(const pdf_view::Step p1, replica.propose(view_at_height(s1.anchor, 0.7), student.holder, kEpoch));
  // Both steps are proposed before either is committed. They differ only in height, 0.7 and then
  // 0.9, which lets the next steps tell which one is shown.
  QURO_TRY(const pdf_view::Step p2, replica.propose(view_at_height(s1.anchor, 0.9), student.holder, kEpoch));

  // 8. The older step is confirmed late; the newer one stays on screen.
  QURO_TRY(const pdf_view::State c1, student.pdf_view_commit(instance, p1));
  QURO_TRY_VOID(replica.observe(c1));
  // The service has confirmed 0.7 at this point, but the display must stay at 0.9, or the page
  // would jump back under a user who is still scrolling.
  if (!(replica.displayed(student.holder, kEpoch) == p2.anchor)) return fail("迟到确认回退了本地视野");

  // 9. The newer step is confirmed and nothing stays pending.
  QURO_TRY(const pdf_view::State c2, student.pdf_view_commit(instance, p2));
  QURO_TRY_VOID(replica.observe(c2));
  // A pending step counts as a failure only while the student still owns the committed view.
  if (replica.pending(student.holder, kEpoch) && replica.committed().owned_by(student.holder, kEpoch)) {
    return fail("确认后仍保留待提交视野");
  }

  // 10. A repeated commit is the same version.
  QURO_TRY(const pdf_view::State repeated, student.pdf_view_commit(instance, p2));
  // The whole states are compared, so a retry that changed anything in the answer would fail as
  // well.
  if (!(repeated == c2)) return fail("重复提交创建了新版本");

  // 11. Renewed.
  QURO_TRY(const pdf_view::State renewed, student.pdf_view_renew(instance, c2.revision, c2.control_epoch));
  // The revision must grow: if the commit gave 5, a renewal that answers 5 fails and 6 passes.
  if (renewed.revision <= c2.revision) return fail("续租未更新版本");

  // 12-13. The teacher takes control; the student can no longer write.
  QURO_TRY(const pdf_view::State taken,
           teacher.pdf_view_control(instance, renewed.control_epoch, teacher.holder.participant_id));
  // An error is the wanted result here, so the call is tested directly and not wrapped in
  // QURO_TRY. The step is the same p2 that was accepted twice before the handover.
  if (student.pdf_view_commit(instance, p2)) return fail("旧控制者仍可写入");

  // 14-15. Released where the student left it, and read back the same.
  QURO_TRY(const pdf_view::State released, teacher.pdf_view_control(instance, taken.control_epoch, std::nullopt));
  // Renewal, handover and release must not move the view, so it still has to stand at the 0.9 of
  // the student's last step, now without a controller.
  if (released.controller || !(released.anchor == p2.anchor)) return fail(kViewReleaseFailed);
  QURO_TRY(const pdf_view::State restored, student.req(instance, "", std::nullopt));
  if (!(restored == released)) return fail(kViewReleaseFailed);

  std::fputs("PDF_VIEW_SMOKE_OK: grant, optimistic scroll, commit, retry, renew, transfer, release, restore\n", stdout);
  std::fflush(stdout);
  return ok();
}

}  // namespace quro_core::control::pdf_view_check
