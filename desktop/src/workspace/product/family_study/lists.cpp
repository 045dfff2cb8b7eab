/*
 * Sorts homework into work to do and work handed in, and words its state. `to_do` is the one rule
 * for that split: `shown` and `to_do_count` both use it, so the to-do list and its count agree.
 * `pick` then chooses from a list that `shown` made.
 */
#include "workspace/product/family_study/lists.h"

#include <algorithm>

namespace workspace::product::family_study {

using quro_core::control::study::Homework;
using quro_core::control::study::HomeworkStatus;
using quro_core::control::study::Kind;

bool to_do(const Homework& homework) {
  return homework.status == HomeworkStatus::Open || homework.status == HomeworkStatus::Returned;
}

bool started(const Homework& homework) { return homework.work && homework.work->answered > 0; }

std::vector<const Homework*> shown(const quro_core::control::study::Profile& profile, bool handed_in) {
  // The pointers refer into `profile.homework`, so the list holds only while the profile lives and
  // that vector is unchanged.
  std::vector<const Homework*> list;
  for (const auto& homework : profile.homework) {
    // Unequal flags select: `handed_in` false keeps homework for which `to_do` is true, and
    // `handed_in` true keeps the rest.
    if (to_do(homework) != handed_in) list.push_back(&homework);
  }
  return list;
}

std::size_t to_do_count(const quro_core::control::study::Profile* profile) {
  if (profile == nullptr) return 0;
  return static_cast<std::size_t>(std::ranges::count_if(profile->homework, to_do));
}

const Homework* pick(std::span<const Homework* const> list, const std::optional<std::string>& selected) {
  if (list.empty()) return nullptr;
  if (selected) {
    for (const Homework* homework : list) {
      if (homework->id == *selected) return homework;
    }
  }
  // Also reached when the selected id is not in this list, for example when it belongs to homework
  // of the other list.
  return list.front();
}

std::string_view state_word(const Homework& homework) {
  switch (homework.status) {
    case HomeworkStatus::Open: return started(homework) ? "做到一半" : "待完成";
    case HomeworkStatus::Submitted: return "等老师看";
    case HomeworkStatus::Reviewed: return "已点评";
    case HomeworkStatus::Returned: return "请再交一次";
  }
  // Reached only by a status value outside the four enumerators.
  return "待完成";
}

std::string_view kind_hint(Kind kind) {
  switch (kind) {
    case Kind::Read: return "对着生字卡读一遍，录下来交给老师";
    case Kind::Write: return "写好以后录下来交给老师";
    case Kind::Speak: return "说一说，录下来交给老师";
    case Kind::Free: return "录一段视频交给老师";
    case Kind::Interactive: return "";
  }
  return "";
}

std::string creator(std::string_view name) {
  // The empty check keeps a missing name from turning into a bare " 老师"; `about` relies on the
  // empty result to drop its part.
  if (name.empty() || name.ends_with("老师")) return std::string(name);
  return std::string(name) + " 老师";
}

}  // namespace workspace::product::family_study
