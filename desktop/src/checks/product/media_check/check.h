// What the two-process media check keeps for its whole run, and its three
// stretches: the start with the entry into the class and the arrival of
// live media, the chain of phases, and the end of the media room.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "checks/harness/barrier.h"
#include "checks/harness/step.h"
#include "checks/product/media_check/flow_watch.h"
#include "checks/product/media_check/rules.h"
#include "kit/result.h"
#include "toolkit/toolkit.h"
#include "workspace/product/product_root.h"

namespace workspace::product::media_check {

class LessonWatch;

struct Check {
  toolkit::App& app;
  toolkit::AnyWindowHandle main;
  toolkit::Entity<ProductRoot> root;
  Lookup lookup;
  checks::Role role = checks::Role::Student;
  std::optional<std::string> auto_join_ready;
  // Made by the entry into the class.
  std::optional<toolkit::Entity<room::RoomView>> room;
  bool slow_host = false;
  // Watches the peer's media from its arrival to the end.
  std::shared_ptr<FlowWatch> flow;
  // In a lesson ("KELU_MEDIA_LESSON_START"): what this side shows, from
  // the class's entry to the lesson's end.
  std::shared_ptr<LessonWatch> lesson_watch;

  bool teacher() const { return role == checks::Role::Teacher; }
  // The window that shows the classroom: its class window, or the main
  // window before there is one.
  toolkit::AnyWindowHandle window();
  // `body(RoomView&, Context&)` inside one update of the check window; the
  // check stops when the window is gone.
  template <class F>
  auto on_room(F&& body) {
    return checks::step(app, window(), [&](toolkit::Window&, toolkit::App& inner) { return room->update(inner, body); });
  }
  // The check window drawn at once, then the media sample.
  room::MediaSmokeState sample();
  // The watch's first break as the check's failure.
  quro_core::Result<void> media_flowed() const;
};

// Waits for the teacher's announcement (a student with the ready path),
// enters the class, waits until media flows both ways and takes the
// media-strip pictures.
toolkit::Task<quro_core::Result<void>> arrive(Check& check);
// The optional rotation, the end of the media room and the summary line.
toolkit::Task<quro_core::Result<void>> finish(Check& check);

}  // namespace workspace::product::media_check
