// The student's pages at the window's minimum size, then at its own size
// again with the loaded profile thinned in memory: nothing is written to
// the service, the empty pages come from the copy the window holds.
#include <fmt/format.h>

#include <array>

#include "checks/harness/step.h"
#include "checks/harness/wait.h"
#include "checks/product/family_check/family_check.h"

namespace workspace::product::family_check {
namespace {

// Photographs pages in three states of one window: narrow with the full profile, then at the
// former size with the file and tests gone, then with literacy, homework and lessons gone too. The
// thinning only takes away, so the order cannot be turned round without loading the profile again.
// Pages are set straight on the root for the same reason: a reload would bring back what was
// removed. Each change of size is followed by this many frames before the next step.
constexpr int kResizeFrames = 20;

}  // namespace

// The tab counts for the record page alone; the other rows name Overview because show_narrow sets
// a tab whichever page it shows. The name becomes part of the picture's file name.
struct NarrowRow {
  Page::Kind page;
  family::RecordTab tab;
  std::string_view name;
};
constexpr std::array<NarrowRow, 6> kNarrowRows{{
    {Page::Lessons, family::RecordTab::Overview, "lessons"},
    {Page::Homework, family::RecordTab::Overview, "homework"},
    {Page::Record, family::RecordTab::Overview, "record-overview"},
    {Page::Record, family::RecordTab::Plan, "record-plan"},
    {Page::Record, family::RecordTab::Books, "record-books"},
    {Page::Record, family::RecordTab::Chars, "record-chars"},
}};

namespace {

// Asks for `size` and answers the content size it had.
Result<toolkit::Size> resize(Check& check, toolkit::Size size) {
  return checks::try_step(check.walk.app, check.walk.window, [&](toolkit::Window& window, toolkit::App&) {
    // Must be read before the resize below, or the caller would get the new size back and have
    // nothing to restore.
    const toolkit::Size kept = window.viewport_size();
    window.resize(size);
    return kept;
  });
}

}  // namespace

// Needs a loaded student profile, and leaves it thinned in the window: steps that want the full
// one must run before this or load it again.
toolkit::Task<Result<void>> narrow_and_empty(Check& check) {
  CHECK_TRY(const toolkit::Size kept, resize(check, kNarrowSize));
  co_await product_check::frames(check.walk, kResizeFrames);
  for (const NarrowRow& row : kNarrowRows) {
    CHECK_TRY_VOID(act(check, [&](ProductRoot& s, ProductRoot::Context&) { show_narrow(s, row.page, row.tab); }));
    co_await shot(check, fmt::format("13-narrow-{}", row.name));
  }
  // Gives back the size the first call answered, so the empty pages are taken at the window's own
  // width.
  CHECK_TRY_VOID(resize(check, kept));
  co_await product_check::frames(check.walk, kResizeFrames);

  // Literacy itself stays, only its tests are cleared, so the chars tab in this round has a bank
  // but no results.
  CHECK_TRY_VOID(act(check, [](ProductRoot& s, ProductRoot::Context&) { thin_file(s); }));
  for (const RecordTabName& tab : kRecordTabs) {
    CHECK_TRY_VOID(act(check, [&](ProductRoot& s, ProductRoot::Context&) {
      s.page = Page::Record;
      s.family.record_tab = tab.tab;
    }));
    co_await shot(check, fmt::format("14-empty-record-{}", tab.name));
  }
  CHECK_TRY_VOID(act(check, [](ProductRoot& s, ProductRoot::Context&) { s.page = Page::Personal; }));
  co_await shot(check, "15-empty-personal");
  // The second thinning removes literacy as a whole, which gives the chars tab its other empty
  // state. It also clears homework and lessons, which the two shots after this one rely on.
  CHECK_TRY_VOID(act(check, [](ProductRoot& s, ProductRoot::Context&) {
    thin_lists(s);
    s.page = Page::Record;
    s.family.record_tab = family::RecordTab::Chars;
  }));
  co_await shot(check, "16-empty-record-chars-no-bank");
  CHECK_TRY_VOID(act(check, [](ProductRoot& s, ProductRoot::Context&) { s.page = Page::Homework; }));
  co_await shot(check, "17-empty-homework");
  CHECK_TRY_VOID(act(check, [](ProductRoot& s, ProductRoot::Context&) { s.page = Page::Lessons; }));
  co_await shot(check, "18-empty-lessons");
  co_return quro_core::ok();
}

}  // namespace workspace::product::family_check
