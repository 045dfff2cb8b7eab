/*
 * Carries the shared PDF view's reads and writes over the realtime handle. The public calls differ
 * only in path suffix and body; all pass through one helper that sends the request and checks the
 * answer against the material and session.
 */
#include <nlohmann/json.hpp>

#include "control/scene/access.h"

namespace quro_core::control::scene {

Result<control::pdf_view::State> Access::request_pdf_view(const kit::Uuid& id, std::string_view suffix,
                                                          std::optional<nlohmann::ordered_json> body) const {
  const auto path = control::pdf_view::view_path(id, suffix);
  // The presence of a body, not its content, selects a write, so an empty JSON object would still
  // be written.
  auto answer = body ? engine.write(path, std::move(*body)) : engine.read(path);
  // A failed exchange keeps the realtime handle's own message and never reaches the answer check.
  if (!answer) return fail(std::move(answer).error());
  return control::pdf_view::check_answer(*answer, id, session_id);
}

Result<control::pdf_view::State> Access::pdf_view(const kit::Uuid& id) const {
  return request_pdf_view(id, "", std::nullopt);
}

Result<control::pdf_view::State> Access::pdf_view_control(const kit::Uuid& id, std::uint64_t expected_control_epoch,
                                                          const std::optional<kit::Uuid>& owner) const {
  return request_pdf_view(id, "/control", control::pdf_view::control_body(expected_control_epoch, owner));
}

Result<control::pdf_view::State> Access::pdf_view_commit(const kit::Uuid& id,
                                                         const control::pdf_view::Step& step) const {
  // Must stay ahead of the request, because the helper sends whatever body it is given without
  // looking at the position.
  QURO_TRY_VOID(step.anchor.validate());
  return request_pdf_view(id, "", control::pdf_view::commit_body(step));
}

Result<control::pdf_view::State> Access::pdf_view_renew(const kit::Uuid& id,
                                                        const control::pdf_view::State& state) const {
  return request_pdf_view(id, "/renew", control::pdf_view::renew_body(state));
}

}  // namespace quro_core::control::scene
