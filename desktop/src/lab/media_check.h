// The lab's self-check of the native media: every 200 ms it draws the lab
// window, reads a fresh host snapshot and moves a fixed script on by what
// the snapshot says. Embed mode tries the web page, the video player and an
// outside page; RTC mode enters the lab's room, waits for media both ways,
// leaves and waits for the exit. Its lines go to standard error; the
// process ends with 0 (passed), 1 ("MEDIA_CHECK_FAILED: …") or 2
// ("MEDIA_CHECK_TIMEOUT", after 65 whole seconds).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kit/clock.h"
#include "kit/result.h"
#include "lab/studio.h"
#include "toolkit/toolkit.h"

namespace lab {

struct MediaCheck {
  std::uint32_t stage = 0;
  quro_core::kit::MonotonicTime started{};
  quro_core::kit::MonotonicTime last_progress{};
  std::optional<quro_core::kit::MonotonicTime> media_ok_at;
  bool left = false;
  std::uint64_t paused_at_ms = 0;
};

// One cycle's step on the studio: done, not yet, or the failure text.
quro_core::Result<bool> embed_step(MediaCheck& check, Studio& studio, Studio::Context& cx,
                                   quro_core::kit::MonotonicTime now);
quro_core::Result<bool> rtc_step(MediaCheck& check, Studio& studio, Studio::Context& cx,
                                 quro_core::kit::MonotonicTime now);
// The embed check's passing line for the outside page loaded from
// `address`: "external_https" tells whether that page came over https
// (a stand-in on loopback over plain http says false).
std::string embed_passed_line(std::string_view address, const nlohmann::json& snapshot);
// Whether a check still waiting at `now` has run out of time.
bool timed_out(const MediaCheck& check, quro_core::kit::MonotonicTime now);

toolkit::Task<void> run_media_check(toolkit::WeakEntity<Studio> studio, toolkit::AnyWindowHandle window, bool rtc,
                                    toolkit::App& app);

}  // namespace lab
