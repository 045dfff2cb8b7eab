// The product check's second side of the class against the local test
// service: the student signed in, enrolled from version "0" and entered in
// the teacher's lesson, two room views in one process linked through
// memory, a star that reaches both, and the student's rejoin over a placed
// picture, which keeps its placement on a new room view.
#include <gtest/gtest.h>

#include "checks/product/product_check/class_check.h"
#include "checks/product/product_check/convergence.h"
#include "checks/room/board_check.h"
#include "workspace/room/room_pair_support.h"

namespace product_class_pair_testing {

using nlohmann::json;
using room_testing::RoomViewTest;
using workspace::room::RoomView;
namespace product_check = workspace::product::product_check;

// Drives a teacher's and a student's room view through entry, refusal and rejoin, with helpers for
// the seat, the logged enrolments and the projected pictures. Each test opens the teacher's view
// first, because the student's first entry goes through that view's client. A successful entry is
// moved into a view of its own, and only then are the two views linked. The rejoin takes the seat
// alone, without the teacher's client.
class ProductClassPair : public RoomViewTest {
 protected:
  product_check::StudentSeat seat() const {
    return {service().url(), tenant_, course_, lesson_, room_testing::room_test_id()};
  }
  // Keeps only the PUTs, so a read of the same path does not count as an enrolment. The log runs
  // on from the last clear_requests, so clear it just before the action to be counted.
  std::vector<quro_test::LoggedRequest> enrolments() {
    std::vector<quro_test::LoggedRequest> puts;
    for (auto& request : control().requests("/v1/tenants/" + tenant_ + "/courses/" + course_ + "/enrollments")) {
      if (request.method == "PUT") puts.push_back(std::move(request));
    }
    return puts;
  }
  // Returns a reference into the room's live scene: read it afresh at each poll and do not hold it
  // across an update.
  const auto& projection_of(const toolkit::Entity<RoomView>& room) { return read(room).record().cloud.read(*app_).projected_materials; }
};

TEST_F(ProductClassPair, TheStudentIsEnrolledFromVersionZeroEntersAndSeesTheTeachersStar) {
  auto teacher = view(open(true), false);
  control().clear_requests();
  auto entered = product_check::enter_as_student(read(teacher).record().connection->client(), seat());
  ASSERT_TRUE(entered) << entered.error();

  const auto puts = enrolments();
  ASSERT_EQ(puts.size(), 1u);
  const json body = json::parse(puts[0].body);
  // With the four members checked below, a size of four means that no further field was sent.
  EXPECT_EQ(body.size(), 4u) << puts[0].body;
  EXPECT_EQ(body["role"], "student");
  EXPECT_EQ(body["status"], "active");
  EXPECT_EQ(body["expectedVersion"], "0");
  const std::string user = body["userId"].get<std::string>();
  EXPECT_FALSE(user.empty());

  auto student = view(std::move(*entered), false);
  EXPECT_EQ(read(student).record().state.role(), "student");
  RoomView::smoke_pair(teacher, student, *app_);
  ASSERT_TRUE(settle([&] { return !student_record(teacher).is_null(); }));

  with(teacher, [](RoomView& v, RoomView::Context& cx) { v.smoke_reward(cx); });
  // One condition covers both views, so the teacher's own count reaching 1 does not end the wait
  // before the star is at the student's.
  ASSERT_TRUE(settle([&] { return read(teacher).smoke_stars() == 1 && read(student).smoke_stars() == 1; }))
      << read(teacher).smoke_stars() << " " << read(student).smoke_stars();
  EXPECT_TRUE(failures_.empty()) << failures_.front();
}

TEST_F(ProductClassPair, ARefusedEnrolmentStopsWithTheServicesMessage) {
  auto teacher = view(open(true), false);
  control().add_fault(quro_test::Fault("/v1/tenants/" + tenant_ + "/courses/" + course_ + "/enrollments")
                          .method("PUT")
                          .status(403)
                          .message("无权修改这门课的学生"));
  auto entered = product_check::enter_as_student(read(teacher).record().connection->client(), seat());
  ASSERT_FALSE(entered);
  EXPECT_EQ(entered.error(), "无权修改这门课的学生");
}

TEST_F(ProductClassPair, TheRejoinedStudentIsANewRoomWithThePicturesSavedPlacement) {
  auto teacher = view(open(true), false);
  const product_check::StudentSeat kept = seat();
  auto entered = product_check::enter_as_student(read(teacher).record().connection->client(), kept);
  ASSERT_TRUE(entered) << entered.error();
  auto student = view(std::move(*entered), false);
  RoomView::smoke_pair(teacher, student, *app_);
  ASSERT_TRUE(settle([&] { return !student_record(teacher).is_null(); }));

  place(teacher, published(), {60, 90, 400, 300, 1});
  // The picture must have reached the student before the connection drops, so that the rejoin
  // starts from a placement already in the room.
  ASSERT_TRUE(settle([&] { return projection_of(student).size() == 1; }));

  with(student, [](RoomView& v, RoomView::Context&) { v.drop_connection(); });
  auto again = product_check::reenter_as_student(kept);
  ASSERT_TRUE(again) << again.error();
  auto rejoined = view(std::move(*again), false);
  // The first student view is still held here, so the two ids belong to two living views.
  EXPECT_NE(rejoined.id(), student.id());
  RoomView::smoke_pair(teacher, rejoined, *app_);
  ASSERT_TRUE(settle([&] { return projection_of(rejoined).size() == 1; }));

  const auto first = product_check::first_placements(
      workspace::room::board_check::display_list(read(teacher), *app_),
      workspace::room::board_check::display_list(read(rejoined), *app_));
  // Two empty optionals compare equal, so without this stop the comparison below would pass with
  // no picture on either side.
  ASSERT_TRUE(first.teacher.has_value());
  EXPECT_EQ(first.student, first.teacher);
  // Agreement alone would also hold if both sides had moved the picture, so x and width are tied
  // to the 60 and 400 it was placed with.
  EXPECT_EQ(first.teacher->x, 60);
  EXPECT_EQ(first.teacher->width, 400);
  EXPECT_TRUE(failures_.empty()) << failures_.front();
}

}  // namespace product_class_pair_testing
