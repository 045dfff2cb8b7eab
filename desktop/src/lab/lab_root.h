// The lab window's content: the native host over the window, the studio
// with its board focused and showing the demonstration PDF, and the checks
// the flags ask for.
#pragma once

#include "lab/studio.h"
#include "toolkit/toolkit.h"

namespace lab {

struct LabChecks {
  bool media = false;  // "--rtc-smoke" or "--embed-smoke"
  bool rtc = false;    // "--rtc-smoke" (wins over the embedded view)
  bool board = false;  // "--smoke"
};

// Starts the media and board checks asked for; without the board check the
// board fits its view once, on the window's next frame.
toolkit::Entity<Studio> make_lab(LabChecks checks, toolkit::Window& window, toolkit::App& app);

}  // namespace lab
