// Publication: the document copy for reads and the room state for views.
#include "realtime/publication.h"

#include <chrono>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kit/json_access.h"
#include "kit/rfc3339.h"
#include "realtime/core.h"
#include "realtime/document/document.h"

namespace quro_core::realtime {

namespace {

using kit::json_access::copy_or_null;

std::int64_t unix_ms(kit::WallTime at) {
  return std::chrono::floor<std::chrono::milliseconds>(at.time_since_epoch()).count();
}


// The clock keys of a projection, set in place or appended in this order.
void stamp_clock(ordered_json& scene, kit::WallTime now) {
  const auto instant = std::chrono::time_point_cast<std::chrono::nanoseconds>(now);
  scene["serverTime"] = kit::write_rfc3339_utc(instant, kit::FractionDigits::GroupsOfThree);
  scene["_serverAtReceiptMs"] = unix_ms(now);
  scene["_receiptTimeMs"] = unix_ms(now);
  scene["_serverUncertaintyMs"] = kServerUncertaintyMs;
}

// The result is an array in every case, empty when "removed" is missing or is no object; entries
// without a text "participantId" are passed over.
ordered_json removed_pictures(const ordered_json& document) {
  ordered_json pictures = ordered_json::array();
  const ordered_json* removed = kit::json_access::member(document, "removed");
  if (removed != nullptr && removed->is_object()) {
    for (const auto& entry : removed->items()) {
      if (const auto id = kit::json_access::text_member(entry.value(), "participantId")) {
        pictures.push_back(*id);
      }
    }
  }
  return pictures;
}

}  // namespace

ordered_json scene_projection(const ordered_json& document, kit::WallTime now) {
  ordered_json scene = copy_or_null(document, "scene");
  // Setting a key on an array or a text throws, so anything but an object gives way to an empty
  // one before the clock keys are set.
  if (!scene.is_object()) scene = ordered_json::object();
  stamp_clock(scene, now);
  scene["_removedPictures"] = removed_pictures(document);
  return scene;
}

ordered_json binding(const ordered_json& participant, const ordered_json& identity) {
  ordered_json result = ordered_json::object();
  result["participantId"] = copy_or_null(participant, "id");
  result["vendorUserId"] = copy_or_null(identity, "sender");
  result["publishAudio"] = copy_or_null(participant, "canPublishAudio");
  result["publishVideo"] = copy_or_null(participant, "canPublishVideo");
  result["publishScreen"] = copy_or_null(participant, "canShareScreen");
  return result;
}

// Brings two shared copies level with the document: the document copy under its own mutex, then
// the room state under the other, so the two locks are not held together here. One plan, made from
// the writes noted since the last `settle`, serves every part.
void Core::publish() {
  if (holding_) {
    // The plan is not made and nothing is settled here, so the noted writes stay for the
    // publication that is owed.
    publish_owed_ = true;
    return;
  }
  // Only what changed since the last publication is copied out.
  const PublishedChanges::Plan changes = changes_.plan(document_);
  const auto changed = [&](std::string_view key) { return PublishedChanges::member_changed(changes, document_, key); };
  {
    const std::lock_guard lock(published_->document_mutex);
    PublishedChanges::bring_document(changes, published_->document, document_);
  }

  const std::lock_guard lock(published_->state_mutex);
  control::room::State& state = published_->state;

  const kit::WallTime now = clock_->wall();
  bool scene_moved = changed("scene") || changed("removed");
  // True means the projection was updated in place and needs fresh stamps; false means it was left
  // alone and is built anew below.
  if (PublishedChanges::bring_scene(changes, state.scene, document_)) {
    stamp_clock(state.scene, now);
    if (changed("removed")) state.scene["_removedPictures"] = removed_pictures(document_);
  } else {
    state.scene = scene_projection(document_, now);
    scene_moved = true;
  }
  // The clock keys move with every publication, yet they do not raise the edition: it rises when
  // "scene" or "removed" changed or the projection was rebuilt.
  if (scene_moved) ++state.scene_edition;
  // Replaces the stamp set above with local time plus the offset of the followed clock: 1,000,000
  // ms with an offset of -250 gives 999,750. "_receiptTimeMs" stays on the local clock.
  state.scene["_serverAtReceiptMs"] = unix_ms(clock_->wall()) + following_.clock_offset();

  const ordered_json* session = kit::json_access::member(document_, "session");
  state.ending = session != nullptr && kit::json_access::text_member_is(*session, "status", "ended") &&
                 !end_.finished();

  if (!state.room.is_object()) state.room = ordered_json::object();
  for (const char* key : {"session", "participants", "hands", "rewards"}) {
    // Someone falling silent changes what is shown while the document stays the same, so `changed`
    // alone would miss it. The call clears its flag, hence it is made for this one key.
    const bool shown_changed = std::string_view(key) == "participants" && presence_.take_changed();
    if (!changed(key) && state.room.contains(key) && !shown_changed) continue;
    state.room[key] = std::string_view(key) == "participants"
                          ? presence_.shown(kit::json_access::member_or_null(document_, key))
                          : copy_or_null(document_, key);
  }

  if (changed("messages")) {
    if (!PublishedChanges::bring_list(changes, state.messages, document_, "messages")) {
      state.messages.clear();
      const ordered_json* chat = kit::json_access::member(document_, "messages");
      if (chat != nullptr && chat->is_array()) state.messages.assign(chat->begin(), chat->end());
    }
    ++state.messages_edition;
  }

  const std::string own = local_id();
  // When the document has no record of this client, the state keeps the last one it had.
  if (const ordered_json* record = document::Document::person(document_, own)) {
    state.participant = *record;
  }

  ordered_json bindings = ordered_json::array();
  const auto add = [&](const ordered_json& someone) {
    const ordered_json* participant = kit::json_access::member(someone, "participant");
    const auto id = participant ? kit::json_access::text_member(*participant, "id") : std::nullopt;
    if (!id) return;
    // An identity whose participant has no record in the document gets no binding.
    if (const ordered_json* record = document::Document::person(document_, *id)) {
      bindings.push_back(binding(*record, someone));
    }
  };
  // Bindings are built anew each time, because they depend on the peers' identities as well, and
  // the plan says nothing of those.
  for (const auto& [sender, peer] : following_.peers()) add(peer);
  add(identity_);
  ordered_json& plan = state.room["mediaPlan"];
  if (!plan.is_object()) plan = ordered_json::object();
  plan["bindings"] = std::move(bindings);

  // A write refused while out of step told the person to wait; once the
  // engine may write, the notice would only keep them from trying again.
  if (state.error == kWaitingForTeacher && may_write()) state.error.clear();
  state.busy = !writes_.empty() || published_->commands_queued.load() > 0;
  ++state.version;
  // Must come last: it drops the noted writes and makes the present document the base of the next
  // plan, so both copies have to be level by now.
  changes_.settle(document_);
}

void Core::command_taken() {
  const std::lock_guard lock(published_->state_mutex);
  // Under the state's lock, so a reader never sees the command neither
  // queued nor among the writes its submit left.
  --published_->commands_queued;
  const bool busy = !writes_.empty() || published_->commands_queued.load() > 0;
  // The version rises here when `busy` flips. If the command left an open write behind, `busy`
  // stays true and readers see no new version.
  if (published_->state.busy == busy) return;
  published_->state.busy = busy;
  ++published_->state.version;
}

}  // namespace quro_core::realtime
