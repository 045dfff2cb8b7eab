// The system's prompt for paths: an open panel in which a person picks files
// or folders. A window shows at most one at a time (see
// `Window::prompt_for_paths`); the answer comes once, later, on the UI thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kit/result.h"

namespace toolkit {

// One entry of the prompt's type list: a label and the name patterns it
// lets through ("*.pdf").
struct PathPromptFilter {
  std::string label;
  std::vector<std::string> patterns;
  friend bool operator==(const PathPromptFilter&, const PathPromptFilter&) = default;
};

struct PathPrompt {
  // The panel's title; invalid UTF-8 is replaced before it is shown.
  std::string title;
  // What may be chosen. Folders without files pick folders; anything else
  // (files, or both) picks files.
  bool files = true;
  bool folders = false;
  // Whether several entries may be chosen at once.
  bool several = false;
  // No filter lets every file through.
  std::vector<PathPromptFilter> filters;
  friend bool operator==(const PathPrompt&, const PathPrompt&) = default;
};

// The answer: the chosen paths in the system's order, nothing when the
// person cancelled (or the prompt was closed unanswered), or the system's
// failure as a text. Paths are kept as bytes: a name that is not UTF-8 stays
// as it is on disk. Only local paths are ever answered.
using PathAnswer = quro_core::Result<std::optional<std::vector<std::filesystem::path>>>;

}  // namespace toolkit
