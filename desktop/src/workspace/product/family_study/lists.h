// Which homework the student's homework page lists and what each row and
// detail say about where it stands. Pure functions of the profile.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "control/study/homework.h"
#include "control/study/profile.h"

namespace workspace::product::family_study {

// Open or returned work is still to do; submitted or reviewed work is
// handed in.
bool to_do(const quro_core::control::study::Homework& homework);
// The interactive practice has answered steps.
bool started(const quro_core::control::study::Homework& homework);

// The homework of one list, in profile order, in one pass.
std::vector<const quro_core::control::study::Homework*> shown(const quro_core::control::study::Profile& profile,
                                                               bool handed_in);
// How many homework are still to do; 0 without a profile.
std::size_t to_do_count(const quro_core::control::study::Profile* profile);
// The shown homework with id `selected`, else the first; none for an empty list.
const quro_core::control::study::Homework* pick(std::span<const quro_core::control::study::Homework* const> list,
                                                const std::optional<std::string>& selected);

// A row's status word: "做到一半" / "待完成", "等老师看", "已点评", "请再交一次".
std::string_view state_word(const quro_core::control::study::Homework& homework);
// The hint under the instructions of work to do; empty for interactive work.
std::string_view kind_hint(quro_core::control::study::Kind kind);
// A creator as the detail names it: "…老师" unchanged, another non-empty
// name with " 老师" after it, empty stays empty.
std::string creator(std::string_view name);

}  // namespace workspace::product::family_study
