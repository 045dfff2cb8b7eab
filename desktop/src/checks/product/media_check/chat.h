// The chat phase of the media check: each role sends three messages from
// the class's chat panel, one after the other as a person types them, and
// waits until its own and the peer's six stand in its chat history, each
// once; the roles then meet through "chat-done-{role}".
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "checks/harness/barrier.h"
#include "checks/product/media_check/check.h"
#include "kit/result.h"
#include "toolkit/toolkit.h"

namespace workspace::product::media_check {

inline constexpr int kChatMessages = 3;

// The texts `role` sends, in order.
std::vector<std::string> chat_texts(checks::Role role);

// How many times `text` stands in `messages` (each a message record with
// its "text").
std::size_t chat_count(const std::vector<nlohmann::ordered_json>& messages, const std::string& text);

// Runs the phase in the check's class window; a failure carries the
// sentence the process stops with.
toolkit::Task<quro_core::Result<void>> chat(Check& check);

}  // namespace workspace::product::media_check
