// The course members panel: who is enrolled in one course, with a student
// taken out of the course or back in, and a student invited by e-mail.
//
// The panel holds its own clone of the signed-in client and runs one
// service operation at a time through `effect`: the blocking calls run on
// the background pool with copies of the client and ids, and the result is
// applied on the UI thread through a weak handle, so a result that finds
// the panel released is dropped. `busy` is the only guard; with one
// operation in flight there is nothing to tell apart, so no generation.
//
// Sources: members_view.cpp (record, runner, operations, check hooks) and
// members_screen.cpp (the frame, its buttons and the member rows).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "control/client.h"
#include "control/members.h"
#include "kit/result.h"
#include "text_input/text_input.h"
#include "toolkit/element.h"
#include "toolkit/entity.h"
#include "toolkit/long_list.h"
#include "toolkit/window.h"
#include "widgets/control.h"

namespace workspace::members {

using quro_core::control::members::CourseMember;

// Emitted by the back control: the product window drops the panel.
struct Closed {};

// The success value of one operation.
struct Outcome {
  // The course's members in the service's order, and the notice to show
  // (empty after a plain load).
  struct Members {
    std::vector<CourseMember> list;
    std::string notice;
  };
  // The address the invitation went to, as sent.
  struct Invited {
    std::string address;
  };

  std::variant<Members, Invited> value;
};

// Texts of the panel, word for word.
inline constexpr const char* kLoading = "正在读取课程成员…";
inline constexpr const char* kRemoving = "正在移除学生…";
inline constexpr const char* kRestoring = "正在恢复报名…";
inline constexpr const char* kInviting = "正在发送邀请…";
inline constexpr const char* kRemoved = "学生已移除，课堂访问已撤销";
inline constexpr const char* kRestored = "报名已恢复，可参加后续课堂";
inline constexpr const char* kInviteSent = "邀请已发送，等待对方同意（48 小时内有效）";
inline constexpr const char* kNoAddress = "请先填写对方邮箱";
// The address the product check invites: a student on a reserved test
// domain, so that no real mailbox is ever written to.
inline constexpr const char* kCheckAddress = "smoke-student@example.test";

class MembersView {
 public:
  using Context = toolkit::Context<MembersView>;
  using Input = toolkit::Entity<input::TextInput>;
  // A unit of background work: owns what it needs, touches no view.
  using Work = std::function<quro_core::Result<Outcome>()>;

  // Starts the first load before the first frame.
  static MembersView create(quro_core::control::Client client, std::string tenant, std::string course,
                            std::string title, Context& cx);

  toolkit::AnyElement render(toolkit::Window& window, Context& cx);

  // --- The runner and what it runs ------------------------------------------
  // Dropped while busy; otherwise shows `busy_text` and runs `work` in the
  // background.
  void effect(std::string busy_text, Work work, Context& cx);
  void apply(quro_core::Result<Outcome> result, Context& cx);
  void refresh(Context& cx);
  // Removes an enrolled student or restores a removed one; anyone else, and
  // a removed student whose account is gone, is passed over.
  void change(CourseMember member, Context& cx);
  void make_invite(Context& cx);

  // --- Hooks of the product check ---------------------------------------------
  void smoke_invite(Context& cx);
  void smoke_confirm(Context& cx);

  // --- Drawing ------------------------------------------------------------------
  // A text button of the panel: faded while busy; presses still reach the
  // handler, which decides for itself.
  toolkit::Div action(toolkit::ElementId id, toolkit::SharedString label, bool primary, Context& cx,
                      ui::Handler<MembersView> handler) const;
  toolkit::Div member_row(const CourseMember& member, Context& cx) const;

  const std::string& tenant() const { return tenant_; }
  const std::string& course() const { return course_id_; }
  const std::string& title() const { return course_title_; }

  // --- The record ---------------------------------------------------------------
  std::vector<CourseMember> members;
  bool loaded = false;
  bool show_removed = false;
  bool busy = false;
  bool failed = false;
  std::string status;
  std::optional<std::string> invited;
  std::optional<CourseMember> pending;
  Input invite_input;

 private:
  MembersView(quro_core::control::Client client, std::string tenant, std::string course, std::string title)
      : client_(std::move(client)), tenant_(std::move(tenant)), course_id_(std::move(course)),
        course_title_(std::move(title)) {}

  toolkit::Div heading(Context& cx) const;
  toolkit::Div toolbar(Context& cx) const;
  toolkit::Div confirmation(const CourseMember& member, Context& cx) const;
  toolkit::Div member_list(toolkit::Window& window, Context& cx) const;
  // The member rows' heights: a course may hold thousands of members, so
  // the list builds only the rows near the view.
  std::shared_ptr<toolkit::LongList> rows = std::make_shared<toolkit::LongList>(58, 400, 8);

  quro_core::control::Client client_;
  std::string tenant_;
  std::string course_id_;
  std::string course_title_;
};

// Whether a member has a row with the removed enrolments hidden.
bool listed(const CourseMember& member, bool show_removed);
// What a member's row shows besides the name: its badge, whether the
// account is gone, and its button's label (none: no button).
struct RowLook {
  std::string badge;
  bool unavailable = false;
  std::optional<std::string> button;
  friend bool operator==(const RowLook&, const RowLook&) = default;
};
RowLook row_look(const CourseMember& member);
// Active and removed students; members of any other role are not counted.
struct Counts {
  std::size_t active = 0;
  std::size_t removed = 0;
};
Counts count(const std::vector<CourseMember>& members);

}  // namespace workspace::members
