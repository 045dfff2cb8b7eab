// What one side of a lesson shows of the class, a few times a second,
// printed as "LESSON_SAMPLE at_ms=… frames=… audio=… phase=… present=…
// connected=… peer_shown=… page=… texts={"notice":…,"status":…}" once a
// second and at every change of what it tells, for the lesson's judge
// (scripts/lesson-judge): the time (milliseconds since the epoch, the
// clock the driver stamps its faults with), the other side's pictures and
// sound as counted so far, the call's phase, whether the other side is in
// the call, whether the class is connected and the other side's tile
// shown, the PDF page shown, and the media notice and the status line in
// words (a JSON object last, as they hold spaces). It runs from the
// class's entry (so a join again is seen too) until stopped.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "toolkit/toolkit.h"

namespace workspace::room {
class RoomView;
}

namespace workspace::product::media_check {

// Milliseconds since the epoch on the system clock.
[[nodiscard]] std::int64_t wall_ms();

class LessonWatch : public std::enable_shared_from_this<LessonWatch> {
 public:
  LessonWatch(toolkit::Entity<room::RoomView> room, bool teacher) : room_(std::move(room)), teacher_(teacher) {}

  static std::shared_ptr<LessonWatch> start(toolkit::App& app, toolkit::Entity<room::RoomView> room, bool teacher);
  void stop() { stopped_ = true; }

 private:
  void next(toolkit::App& app);
  void look(toolkit::App& app);

  toolkit::Entity<room::RoomView> room_;
  bool teacher_;
  bool stopped_ = false;
  std::string last_shown_;
  std::int64_t last_line_ms_ = 0;
};

}  // namespace workspace::product::media_check
