// The product's action flows: what each starter copies for its work, the
// status text it shows, and the service calls its work makes in order. The
// first failing call ends the work with its message.
#include <algorithm>

#include "control/catalog_pages.h"
#include "control/materials/library.h"
#include "control/quick.h"
#include "control/recordings/upload.h"
#include "control/room/connection.h"
#include "kit/text.h"
#include "media_diagnostics.h"
#include "workspace/product/product_root.h"
#include "workspace/product/signin/signin.h"

namespace workspace::product {
namespace {

using quro_core::control::Client;
using quro_core::control::room::Absent;
using quro_core::control::room::Connection;

// The last step of each flow that enters a room. It takes the connection over and moves it into
// shared ownership; `link` is passed only by the quick class flows that have one to show.
ActionResult entered(Connection connection, const quro_core::control::Lesson& lesson,
                     std::optional<std::string> link = std::nullopt) {
  return Outcome{outcome::Entered{std::make_shared<Connection>(std::move(connection)), lesson.title, lesson.course_id,
                                  std::move(link)}};
}

// The shared ending of sign-in, studio switch and invitation answers. The sign-ins pass no tenant;
// the others name the studio they want loaded.
ActionResult catalog_outcome(Client& client, const std::optional<std::string>& tenant) {
  QURO_TRY(auto loaded, client.catalog(tenant));
  return Outcome{outcome::Catalog{std::move(loaded), std::nullopt}};
}

}  // namespace

// The code's lifetime as the status line says it: 10 minutes for 600 s,
// else the service's seconds in whole minutes, rounded up.
std::uint64_t code_minutes(std::uint64_t expires_in) { return expires_in == 600 ? 10 : (expires_in + 59) / 60; }

// Checks the answer to a code request: a 43-byte challenge, a lifetime that
// is not 0 and a resend wait of at most an hour.
bool challenge_usable(const quro_core::control::email_auth::Challenge& answer) {
  // `send_email_code` runs this before it adds `retry_after` to the clock, so an answer can hold
  // back the next request for an hour at most: 3600 passes, 3601 does not.
  return answer.challenge.size() == 43 && answer.expires_in != 0 && answer.retry_after <= 3600;
}

void ProductRoot::recordings(std::string lesson, Context& cx) {
  if (!client || !catalog || !catalog->tenant) return;
  // The work gets a cloned client and copies of the ids, so it reads nothing from this object
  // while it runs. The other flows here follow the same pattern.
  effect("正在读取录像…",
         [work_client = client->clone(), tenant = *catalog->tenant, lesson]() mutable -> ActionResult {
           QURO_TRY(auto list, quro_core::control::recordings::list(work_client, tenant, lesson));
           return Outcome{outcome::Recordings{lesson, std::move(list)}};
         },
         cx);
}

void ProductRoot::switch_studio(std::string tenant, Context& cx) {
  if (busy || !client) return;
  // The page changes at once, before the new catalog has loaded.
  page = Page(Page::Home);
  effect("正在切换工作室…",
         [work_client = client->clone(), tenant = std::optional<std::string>(std::move(tenant))]() mutable {
           return catalog_outcome(work_client, tenant);
         },
         cx);
}

void ProductRoot::open_board(Context& cx) {
  // `entering` has confirmed the client, catalog and tenant, which is why they are dereferenced
  // below without another check.
  if (busy || !entering(cx)) return;
  quro_core::media_diagnostics::event("class-entering", nlohmann::ordered_json{{"freeBoard", true}});
  effect("正在打开自由白板…",
         [work_client = client->clone(), tenant = *catalog->tenant, device = device_id]() mutable -> ActionResult {
           QURO_TRY(auto board, Connection::free_board(work_client, tenant, device));
           // Moving the connection out leaves `board.lesson` untouched, as it is a separate
           // member.
           return entered(std::move(board.connection), board.lesson);
         },
         cx);
}

void ProductRoot::login_email(Context& cx) {
  if (busy || !validate_login(cx) || !client) return;
  const std::string address = login::normalised_email(text_of(email_input, cx.app()));
  // A challenge belongs to the address it was requested for. If the field now holds another
  // address, the stored challenge is left out. Both sides are compared in normalised form, so a
  // difference that normalising removes does not lose it.
  const std::string challenge = code_challenge && code_challenge->first == address ? code_challenge->second : "";
  const std::string code(quro_core::kit::trim_unicode_white_space(text_of(code_input, cx.app())));
  // Stays none outside password mode, which differs from an empty password: the service call can
  // tell that no password was offered.
  std::optional<std::string> password;
  if (password_mode) password = text_of(password_input, cx.app());
  // The typed password leaves the form as soon as the sign-in starts.
  clear_input(password_input, cx.app());
  effect("正在登录…",
         [work_client = client->clone(), address, challenge, code, password]() mutable -> ActionResult {
           std::optional<std::string_view> secret;
           // `secret` is only a view; the string it refers to is the closure's own copy, which
           // lives through the call.
           if (password) secret = *password;
           QURO_TRY_VOID(work_client.email_login(address, challenge, code, secret));
           return catalog_outcome(work_client, std::nullopt);
         },
         cx);
}

void ProductRoot::save_password(Context& cx) {
  if (busy) return;
  const std::string password = text_of(password_input, cx.app());
  // The two entries are compared exactly as typed, without trimming, and before the length check,
  // so a pair that is both different and too short reports the mismatch.
  if (password != text_of(confirm_input, cx.app())) {
    status = "两次输入的密码不一致";
    status_error = true;
    cx.notify();
    return;
  }
  if (!login::long_enough_password(password)) {
    status = std::string(login::kPasswordTooShort);
    status_error = true;
    cx.notify();
    return;
  }
  if (!client) return;
  effect("正在设置密码…",
         [work_client = client->clone(), password]() mutable -> ActionResult {
           QURO_TRY_VOID(work_client.set_email_password(password));
           return Outcome{outcome::PasswordSet{}};
         },
         cx);
}

void ProductRoot::send_email_code(Context& cx) {
  if (busy || !validate_login_email(cx)) return;
  // The wait ends exactly at the deadline: a request at that instant is let through. No deadline
  // means no wait.
  if (resend_at && cx.app().clock().now() < *resend_at) {
    status = "请等待 60 秒再发送验证码";
    status_error = true;
    cx.notify();
    return;
  }
  if (!client) return;
  const std::string address = login::normalised_email(text_of(email_input, cx.app()));
  // The deadline is on the window's clock, the one the countdown reads.
  effect("正在发送验证码…",
         [work_client = client->clone(), address, clock = &cx.app().clock()]() mutable -> ActionResult {
           QURO_TRY(auto answer, work_client.request_email_code(address));
           if (!challenge_usable(answer)) return quro_core::fail(kBadCodeAnswer);
           // Counted from the arrival of the answer, not from the click, so a slow reply does not
           // shorten the wait. With `retry_after` 60 the next request is possible 60 seconds after
           // the answer.
           const auto deadline = clock->now() + std::chrono::seconds(answer.retry_after);
           // The address travels with its challenge, in the normalised form that `login_email`
           // compares against.
           return Outcome{outcome::CodeSent{address, answer.challenge, deadline, answer.expires_in}};
         },
         cx);
}

void ProductRoot::send_invitation(std::optional<std::string> course, Context& cx) {
  if (busy || !client) return;
  // On failure the checked address carries the message to show, and nothing has been changed or
  // sent yet.
  auto checked = login::invitation_address(text_of(invite_input, cx.app()));
  if (!checked) {
    status = std::move(checked.error());
    status_error = true;
    cx.notify();
    return;
  }
  const std::string address = std::move(*checked);
  // The previous result is dropped before the new request starts, so it is not still held while
  // this one runs.
  invited.reset();
  invited_course = course;
  auto invitations = path("invitations");
  if (!invitations) return;
  nlohmann::ordered_json body{{"role", "student"}, {"email", address}};
  // The key is left out altogether without a course, rather than sent as null.
  if (course) body["courseId"] = *course;
  effect("正在发送邀请…",
         [work_client = client->clone(), address, target = *invitations, body, tenant = catalog->tenant]() mutable -> ActionResult {
           QURO_TRY_VOID(work_client.request_about<nlohmann::json>("POST", target, body, ""));
           // The catalog is loaded again after the invitation is posted, for the same tenant, so
           // the outcome carries the state that follows it.
           QURO_TRY(auto loaded, work_client.catalog(tenant));
           return Outcome{outcome::Invited{std::move(loaded), address}};
         },
         cx);
}

void ProductRoot::respond_invitation(const quro_core::control::PendingInvitation& invitation, bool accept, Context& cx) {
  if (busy || !client) return;
  // Chooses the studio to load afterwards: accepting moves to the inviting studio, declining stays
  // in the current one, or names none when no catalog is loaded.
  std::optional<std::string> preferred = accept ? std::optional<std::string>(invitation.tenant_id)
                                                : (catalog ? catalog->tenant : std::nullopt);
  effect(accept ? "正在加入课程…" : "正在拒绝邀请…",
         [work_client = client->clone(), id = invitation.id, tenant = invitation.tenant_id, accept, preferred]() mutable -> ActionResult {
           // The path is built for the inviting tenant, not the current one, since the invitation
           // may come from a studio the user is not in.
           QURO_TRY(auto target, work_client.tenant_path(tenant, accept ? "invitations/accept" : "invitations/decline"));
           QURO_TRY_VOID(work_client.request_about<nlohmann::json>("POST", target, nlohmann::ordered_json{{"id", id}}, ""));
           return catalog_outcome(work_client, preferred);
         },
         cx);
  // The user continues in the studio just joined, from its home page.
  if (accept) page = Page(Page::Home);
}

// Goes beyond `free_to_enter` by requiring a signed-in state with a chosen studio. `open_board`,
// `enter` and `open_quick` depend on it before they dereference the tenant; the two join flows
// call `free_to_enter` directly, as their tenant comes from the service's answer.
bool ProductRoot::entering(Context& cx) {
  if (!free_to_enter(cx)) return false;
  return client && catalog && catalog->tenant;
}

void ProductRoot::enter(quro_core::control::Lesson lesson, bool teacher, bool check, Context& cx) {
  if (busy || !entering(cx)) return;
  quro_core::media_diagnostics::event("class-entering", nlohmann::ordered_json{{"lessonId", lesson.id}, {"teacher", teacher}});
  effect("正在进入课堂…",
         [work_client = client->clone(), tenant = *catalog->tenant, lesson, teacher, check, device = device_id]() mutable -> ActionResult {
           if (check) {
             auto library = work_client.material_library(tenant, lesson.course_id);
             // Stops before the room when no preparation has items, and hands back the lesson
             // instead. An empty list counts as well, because `none_of` is true for it: counts 0
             // and 0 stop, 0 and 3 go on. If the library cannot be loaded, the check is skipped
             // and entering continues.
             if (library && std::ranges::none_of(library->preparations, [](const auto& prepared) { return prepared.item_count > 0; })) {
               return Outcome{outcome::Lesson{lesson}};
             }
           }
           // The role decides what happens when the room is absent: `Absent::Create` for a
           // teacher, `Absent::WaitForTeacher` for anyone else.
           QURO_TRY(auto connection, Connection::enter(work_client, tenant, lesson.id,
                                                       teacher ? Absent::Create : Absent::WaitForTeacher, device));
           return entered(std::move(connection), lesson);
         },
         cx);
}

void ProductRoot::login(std::optional<std::string> development_role, Context& cx) {
  if (busy || !client) return;
  // Each sign-in gets its own flag, so a cancel of an earlier attempt cannot end this one. The
  // member and the work share it, which lets the window signal a browser sign-in already under
  // way.
  cancel = std::make_shared<std::atomic<bool>>(false);
  effect("正在登录，请在浏览器完成验证…",
         [work_client = client->clone(), development_role, flag = cancel]() mutable -> ActionResult {
           if (development_role) {
             QURO_TRY_VOID(work_client.development_login(*development_role));
           } else {
             QURO_TRY_VOID(work_client.browser_login(flag));
           }
           return catalog_outcome(work_client, std::nullopt);
         },
         cx);
}

void ProductRoot::open_quick(Context& cx) {
  if (busy || !entering(cx)) return;
  quro_core::media_diagnostics::event("class-entering", nlohmann::ordered_json{{"quickClass", true}});
  effect("正在打开快速上课…",
         [work_client = client->clone(), tenant = *catalog->tenant, device = device_id]() mutable -> ActionResult {
           // The class must be fetched first, because its answer supplies both the lesson id to
           // enter and the link passed on.
           QURO_TRY(auto quick, work_client.quick_class(tenant));
           QURO_TRY(auto connection, Connection::enter(work_client, tenant, quick.lesson.id, Absent::Create, device));
           return entered(std::move(connection), quick.lesson, quick.link);
         },
         cx);
}

void ProductRoot::join_by_name(Context& cx) {
  if (busy || !join || !join->code) return;
  // A name that is refused leaves its message on the join form rather than in the status line, and
  // the flow ends before anything is remembered.
  auto name = quick::guest_name(text_of(guest_name_input, cx.app()));
  if (!name) {
    join->message = name.error();
    cx.notify();
    return;
  }
  if (!free_to_enter(cx)) return;
  quick::remember_name(*name);
  quro_core::media_diagnostics::event("class-entering", nlohmann::ordered_json{{"quickClass", true}, {"guest", true}});
  // A guest need not be signed in. An existing client is cloned; without one, the work creates its
  // own from the address field, whose text is read now, when the flow starts.
  std::optional<Client> held;
  if (client) held = client->clone();
  effect("正在进入课堂…",
         [held, address = text_of(address_input, cx.app()), code = *join->code, name = *name,
          device = device_id]() mutable -> ActionResult {
           if (!held) {
             QURO_TRY(auto made, Client::create(address));
             held = std::move(made);
           }
           QURO_TRY(auto guest, held->quick_guest(code, name, device));
           // From here the guest's own client is used, not `held`, and the tenant and lesson come
           // from the service's entry.
           QURO_TRY(auto connection, Connection::enter(guest.client, guest.entry.tenant_id, guest.entry.lesson.id,
                                                       Absent::WaitForTeacher, device));
           return entered(std::move(connection), guest.entry.lesson);
         },
         cx);
}

void ProductRoot::join_as_account(Context& cx) {
  if (busy || !client || !catalog || !join || !join->code || !free_to_enter(cx)) return;
  quro_core::media_diagnostics::event("class-entering", nlohmann::ordered_json{{"quickClass", true}, {"guest", false}});
  effect("正在进入课堂…",
         [work_client = client->clone(), code = *join->code, device = device_id]() mutable -> ActionResult {
           QURO_TRY(auto entry, work_client.quick_join(code));
           // The role comes from the service's answer for this code, not from the window, and
           // decides both the link and the absent-room choice.
           const bool teacher = entry.role == "teacher";
           std::optional<std::string> link;
           if (teacher) {
             // The link is an extra: if this call fails, `link` stays none and the teacher still
             // enters the room.
             if (auto own = work_client.quick_class(entry.tenant_id)) link = own->link;
           }
           QURO_TRY(auto connection, Connection::enter(work_client, entry.tenant_id, entry.lesson.id,
                                                       teacher ? Absent::Create : Absent::WaitForTeacher, device));
           return entered(std::move(connection), entry.lesson, std::move(link));
         },
         cx);
}

}  // namespace workspace::product
