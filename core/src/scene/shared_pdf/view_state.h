// The client's side of the shared view of one PDF material: the bodies of the
// three view writes and the one test of a view the room document hands back to
// a view operation. The records themselves (`State`, `Anchor`, `Controller`,
// `Holder`) and their readers are control/pdf_view/records.h; `Step` is the
// replica's.
//
// `check_answer`: readable, anchor in range, a readable lease end, and the
// material and class session asked for. Ids are compared as parsed UUIDs, so
// a session id written in capitals or braces is still the same session.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "control/pdf_view/records.h"
#include "control/pdf_view/replica.h"
#include "kit/result.h"
#include "kit/uuid.h"

namespace quro_core::control::pdf_view {

inline constexpr std::string_view kInvalidAnswer = "PDF 视野响应无效";
inline constexpr std::string_view kInvalidLeaseEnd = "PDF 控制权到期时间无效";
inline constexpr std::string_view kWrongSource = "PDF 视野响应来源不匹配";

// Bodies of the view writes, members in this order:
// {"expectedControlEpoch", "ownerParticipantId" (only with an owner)};
// {"controlEpoch", "sequence", "anchor"}; {"controlEpoch",
// "expectedViewRevision"}. Counters as decimal strings.
[[nodiscard]] nlohmann::ordered_json control_body(std::uint64_t expected_control_epoch,
                                                  const std::optional<kit::Uuid>& owner);
[[nodiscard]] nlohmann::ordered_json commit_body(const Step& step);
[[nodiscard]] nlohmann::ordered_json renew_body(const State& state);
// The document path of a view operation: "materials/{id}/view" and `suffix`
// ("", "/control" or "/renew").
[[nodiscard]] std::string view_path(const kit::Uuid& instance, std::string_view suffix);

// The lease end of `controller` in whole milliseconds since 1970 (UTC), or
// none when "expiresAt" is no RFC 3339 date-time.
[[nodiscard]] std::optional<std::int64_t> lease_end_ms(const Controller& controller);

// Checks a view answer for material `instance` of class session `session`
// (`session` as the room state gives it, in any UUID text form): one of the
// four messages above, or the state.
[[nodiscard]] Result<State> check_answer(const nlohmann::ordered_json& answer, const kit::Uuid& instance,
                                         std::string_view session);

}  // namespace quro_core::control::pdf_view
