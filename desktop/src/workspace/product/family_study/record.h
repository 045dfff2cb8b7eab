// What the learning record's tabs pick out of the teacher-kept file: the
// books by state, a current book's done lessons, how a lesson cell looks,
// the class status and the contact log's kind words. Pure functions.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "control/study/student_file.h"
#include "workspace/product/students/students.h"

namespace workspace::product::family_study {

// The books of the states "current", "next" and "done", each in file order;
// any other state is in none.
struct Books {
  std::vector<const quro_core::control::study::Book*> current;
  std::vector<const quro_core::control::study::Book*> next;
  std::vector<const quro_core::control::study::Book*> done;
};
Books books_of(const quro_core::control::study::StudentFile& file);

// A current book's done lessons: min(lessonsDone, lessons), 0 without a count.
std::uint32_t lessons_done(const quro_core::control::study::Book& book);

// How lesson cell `number` (from 1) looks with `done` lessons done.
enum class Cell : std::uint8_t { Done, Next, Later };
Cell cell_of(std::uint32_t number, std::uint32_t done);

// The class status pill: "暂停", "已结课" or "在读" with its tone.
struct StatusPill {
  std::string_view word;
  students::Tone tone;
};
StatusPill status_pill(std::string_view status);

// "开课沟通" for the kind "start" exactly, "阶段跟进" for any other.
std::string_view kind_label(std::string_view kind);

}  // namespace workspace::product::family_study
