// The program's text system, made beside the start rather than in the first
// frame: reading fontconfig's configuration and the system's fonts, and
// looking the interface font up at each size and weight the first window
// draws (its fallbacks sorted, its faces opened), took the first frame some
// twenty milliseconds of the UI thread. A thread of its own does it while
// GTK opens the display and the first window is built; the application
// takes the text system from it at its first use, waiting if it must.
#pragma once

#include <functional>
#include <memory>

#include "toolkit/app.h"
#include "toolkit/text_system.h"

// Starts making the text system of `options` and returns what hands it over
// (for `AppOptions::made_text`); handing over waits for the thread.
std::function<std::unique_ptr<toolkit::TextSystem>()> start_text_system(const toolkit::TextSystemOptions& options);
