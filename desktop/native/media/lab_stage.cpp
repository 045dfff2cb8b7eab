// The lab's views on the window's web stage and the lab page's navigation
// rule: what the web engine calls of the lab, kept in the program (beside
// the stage itself) so that it needs nothing of the media engine.
#include <gtk/gtk.h>

#include <cctype>
#include <cmath>
#include <string>
#include <string_view>

#include "native/media/host.h"
#include "native/media/lab.h"
#include "native/media/lab_stage.h"
#include "native/web/stage.h"
#include "toolkit/app.h"
#include "toolkit/window.h"

namespace kelu_media {

std::string lab_scheme(std::string_view address) {
  const auto colon = address.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string scheme(address.substr(0, colon));
  for (char& c : scheme) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) == 0 && c != '+' && c != '-' && c != '.') return {};
    c = static_cast<char>(std::tolower(u));
  }
  return scheme;
}

// A list of what is allowed: an address without a scheme, or with another such as "file", is
// refused.
bool lab_navigation_allowed(std::string_view address) {
  const std::string scheme = lab_scheme(address);
  return scheme == "http" || scheme == "https" || scheme == "about";
}

kelu::web::Stage* lab_stage(toolkit::App& app, std::uint64_t window_id) {
  toolkit::Window* window = window_id == 0 ? nullptr : app.window(window_id);
  return window == nullptr ? nullptr : kelu::web::Stage::of(window);
}

void lab_lay_out(kelu::web::StageMember& member, const Placement& placement) {
  if (member.stage == nullptr || member.container == nullptr) return;
  // A side below 1 counts as hidden, so a height of 0.6 hides the widget instead of asking for a
  // size of no use.
  const bool shown = !placement.hidden && placement.width >= 1 && placement.height >= 1;
  member.placement.visible = shown;
  member.placement.scale = 1;
  member.placement.frame = {placement.x, placement.y, placement.width, placement.height};
  if (shown) {
    // GTK places widgets on whole pixels, so 10.5 becomes 11 here, while the member's frame keeps
    // the exact values.
    gtk_fixed_move(GTK_FIXED(member.stage->layer(true)), member.container, static_cast<int>(std::lround(placement.x)),
                   static_cast<int>(std::lround(placement.y)));
    gtk_widget_set_size_request(member.container, static_cast<int>(std::lround(placement.width)),
                                static_cast<int>(std::lround(placement.height)));
    gtk_widget_show(member.container);
  } else {
    gtk_widget_hide(member.container);
  }
  // Called after hiding as well as showing, once the member's placement is up to date.
  member.stage->changed(&member);
}

// The stage is told first, while the member still has its widget. Unparenting then drops the
// parent's reference, and the unref gives back the member's own.
void lab_leave_stage(kelu::web::StageMember& member) {
  if (member.stage != nullptr) member.stage->leave(&member);
  if (member.container != nullptr) {
    GtkWidget* parent = gtk_widget_get_parent(member.container);
    if (parent != nullptr) gtk_container_remove(GTK_CONTAINER(parent), member.container);
    g_object_unref(member.container);
    // With the container cleared, a later `lab_lay_out` on this member returns at once.
    member.container = nullptr;
    member.page = nullptr;
  }
}

}  // namespace kelu_media
