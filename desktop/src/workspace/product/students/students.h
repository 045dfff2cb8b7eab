// The state of the student pages held by the product window: the two
// background-read cells (the roster of the chosen studio and one student's
// profile) and the roster page's selections, plus the value types the
// roster, student and family pages share.
//
// A cell keeps only the answer of its newest read: each start raises its
// generation, and an answer carrying an older number is dropped, so reads
// that end out of order never show an older answer last. Every change of
// its state raises its revision, which what a page keeps of the answer
// (the roster's index) is checked against.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "control/study/profile.h"
#include "control/study/roster.h"
#include "kit/result.h"
#include "text_input/text_input.h"
#include "toolkit/entity.h"
#include "toolkit/long_list.h"

namespace workspace::product::students {

// One background read cell. `state` is none while loading (no answer for
// `key` yet), else the record or the finished message of a failed read.
template <class T>
struct Fetch {
  std::string key;
  // Written through `set` and `clear`, so that the revision follows.
  std::optional<quro_core::Result<T>> state;
  std::uint64_t generation = 0;
  std::uint64_t revision = 0;

  bool loading() const { return !state.has_value(); }
  bool failed() const { return state && !state->has_value(); }
  void set(quro_core::Result<T> answer) {
    state = std::move(answer);
    ++revision;
  }
  void clear() {
    state.reset();
    ++revision;
  }
  // Edits a loaded value in place (a check's hook); nothing otherwise.
  template <class Edit>
  void smoke_edit(Edit edit) {
    if (state && state->has_value()) {
      edit(**state);
      ++revision;
    }
  }
};

struct RosterIndex;

enum class Filter : std::uint8_t { All, ToReview, NotHandedIn, ThisWeek };
enum class Sort : std::uint8_t { NextLesson, Name };
enum class Tab : std::uint8_t { Overview, Plan, Books, Characters, Lessons, Homework };
enum class Tone : std::uint8_t { Info, Good, Alert, Quiet };
// Which drop-down list of the roster page is open.
enum class Menu : std::uint8_t { Courses, Sorts, None };

// The text and background colours of a tone.
struct ToneColors {
  std::uint32_t text;
  std::uint32_t background;
};
ToneColors tone_colors(Tone tone);

// What pressing an attention entry does.
struct Act {
  enum Kind : std::uint8_t { Review, Overdue, Missed, Characters, Schedule };
  Kind kind = Review;
  std::string course;  // Schedule only: the course whose page opens

  friend bool operator==(const Act&, const Act&) = default;
};

// One student of the roster's attention list.
struct Attention {
  std::string student;
  std::string name;
  std::vector<std::string> reasons;
  Act act;

  friend bool operator==(const Attention&, const Attention&) = default;
};

// The roster's week figures. The sums saturate at the largest 32-bit value.
struct Overview {
  std::vector<std::pair<std::string, std::uint32_t>> waiting;
  std::uint32_t to_review = 0;
  std::uint32_t given = 0;
  std::uint32_t handed_in = 0;
  std::uint32_t overdue = 0;
  std::uint32_t stable_gained = 0;
  std::uint32_t tests = 0;
  std::uint32_t tested_students = 0;

  friend bool operator==(const Overview&, const Overview&) = default;
};

// A roster row's height before one is laid out (its padding and avatar),
// and how far past the view rows are built, in px.
constexpr float kRosterRowEstimate = 69;
constexpr float kRosterRowMargin = 400;

struct Students {
  Fetch<quro_core::control::study::Profile> profile;
  Fetch<quro_core::control::study::Roster> roster;
  std::optional<std::string> course;  // none: all courses
  std::optional<std::string> replay;  // the held class whose parts are unfolded
  toolkit::Entity<input::TextInput> search;
  Sort sort = Sort::NextLesson;
  Menu menu = Menu::None;
  Filter filter = Filter::All;
  Tab tab = Tab::Overview;
  // The roster table's rows: only those near the view are built.
  std::shared_ptr<toolkit::LongList> rows = std::make_shared<toolkit::LongList>(kRosterRowEstimate, kRosterRowMargin);
  // What the roster page keeps of the loaded roster between draws (none
  // before the first draw of one).
  std::shared_ptr<const RosterIndex> index = nullptr;
};

}  // namespace workspace::product::students
