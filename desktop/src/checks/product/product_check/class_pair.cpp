// The two sides of the product check's class: the teacher's as the product
// holds it, and a student signed in, enrolled and entered from the
// background, whose room view lives in the product window's application
// and is linked to the teacher's through memory.
#include <algorithm>

#include "checks/harness/wait.h"
#include "checks/product/product_check/class_check.h"
#include "checks/product/smoke.h"
#include "kit/random.h"
#include "kit/uuid.h"

namespace workspace::product::product_check {

using quro_core::control::Client;
using quro_core::control::room::Absent;
using quro_core::control::room::Connection;

Result<LiveClass> live_class_handles(const ProductRoot& s) {
  // The order of these checks decides which missing part is reported, and each one comes before
  // the value it guards is dereferenced.
  if (!s.catalog) return quro_core::fail("the catalog is missing");
  const auto& lessons = s.catalog->lessons;
  const auto lesson = std::ranges::find_if(lessons, [](const auto& each) { return each.title == kLessonTitle; });
  if (lesson == lessons.end()) return quro_core::fail("the check lesson is missing");
  if (!s.client) return quro_core::fail("the client is missing");
  if (!s.catalog->tenant) return quro_core::fail("the tenant is missing");
  if (!s.room) return quro_core::fail("the classroom is missing");
  // The ids are copied out of the catalog and the client is cloned, so the result keeps no
  // reference into the product root and can be held across later window steps.
  return LiveClass{s.client->clone(), *s.catalog->tenant, lesson->course_id, lesson->id, *s.room, s.media};
}

Result<std::string> classroom_address(const checks::Lookup& lookup) {
  std::optional<std::string> address = checks::text(lookup, "KELU_CLASSROOM_URL");
  if (!address) return quro_core::fail("KELU_CLASSROOM_URL is missing");
  return std::move(*address);
}

quro_core::control::members::Enrollment student_enrollment(std::string user) {
  return {std::move(user), "student", "active", "0"};
}

namespace {

// Builds a fresh client for each call, so the second entry shares no sign-in with the first; a
// refused login returns before any client is handed out.
Result<Client> student_client(const StudentSeat& seat) {
  QURO_TRY(Client student, Client::create(seat.address));
  QURO_TRY_VOID(student.development_login("student"));
  return student;
}

}  // namespace

Result<Connection> enter_as_student(Client teacher, const StudentSeat& seat) {
  QURO_TRY(Client student, student_client(seat));
  // The enrolment needs the student's user id, and that is read from the student's own catalog, so
  // the sign-in has to come first.
  QURO_TRY(const quro_core::control::Catalog own, student.catalog(std::nullopt));
  // Written with the teacher's client, and before the entry, so that the student is already a
  // member of the course when it asks for the lesson.
  QURO_TRY_VOID(teacher.set_student(seat.tenant, seat.course, student_enrollment(own.account.user.id),
                                    quro_core::control::members::Standing::Active));
  return Connection::enter(std::move(student), seat.tenant, seat.lesson, Absent::WaitForTeacher, seat.device);
}

Result<Connection> reenter_as_student(const StudentSeat& seat) {
  QURO_TRY(Client student, student_client(seat));
  // The device id is the one from the first entry, since both take it from the same seat.
  return Connection::enter(std::move(student), seat.tenant, seat.lesson, Absent::WaitForTeacher, seat.device);
}

Result<void> show_room(Walk& walk, const Room& room) {
  return on_root(walk, [&](ProductRoot& s, ProductRoot::Context& cx) {
    s.room = room;
    cx.notify();
  });
}

// The callback holds the root handle by value, not the walk, so it can be stored by the check it
// is handed to.
room::board_check::Show room_show(Walk& walk) {
  // Called from inside the checks' own window steps, so it updates the
  // root directly rather than through another window step.
  return [root = walk.root](const Room& room, toolkit::App& app) {
    root.update(app, [&](ProductRoot& s, ProductRoot::Context& cx) {
      s.room = room;
      cx.notify();
    });
  };
}

// The connection and the title are moved through both lambdas into the new view, so the body can
// run only once per call.
Result<Room> open_student_room(Walk& walk, const LiveClass& live, Connection connection, std::string title) {
  return on_root(walk, [&](ProductRoot&, ProductRoot::Context& cx) {
    return cx.app().new_entity<room::RoomView>([&](room::RoomView::Context& inner) {
      return room::RoomView::create(std::move(connection), std::move(title), live.course, live.media, inner);
    });
  });
}

Result<void> pair_rooms(Walk& walk, const Room& teacher, const Room& student) {
  return on_root(walk, [&](ProductRoot&, ProductRoot::Context& cx) { room::RoomView::smoke_pair(teacher, student, cx.app()); });
}

// Runs in a fixed order: the handles are read on the root, the network work goes to the
// background, and the view is made and paired back in window steps. The first failure ends it with
// that step's message.
toolkit::Task<Result<ClassPair>> bring_in_student(Walk& walk) {
  CHECK_TRY(LiveClass live, on_root(walk, [](ProductRoot& s, ProductRoot::Context&) { return live_class_handles(s); }));
  CHECK_TRY(std::string address, classroom_address(checks::process_environment()));
  // The device id is random for each run and then stays fixed in the seat, which the returned pair
  // carries on for the rejoin.
  StudentSeat seat{std::move(address), live.tenant, live.course, live.lesson,
                   quro_core::kit::Uuid::v4(quro_core::kit::system_random()).to_string()};
  // The task owns a clone of the client and a copy of the seat, so it touches neither the window's
  // state nor this coroutine's locals; mutable lets it move the clone on.
  auto entry = walk.app.background_spawn([teacher = live.client.clone(), seat]() mutable {
    return enter_as_student(std::move(teacher), seat);
  });
  Result<Connection> connection = co_await std::move(entry);
  if (!connection) co_return quro_core::fail(connection.error());
  CHECK_TRY(Room student, open_student_room(walk, live, std::move(*connection), std::string(kStudentRoomTitle)));
  CHECK_TRY_VOID(pair_rooms(walk, live.teacher, student));
  // The pair keeps a plain pointer to the walk, so the walk must outlive it.
  co_return ClassPair{&walk, std::move(live), std::move(seat), std::move(student), std::nullopt};
}

}  // namespace workspace::product::product_check
