/*
 * Pairs each editing action with its keystroke and installs the pairs in the application. The
 * table is built first, then turned into parsed bindings, and the app receives them together at
 * the end. A keystroke that fails to parse stops the program before any binding is installed.
 */
#include "text_input/actions.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/app.h"
#include "toolkit/keymap.h"

namespace workspace::input {

namespace {

// The platform's command modifier put in front of a key.
std::string command_key(const char* key) { return std::string("cmd-") + key; }

}  // namespace

void bind_keys(toolkit::App& app) {
  struct Entry {
    std::string keystroke;
    std::unique_ptr<toolkit::Action> action;
  };
  // Filled with push_back because each entry owns its action through a unique_ptr, which an
  // initializer list would have to copy. command_key("shift-z") gives "cmd-shift-z".
  std::vector<Entry> entries;
  entries.push_back({command_key("z"), std::make_unique<UndoText>()});
  entries.push_back({command_key("shift-z"), std::make_unique<RedoText>()});
  entries.push_back({"backspace", std::make_unique<Backspace>()});
  entries.push_back({"delete", std::make_unique<Delete>()});
  entries.push_back({"left", std::make_unique<Left>()});
  entries.push_back({"right", std::make_unique<Right>()});
  entries.push_back({"shift-left", std::make_unique<SelectLeft>()});
  entries.push_back({"shift-right", std::make_unique<SelectRight>()});
  entries.push_back({command_key("a"), std::make_unique<SelectAll>()});
  entries.push_back({command_key("v"), std::make_unique<Paste>()});
  entries.push_back({command_key("c"), std::make_unique<Copy>()});
  entries.push_back({command_key("x"), std::make_unique<Cut>()});
  entries.push_back({"home", std::make_unique<Home>()});
  entries.push_back({"end", std::make_unique<End>()});
  entries.push_back({"ctrl-cmd-space", std::make_unique<ShowCharacterPalette>()});

  std::vector<toolkit::KeyBinding> bindings;
  bindings.reserve(entries.size());
  for (auto& entry : entries) {
    // The action moves into the binding, while the keystroke stays in the entry, where the error
    // message still reads it.
    auto binding = toolkit::KeyBinding::make(entry.keystroke, std::move(entry.action), kKeyContext);
    if (!binding) {
      // The keystrokes are fixed texts: one that does not parse is a bug.
      std::fprintf(stderr, "text input key binding \"%s\": %s\n", entry.keystroke.c_str(), binding.error().c_str());
      std::abort();
    }
    bindings.push_back(std::move(*binding));
  }
  app.bind_keys(std::move(bindings));
}

}  // namespace workspace::input
