// A web link or courseware package of the material library shown on this
// machine only, in a native web view of its own above the interface.
//
// Still (the default): the view stays hidden; each newer snapshot the
// native layer takes is copied into a picture that the preview paints.
// Operating: the view is shown over the canvas and takes input; ending it
// takes a last snapshot and hides the view again.
//
// The view is created at the first drawing (it needs the window); a failed
// creation is tried again at every drawing. A 100 ms loop on the UI thread,
// holding only a weak handle, copies snapshots when the native frame count
// moves; it ends when the preview is gone, so a preview released within
// its first 100 ms makes no native call.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "pdf/raster.h"
#include "scene/model/board_object.h"
#include "scene/web/native.h"
#include "scene/web/state.h"
#include "scene/web/view.h"
#include "toolkit/element.h"
#include "toolkit/entity.h"
#include "toolkit/window.h"

namespace workspace::library_web {

using WebKind = quro_core::scene::model::WebKind;

class Preview {
 public:
  using Context = toolkit::Context<Preview>;

  static Preview create(std::string address, WebKind kind, Context& cx,
                        const scene::web::Native& native = scene::web::system_native());

  toolkit::AnyElement render(toolkit::Window& window, Context& cx);

  // One step of the poll loop.
  void poll(Context& cx);
  // Flips between still and operating; ending operation takes a snapshot.
  void toggle(Context& cx);
  // Puts the native view where the canvas was painted.
  void place(toolkit::Bounds bounds) const;

  std::string address;
  WebKind kind;
  std::optional<scene::web::View> view;
  scene::web::State state;
  std::shared_ptr<const pdf::Raster> image;
  std::string error;
  bool interactive = false;

 private:
  Preview(std::string page, WebKind page_kind, const scene::web::Native& native)
      : address(std::move(page)), kind(std::move(page_kind)), native_(&native) {}

  const scene::web::Native* native_;
};

// The note above the page for a kind.
std::string_view note_for(const WebKind& kind);

}  // namespace workspace::library_web
