#include "workspace/library/library_view.h"

#include "toolkit/div.h"
#include "widgets/buttons.h"
#include "widgets/helpers.h"

namespace workspace::library {

LibraryView LibraryView::create(quro_core::control::Client client, std::string tenant, std::string course,
                                std::string title, Context&) {
  return LibraryView(std::move(client), std::move(tenant), std::move(course), std::move(title));
}

toolkit::AnyElement LibraryView::render(toolkit::Window&, Context& cx) {
  return toolkit::div()
      .id("library")
      .flex_col()
      .size_full()
      .gap(toolkit::rems(1))
      .padding(toolkit::rems(1.75f))
      .background(toolkit::rgb(0xF4F7FB))
      .text_color(toolkit::rgb(0x26374B))
      .child(toolkit::div().flex_row().child(
          ui::button("close-library", "‹ 返回课程", false, cx,
                     [](LibraryView&, toolkit::Window&, Context& inner) { inner.emit(Closed{}); })))
      .child(ui::title(title_).id("library-title"));
}

}  // namespace workspace::library
