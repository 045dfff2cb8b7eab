// The texts of the top bar's recording controls, drawn from the chrome's
// recording sizes (top_bar.cpp draws them).
#pragma once

#include <string>

#include "workspace/classroom/session_chrome.h"

namespace workspace::classroom {

// "recording-size": the label of the size in use, a blank and "⌄"; only
// the blank and the mark when no offered size has those lines.
std::string recording_size_label(const RecordingSizes& sizes);
// A row of the size menu: "✓" for the size in use or two blanks, a blank,
// the label, and "（窗口不够大）" for a size the window cannot hold.
std::string recording_row_text(const RecordingSize& row, bool in_use);

}  // namespace workspace::classroom
