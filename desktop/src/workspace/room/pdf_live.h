// The room's shared PDF view follower (event channel 1) and the board
// viewport follower.
//
// PDF view: the participant who controls a shared PDF view streams the
// position it is about to commit (KPV1, 136 bytes); `PdfFollower::tick`
// hands the records of present participants to the shared PDF views (at most
// 32 per tick), forgets their live positions when the preview session ends or
// changes, and offers this client's own position at most every 75 ms.
//
// Board viewport: the teacher's client hands its visible board rectangle to
// the room connection whenever it changes (after restoring the last shared
// one once); every other client fits its board to the shared rectangle, or
// to the origin at zoom 1 without one, but never during a pointer gesture.
//
// UI thread only.
#pragma once

#include <cstdint>
#include <optional>

#include "control/room/connection.h"
#include "control/room/state.h"
#include "kit/clock.h"
#include "kit/uuid.h"
#include "realtime/document/viewport.h"
#include "scene/board/board.h"
#include "scene/shared_pdf/preview.h"
#include "workspace/cloud_scene/cloud_scene.h"
#include "workspace/room/ink_live.h"

namespace workspace::room::pdf_live {

// Who sent a received preview, as the room state names it and the preview
// itself claims.
struct PdfSender {
  quro_core::kit::Uuid participant;
  std::uint64_t version = 0;
  quro_core::kit::Uuid connection;
  std::int64_t lease_term = 0;
};

// The shared PDF views a follower feeds (the cloud scene's).
class PdfViews {
 public:
  virtual ~PdfViews() = default;
  // True when the preview moved a view.
  virtual bool receive(const quro_core::control::pdf_preview::Preview& preview, const PdfSender& sender,
                       const PreviewScope& scope) = 0;
  // This client's preview while it controls a view with an anchor waiting.
  virtual std::optional<quro_core::control::pdf_preview::Preview> outgoing(const PreviewScope& scope) = 0;
  // Drops every live position (views fall back to their committed anchors).
  virtual void forget() = 0;
};

// The views of the cloud scene: a received preview moves the scene's shared
// view and the board follows; this client's own proposal goes out; a
// forget drops the live positions and shows the committed anchors.
class CloudPdfViews final : public PdfViews {
 public:
  CloudPdfViews(toolkit::Entity<workspace::cloud_scene::CloudScene> cloud, toolkit::App& app)
      : cloud_(std::move(cloud)), app_(app) {}
  bool receive(const quro_core::control::pdf_preview::Preview& preview, const PdfSender& sender,
               const PreviewScope& scope) override;
  std::optional<quro_core::control::pdf_preview::Preview> outgoing(const PreviewScope& scope) override;
  void forget() override;

 private:
  toolkit::Entity<workspace::cloud_scene::CloudScene> cloud_;
  toolkit::App& app_;
};

// The views without a cloud scene: nothing is applied and nothing goes out.
class NoPdfViews final : public PdfViews {
 public:
  bool receive(const quro_core::control::pdf_preview::Preview&, const PdfSender&, const PreviewScope&) override {
    return false;
  }
  std::optional<quro_core::control::pdf_preview::Preview> outgoing(const PreviewScope&) override {
    return std::nullopt;
  }
  void forget() override {}
};

// The sender's participant when it is present and bound: its id (a UUID)
// and its version.
std::optional<std::pair<quro_core::kit::Uuid, std::uint64_t>> present_sender(const quro_core::control::room::State& state,
                                                                              std::string_view sender);

class PdfFollower {
 public:
  using Instant = quro_core::kit::MonotonicTime;

  std::optional<PreviewScope> scope;
  std::optional<Instant> polled_at;
  std::uint64_t applied = 0;

  void tick(Instant now, const std::optional<PreviewSession>& session, const quro_core::control::room::State& state,
            PdfViews& views);
};

// The board's visible rectangle in board units.
quro_core::realtime::viewport::Viewport visible_rect(const quro_core::scene::model::BoardModel& board);

// The room document's shared viewport when it reads and passes the bounds.
std::optional<quro_core::realtime::viewport::Viewport> shared_viewport(const quro_core::control::room::State& state);

// What the viewport follower keeps between ticks.
struct ViewFollower {
  std::optional<quro_core::realtime::viewport::Viewport> sent_view;
  bool view_restored = false;

  // One tick; `hand_over` gets the teacher's rectangle when it changed.
  // True when the board was moved (it needs a redraw).
  bool tick(const quro_core::control::room::State& state, quro_core::scene::model::BoardModel& board,
            const std::function<void(const quro_core::realtime::viewport::Viewport&)>& hand_over);
};

}  // namespace workspace::room::pdf_live
