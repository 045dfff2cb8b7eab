// What the workbench shows in its body: fourteen kinds of page, two of them
// with a record id and the in-app site page with the page it returns to.
//
// A page is a small value: copies are deep (the site page's return page is
// copied, its site page entity shared), and two pages are equal when their
// kinds are equal and, for a course or student page, their ids are equal
// byte for byte, for a site page both the return pages and the site page
// entity (the same entity, not equal contents). The return page of a site
// page is never a site page itself.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "toolkit/entity.h"
#include "workspace/product/site.h"

namespace workspace::product {

class Page {
 public:
  enum Kind : std::uint8_t {
    Home,
    Courses,
    Schedule,
    Account,
    Preparations,
    Materials,
    Course,
    Students,
    Student,
    Lessons,
    Homework,
    Record,
    Personal,
    Site,
  };

  // A page without payload; `Page::Home` and the other unit kinds convert.
  Page(Kind kind = Home) : kind_(kind) {}  // NOLINT(google-explicit-constructor)
  static Page course(std::string id);
  static Page student(std::string id);
  // A site page over `site`, returning to `from`, or to the page `from`
  // returns to when `from` is itself a site page.
  static Page site(const Page& from, toolkit::Entity<site::SitePage> site);

  Page(const Page& other);
  Page& operator=(const Page& other);
  Page(Page&&) noexcept = default;
  Page& operator=(Page&&) noexcept = default;
  ~Page() = default;

  Kind kind() const { return kind_; }
  // The course or student id; empty for the other kinds.
  const std::string& id() const { return id_; }
  // A site page's return page; none for the other kinds.
  const Page* back() const { return back_.get(); }
  const std::optional<toolkit::Entity<site::SitePage>>& site_page() const { return site_; }

  friend bool operator==(const Page& a, const Page& b);

 private:
  Kind kind_;
  std::string id_;
  std::unique_ptr<Page> back_;
  std::optional<toolkit::Entity<site::SitePage>> site_;
};

// The sidebar page id of a page ("home", "students" for a student page too);
// empty for a course and a site page.
std::string_view page_id(const Page& page);

}  // namespace workspace::product
