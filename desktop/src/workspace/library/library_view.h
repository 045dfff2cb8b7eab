// The preparation space of one course, in its least form until the
// material library arrives: it covers the product window with the course's
// title and the way back. Leaving with "close-library" ("‹ 返回课程") emits
// `Closed`; the product window then drops the view and reloads its recent
// materials.
#pragma once

#include <string>

#include "control/client.h"
#include "toolkit/element.h"
#include "toolkit/entity.h"
#include "toolkit/window.h"

namespace workspace::library {

// Emitted when the user leaves the preparation space.
struct Closed {};

class LibraryView {
 public:
  using Context = toolkit::Context<LibraryView>;

  static LibraryView create(quro_core::control::Client client, std::string tenant, std::string course,
                            std::string title, Context& cx);

  toolkit::AnyElement render(toolkit::Window& window, Context& cx);

  const std::string& tenant() const { return tenant_; }
  const std::string& course() const { return course_; }
  const std::string& title() const { return title_; }

 private:
  LibraryView(quro_core::control::Client client, std::string tenant, std::string course, std::string title)
      : client_(std::move(client)), tenant_(std::move(tenant)), course_(std::move(course)), title_(std::move(title)) {}

  quro_core::control::Client client_;
  std::string tenant_;
  std::string course_;
  std::string title_;
};

}  // namespace workspace::library
