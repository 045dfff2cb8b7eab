// The panel's record, its construction, the runner and the applying of its
// results, the three operations and the product check's hooks.
#include "workspace/members/members_view.h"

#include <nlohmann/json.hpp>

#include "workspace/product/signin/signin.h"

namespace workspace::members {

namespace {

namespace control = quro_core::control;

// The enrolment list as one outcome with `notice`.
quro_core::Result<Outcome> load_members(control::Client& client, const std::string& tenant, const std::string& course,
                                        std::string notice) {
  // Blocks on the service, so it is called from work on the background pool. A failure passes the
  // client's error text on and drops `notice`.
  auto list = client.course_members(tenant, course);
  if (!list) return std::unexpected(std::move(list.error()));
  return Outcome{Outcome::Members{std::move(*list), std::move(notice)}};
}

}  // namespace

// With the filter on, whatever is not "active" is hidden, including a status other than "removed".
bool listed(const CourseMember& member, bool show_removed) {
  return show_removed || member.enrollment.status == "active";
}

// The role is tested before the status, so a teacher keeps the teacher badge even when removed,
// and never gets a button. For a student the button is the opposite of the present state: active
// offers removal, removed offers restoring.
RowLook row_look(const CourseMember& member) {
  const auto& enrollment = member.enrollment;
  const bool removed = enrollment.status == "removed";
  RowLook look;
  look.badge = enrollment.role == "teacher" ? "老师" : removed ? "已移除" : "学生";
  look.unavailable = !member.account_available;
  // A removed student whose account is gone cannot come back.
  if (enrollment.role == "student" && (!removed || member.account_available)) look.button = removed ? "恢复报名" : "移除";
  return look;
}

// A student whose status is neither of the two falls into no count, so the sum can be smaller than
// the number of students.
Counts count(const std::vector<CourseMember>& members) {
  Counts counts;
  for (const auto& member : members) {
    if (member.enrollment.role != "student") continue;
    if (member.enrollment.status == "active") ++counts.active;
    if (member.enrollment.status == "removed") ++counts.removed;
  }
  return counts;
}

MembersView MembersView::create(quro_core::control::Client client, std::string tenant, std::string course,
                                std::string title, Context& cx) {
  MembersView view(std::move(client), std::move(tenant), std::move(course), std::move(title));
  view.invite_input = cx.new_entity<input::TextInput>([](input::TextInput::Context& inner) {
    return input::TextInput::create(toolkit::SharedString(), toolkit::SharedString("对方的邮箱"), inner);
  });
  // The first load starts before the first frame, once the panel exists.
  cx.defer([](MembersView& self, Context& inner) { self.refresh(inner); });
  return view;
}

// Must run on the UI thread, where `busy` is read and set without a lock. The flag goes up before
// the task is spawned, so a second press in the same frame is already dropped. The work is moved
// into the task and shares nothing with the panel.
void MembersView::effect(std::string busy_text, Work work, Context& cx) {
  if (busy) return;
  busy = true;
  failed = false;
  status = std::move(busy_text);
  cx.spawn([work = std::move(work)](toolkit::WeakEntity<MembersView> self, toolkit::App& app) mutable -> toolkit::Task<void> {
    auto task = app.background_spawn(std::move(work));
    quro_core::Result<Outcome> result = co_await std::move(task);
    // A panel released meanwhile takes nothing.
    (void)self.update(app, [&](MembersView& view, Context& inner) { view.apply(std::move(result), inner); });
  }).detach();
  cx.notify();
}

// The busy flag falls first, on both paths; a path that left it set would block each later
// operation. The open confirmation closes whatever the result, and on failure `members` keeps the
// last list that was read.
void MembersView::apply(quro_core::Result<Outcome> result, Context& cx) {
  busy = false;
  pending.reset();
  if (!result) {
    failed = true;
    status = std::move(result.error());
    cx.notify();
    return;
  }
  std::visit(
      [&](auto&& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, Outcome::Members>) {
          members = std::move(value.list);
          loaded = true;
          // A plain load brings an empty notice, which also wipes the loading text set by
          // `effect`.
          status = std::move(value.notice);
        } else {
          invited = std::move(value.address);
          status = kInviteSent;
        }
      },
      std::move(result->value));
  cx.notify();
}

// The client and both ids are captured by value because the work may outlive the panel.
void MembersView::refresh(Context& cx) {
  effect(kLoading,
         [client = client_.clone(), tenant = tenant_, course = course_id_]() mutable {
           return load_members(client, tenant, course, "");
         },
         cx);
}

// Repeats the rules behind the row's button, since `pending` can also be filled by
// `smoke_confirm`, which takes a student of any standing.
void MembersView::change(CourseMember member, Context& cx) {
  if (member.enrollment.role != "student") return;
  const bool restore = member.enrollment.status == "removed";
  if (restore && !member.account_available) return;
  effect(restore ? kRestoring : kRemoving,
         [client = client_.clone(), tenant = tenant_, course = course_id_, enrollment = std::move(member.enrollment),
          restore]() mutable -> quro_core::Result<Outcome> {
           const auto standing = restore ? control::members::Standing::Active : control::members::Standing::Removed;
           // The write comes first and the list is read again only after it succeeds, so the rows
           // show what the service holds and not a local guess.
           if (auto written = client.set_student(tenant, course, enrollment, standing); !written) {
             return std::unexpected(std::move(written.error()));
           }
           // The write stands even when this read fails; the panel then keeps
           // its old list until the next load.
           return load_members(client, tenant, course, restore ? kRestored : kRemoved);
         },
         cx);
}

// The address is checked before any work starts, so a bad one costs no request and shows its error
// at once.
void MembersView::make_invite(Context& cx) {
  auto address = product::login::invitation_address(invite_input.read(cx.app()).content.str());
  if (!address) {
    failed = true;
    status = std::move(address.error());
    cx.notify();
    return;
  }
  // Tested here as well as in `effect`, because the next line would otherwise clear the last
  // invited address for a press that is then dropped.
  if (busy) return;
  invited.reset();
  effect(kInviting,
         [client = client_.clone(), tenant = tenant_, course = course_id_,
          address = std::move(*address)]() mutable -> quro_core::Result<Outcome> {
           auto path = client.tenant_path(tenant, "invitations");
           if (!path) return std::unexpected(std::move(path.error()));
           nlohmann::ordered_json body;
           body["role"] = "student";
           body["courseId"] = course;
           body["email"] = address;
           // The address was copied into the body, so it can still be moved into the outcome
           // below. The reply is checked for failure and its content is not used.
           auto sent = client.request_about<nlohmann::json>("POST", *path, std::move(body), "");
           if (!sent) return std::unexpected(std::move(sent.error()));
           return Outcome{Outcome::Invited{std::move(address)}};
         },
         cx);
}

// Fills the box as typing would and sends nothing; `make_invite` has to follow.
void MembersView::smoke_invite(Context& cx) {
  invite_input.update(cx.app(), [](input::TextInput& text, input::TextInput::Context& inner) {
    text.set(toolkit::SharedString(kCheckAddress), inner);
  });
}

// Opens the confirmation for the first student in list order, active or removed. With no student
// in the list, `pending` stays empty and no box is drawn.
void MembersView::smoke_confirm(Context& cx) {
  pending.reset();
  for (const auto& member : members) {
    if (member.enrollment.role == "student") {
      pending = member;
      break;
    }
  }
  cx.notify();
}

}  // namespace workspace::members
