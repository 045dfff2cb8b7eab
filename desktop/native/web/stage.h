// The stage of one toolkit window: the web objects shown in it and the
// toolkit drawing area's input shape around the interactive ones. Only the
// web sources include this header (it names GTK types).
//
// On-stage objects lie in the window's stage layer beneath the drawing area,
// newest in front; off-stage objects (the library preview) lie in the top
// layer above it. The drawing area takes the mouse everywhere except where
// an interactive on-stage page shows and the UI has cut no hole; each
// page's container takes it only outside its holes.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <vector>

#include "native/web/geometry.h"

namespace kelu::web {

// What the stage needs to know of a web object.
class Stage;

struct StageMember {
  // The stage the member is in; cleared when its window goes away first.
  Stage* stage = nullptr;
  GtkWidget* container = nullptr;  // the clipping container
  GtkWidget* page = nullptr;       // the web view
  bool on_stage = true;
  bool interactive = false;
  Placement placement;
  std::vector<Rect> holes;  // page points
};

class Stage {
 public:
  // The stage of the window behind `view` (a `toolkit::Window*`), made on
  // first use; null when the window has no GTK layers (headless).
  static Stage* of(void* view);
  Stage() = default;
  Stage(const Stage&) = delete;
  Stage& operator=(const Stage&) = delete;
  ~Stage();

  GtkWidget* toplevel() const { return toplevel_; }
  GtkWidget* area() const { return area_; }
  GtkWidget* layer(bool on_stage) const { return on_stage ? stage_ : top_; }

  void join(StageMember* member);
  void leave(StageMember* member);
  // A member's placement, interactivity or holes changed: the shapes follow.
  void changed(StageMember* member);

  // Where a pointer event at (x, y) in window points goes: the page of the
  // member that takes it, or none for the drawing area.
  StageMember* route(double x, double y) const;
  // The visible cuts of the on-stage pages, in whole window points as their
  // containers are laid out.
  std::vector<Rect> shown_pages() const;

 private:
  void update_area_shape();

  GtkWidget* toplevel_ = nullptr;
  GtkWidget* area_ = nullptr;
  GtkWidget* stage_ = nullptr;
  GtkWidget* top_ = nullptr;
  std::vector<StageMember*> members_;  // oldest first
  std::vector<Rect> last_shape_;
  bool shaped_ = false;
};

}  // namespace kelu::web
