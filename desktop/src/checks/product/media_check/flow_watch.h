// The media check's watch over the peer's media for the whole row: a look
// every quarter second on a timer of the UI thread, beside the row's
// phases, judged by `observe_flow` (rules.h). The chain asks it after each
// phase and at the end, so a freeze in the middle of a row fails the row.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "checks/product/media_check/rules.h"
#include "toolkit/toolkit.h"
#include "workspace/room/room_view.h"

namespace workspace::product::media_check {

class FlowWatch : public std::enable_shared_from_this<FlowWatch> {
 public:
  // Starts looking at `room`'s media at once. A cut the row plants is the
  // time between the file KELU_MEDIA_LINK_CUT names appearing and the one
  // KELU_MEDIA_LINK_BACK names appearing.
  static std::shared_ptr<FlowWatch> start(toolkit::App& app, toolkit::Entity<room::RoomView> room,
                                          const Lookup& lookup);
  // No more looks.
  void stop() { stopped_ = true; }
  // Empty while the media flowed, else the first break seen.
  const std::string& failure() const { return continuity_.failure; }
  // The row's end: whether each judged stream grew since the mark.
  EndMark mark() const { return end_mark(continuity_); }
  bool moved_since(const EndMark& mark) const { return media_check::moved_since(continuity_, mark); }
  // "CLASSROOM_MEDIA_CONTINUITY video_still_ms=… audio_still_ms=…": the
  // longest stand-still of each stream outside a pause.
  std::string summary() const;

  FlowWatch(toolkit::Entity<room::RoomView> room, std::optional<std::string> cut, std::optional<std::string> back)
      : room_(std::move(room)), cut_(std::move(cut)), back_(std::move(back)) {}

 private:
  void look(toolkit::App& app);
  void next(toolkit::App& app);

  toolkit::Entity<room::RoomView> room_;
  std::optional<std::string> cut_, back_;
  Continuity continuity_;
  bool stopped_ = false;
};

}  // namespace workspace::product::media_check
