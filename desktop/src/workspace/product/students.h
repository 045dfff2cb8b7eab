// The state of the student roster and profile pages, in the least form the
// product window needs until those pages arrive: the two fetch cells (a key
// and the finished read), the replay selection, the roster choice and the
// search input.
#pragma once

#include <optional>
#include <string>

#include "control/study/profile.h"
#include "control/study/roster.h"
#include "kit/result.h"
#include "text_input/text_input.h"
#include "toolkit/entity.h"

namespace workspace::product::students {

// One background read: the key it was made for and, once finished, the
// record or its failure message.
template <class T>
struct Cell {
  std::string key;
  std::optional<quro_core::Result<T>> value;
};

struct Students {
  Cell<quro_core::control::study::Roster> roster;
  Cell<quro_core::control::study::Profile> profile;
  std::optional<std::string> replay;  // the held class whose parts are listed
  int choice = 0;                     // 0: none
  toolkit::Entity<input::TextInput> search;
};

}  // namespace workspace::product::students
