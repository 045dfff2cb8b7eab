// The study reads of the product window (the roster and one profile), the
// readers of their cells, and opening a student's page or a study page of
// the product's site.
#include <utility>

#include "control/study/links.h"
#include "workspace/product/product_root.h"
#include "workspace/product/students/time.h"

namespace workspace::product {

using quro_core::control::study::Profile;
using quro_core::control::study::Roster;

// Names whose data a read belongs to, as user id, slash, tenant. Once the account or tenant
// changes, held reads no longer match the key and the readers below stop returning them.
std::optional<std::string> ProductRoot::roster_key() const {
  if (!catalog || !catalog->tenant) return std::nullopt;
  return catalog->account.user.id + "/" + *catalog->tenant;
}

// Starts a read in the background and returns at once. A held success under the same key stays
// readable until the new answer replaces it; another key or an earlier failure clears the cell
// first. The cell is passed as a pointer to member, so the finished task finds it again through
// the weak root and keeps no reference across the wait.
template <class T, class Read>
void ProductRoot::fetch(students::Fetch<T> students::Students::*cell, std::string key, Read read, Context& cx) {
  auto& held = students.*cell;
  if (held.key != key || held.failed()) {
    held.key = std::move(key);
    held.clear();
  }
  // Numbers the reads of this cell. If read 4 answers after read 5 has started, apply_fetch sees
  // that 4 is not current and drops it.
  const std::uint64_t started = ++held.generation;
  cx.spawn([read = std::move(read), cell, started](toolkit::WeakEntity<ProductRoot> self,
                                                   toolkit::App& app) mutable -> toolkit::Task<void> {
    auto task = app.background_spawn(std::move(read));
    quro_core::Result<T> answer = co_await std::move(task);
    (void)self.update(app, [&](ProductRoot& root, Context& inner) { root.apply_fetch(cell, started, std::move(answer), inner); });
  }).detach();
  cx.notify();
}

template <class T>
void ProductRoot::apply_fetch(students::Fetch<T> students::Students::*cell, std::uint64_t started,
                              quro_core::Result<T> answer, Context& cx) {
  auto& held = students.*cell;
  // The key needs no check of its own, because fetch raises the generation at each call, including
  // those that change the key.
  if (held.generation == started) held.set(std::move(answer));
  cx.notify();
}

void ProductRoot::apply_roster(std::uint64_t started, quro_core::Result<Roster> answer, Context& cx) {
  apply_fetch(&students::Students::roster, started, std::move(answer), cx);
}

void ProductRoot::apply_profile(std::uint64_t started, quro_core::Result<Profile> answer, Context& cx) {
  apply_fetch(&students::Students::profile, started, std::move(answer), cx);
}

void ProductRoot::load_roster(Context& cx) {
  auto key = roster_key();
  // A key exists only when the catalog and its tenant do, so the dereferences below have a value.
  // The task gets its own client clone, tenant and week start, and reads nothing from the root
  // while in the background.
  if (!client || !key) return;
  const std::int64_t since = students::week_start_ms(std::chrono::floor<std::chrono::seconds>(now()), local_zone());
  fetch(&students::Students::roster, *key,
        [work_client = client->clone(), tenant = *catalog->tenant, since]() mutable {
          return work_client.study_roster(tenant, since);
        },
        cx);
}

void ProductRoot::load_profile(std::string student, Context& cx) {
  auto key = roster_key();
  if (!client || !key) return;
  const std::int64_t since = students::week_start_ms(std::chrono::floor<std::chrono::seconds>(now()), local_zone());
  // The student id is appended to the roster key, so one student's profile is never returned for
  // another.
  fetch(&students::Students::profile, *key + "/" + student,
        [work_client = client->clone(), tenant = *catalog->tenant, student, since]() mutable {
          return work_client.study_profile(tenant, student, since);
        },
        cx);
}

void ProductRoot::reload_students(Context& cx) {
  if (page.kind() == Page::Students) {
    load_roster(cx);
  } else if (page.kind() == Page::Student) {
    load_profile(page.id(), cx);
  } else {
    load_own(cx);
  }
}

// Null means there is no finished read for the current account and tenant. A failed read is not
// null: the caller must still look inside the result. The pointer leads into the cell, so it
// should not be kept across a later fetch or answer.
const quro_core::Result<Roster>* ProductRoot::roster() const {
  const auto key = roster_key();
  if (!key || students.roster.key != *key || students.roster.loading()) return nullptr;
  return &*students.roster.state;
}

const quro_core::Result<Profile>* ProductRoot::profile(std::string_view student) const {
  const auto key = roster_key();
  if (!key || students.profile.key != *key + "/" + std::string(student) || students.profile.loading()) return nullptr;
  return &*students.profile.state;
}

void ProductRoot::open_student(std::string student, students::Tab tab, Context& cx) {
  students.tab = tab;
  students.replay.reset();
  // The id is copied here because the load below moves it away; swapping the two would build the
  // page from a moved-from string.
  page = Page::student(student);
  sidebar.site_item.reset();
  load_profile(std::move(student), cx);
  cx.notify();
}

void ProductRoot::open_study(quro_core::control::study::StudyPage target, Context& cx) {
  if (!client || !catalog || !catalog->tenant) return;
  auto address = quro_core::control::study::study_link(quro_core::control::study::website(), target);
  if (!address) {
    // A link that cannot be built becomes the error status, and no site is opened.
    status = address.error();
    status_error = true;
    cx.notify();
    return;
  }
  open_site(*address, std::nullopt, cx);
}

}  // namespace workspace::product
