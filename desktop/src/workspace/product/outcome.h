// What a product action's background work brings back: one of nine kinds of
// change, or a finished message for the user. The outcome owns its payload;
// an outcome that is dropped releases it (a room connection included).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/catalog.h"
#include "control/client.h"
#include "control/configuration.h"
#include "control/course.h"
#include "control/room/connection.h"
#include "kit/clock.h"
#include "kit/result.h"

namespace workspace::product {

namespace outcome {
struct SignedIn {
  quro_core::control::Client client;
  quro_core::control::Configuration config;
  std::optional<quro_core::control::Catalog> catalog;
};
// What a write made before the catalog was read again. `Lesson`: the lesson
// form added or moved a lesson.
enum class Written : std::uint8_t { Change, NewCourse, Lesson };
struct Catalog {
  quro_core::control::Catalog catalog;
  // None for a plain reload (a refresh, a studio switch, a sign-in).
  std::optional<Written> written;
};
struct Invited {
  quro_core::control::Catalog catalog;
  std::string address;  // trimmed, lower case
};
struct SignedOut {
  // Why the sign-in screen is shown, when the user did not sign out.
  std::optional<std::string> reason;
};
struct CodeSent {
  std::string address;
  std::string challenge;
  quro_core::kit::MonotonicTime resend_at;
  // Seconds the code lives, as the service said.
  std::uint64_t expires_in = 600;
};
struct PasswordSet {};
struct Entered {
  // Shared so the outcome can travel through copyable callbacks; the one
  // owner is whoever holds it last.
  std::shared_ptr<quro_core::control::room::Connection> connection;
  std::string title;
  std::string course;
  std::optional<std::string> link;
};
struct Lesson {
  quro_core::control::Lesson lesson;
};
struct Recordings {
  std::string lesson;
  std::vector<nlohmann::json> recordings;
};
}  // namespace outcome

using Outcome = std::variant<outcome::SignedIn, outcome::Catalog, outcome::Invited, outcome::SignedOut, outcome::CodeSent,
                             outcome::PasswordSet, outcome::Entered, outcome::Lesson, outcome::Recordings>;

// An action's result: its outcome, or the message to show.
using ActionResult = quro_core::Result<Outcome>;

}  // namespace workspace::product
