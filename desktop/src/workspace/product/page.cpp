/*
 * Builds, copies and compares the small values that name the page on show. The factories start
 * from the private parts of a plain kind and fill in just the payload that kind carries, which is
 * why comparison reads ids for course and student pages and the return page and entity for site
 * pages. Copying clones the owned return page, and site() relies on that to detach the new page
 * from its source.
 */
#include "workspace/product/page.h"

namespace workspace::product {

Page Page::course(std::string id) {
  Page page(Course);
  page.id_ = std::move(id);
  return page;
}

Page Page::student(std::string id) {
  Page page(Student);
  page.id_ = std::move(id);
  return page;
}

Page Page::site(const Page& from, toolkit::Entity<site::SitePage> site) {
  Page page(Site);
  // Opening a site page from a site page that returns to Courses gives one that also returns to
  // Courses, so the chain does not grow.
  const Page& back = from.kind_ == Site && from.back_ ? *from.back_ : from;
  page.back_ = std::make_unique<Page>(back);
  page.site_ = std::move(site);
  return page;
}

Page::Page(const Page& other)
    : kind_(other.kind_),
      id_(other.id_),
      back_(other.back_ ? std::make_unique<Page>(*other.back_) : nullptr),
      site_(other.site_) {}

Page& Page::operator=(const Page& other) {
  // The copy is finished before this page changes, so `other` may be this page's own return page.
  if (this != &other) *this = Page(other);
  return *this;
}

bool operator==(const Page& a, const Page& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Page::Course:
    case Page::Student:
      return a.id_ == b.id_;
    case Page::Site: {
      const bool backs = (!a.back_ && !b.back_) || (a.back_ && b.back_ && *a.back_ == *b.back_);
      const bool sites = a.site_.has_value() == b.site_.has_value() && (!a.site_ || a.site_->id() == b.site_->id());
      return backs && sites;
    }
    default:
      return true;
  }
}

std::string_view page_id(const Page& page) {
  switch (page.kind()) {
    case Page::Home: return "home";
    case Page::Courses: return "courses";
    case Page::Schedule: return "schedule";
    case Page::Account: return "account";
    case Page::Preparations: return "preparations";
    case Page::Materials: return "materials";
    case Page::Students:
    case Page::Student: return "students";
    case Page::Lessons: return "lessons";
    case Page::Homework: return "homework";
    case Page::Record: return "record";
    case Page::Personal: return "personal";
    case Page::Course:
    case Page::Site: return "";
  }
  return "";
}

}  // namespace workspace::product
