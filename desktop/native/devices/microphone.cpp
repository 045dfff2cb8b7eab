/*
 * Runs the program's own microphone capture on a CaptureUnit and leaves the microphone to the
 * engine when a start fails. Work on the unit is queued with run_on_control, and its results
 * return through post_main, where the state here is updated. A probe learns the list and the
 * target for the current choices; sync then compares that target with what runs and starts or
 * stops the unit. A finished probe, stop or successful start calls sync again, so changes made
 * meanwhile are picked up. A token tells chunks of the current start from those of earlier ones.
 */
#include "native/devices/microphone.h"

#include <algorithm>

namespace native::devices {

OwnMicCapture::OwnMicCapture(MicHost& host, std::shared_ptr<CaptureUnit> unit)
    : host_(host), unit_(std::move(unit)) {}

OwnMicCapture::~OwnMicCapture() { raise_token(); }

std::optional<OwnMicView> OwnMicCapture::view() const {
  if (!own_) return std::nullopt;
  return OwnMicView{.list = list_, .default_id = default_id_, .running = running_.has_value(), .selected = selected_};
}

// The chunk handler calls send_chunk while holding this mutex, so once this returns no handler of
// an earlier start is inside that call and none will enter it.
void OwnMicCapture::raise_token() {
  std::lock_guard guard(delivery_->mutex);
  delivery_->token += 1;
}

void OwnMicCapture::probe() {
  // A call during a running probe is dropped. If the choices changed meanwhile, asked_ no longer
  // matches in sync, which probes again.
  if (!own_ || probing_) return;
  probing_ = true;
  const std::string microphone = host_.preferred_microphone();
  const std::string speaker = host_.preferred_speaker();
  host_.run_on_control([this, unit = unit_, microphone, speaker] {
    auto list = unit->microphones();
    auto default_id = unit->default_microphone();
    auto target = unit->target(microphone, speaker);
    host_.post_main([this, list = std::move(list), default_id = std::move(default_id), target = std::move(target),
                     asked = microphone + "|" + speaker]() mutable {
      probing_ = false;
      list_ = std::move(list);
      default_id_ = std::move(default_id);
      target_ = std::move(target);
      asked_ = std::move(asked);
      sync();
    });
  });
}

void OwnMicCapture::sync() {
  if (!own_ || busy_) return;
  const bool wanted = host_.phase() == 2 && host_.mic_wish() && host_.record().value("micStartRequested", false);
  const std::string microphone = host_.preferred_microphone();
  const std::string speaker = host_.preferred_speaker();
  if (!wanted) {
    if (!running_) return;
    stop_unit();
    return;
  }
  // target_ belongs to the choices it was probed for. With microphone a and speaker b the key is
  // a|b; once the speaker is c, the key differs and the old target must not be started.
  if (asked_ != microphone + "|" + speaker) {
    probe();  // the probe syncs again
    return;
  }
  // A chosen microphone that is not listed (unplugged) is waited for:
  // the unit would otherwise open the default one in its place.
  if (!microphone.empty() && list_ &&
      std::none_of(list_->begin(), list_->end(), [&](const OwnMicrophone& entry) { return entry.id == microphone; })) {
    if (running_) stop_unit();
    return;
  }
  // Equal targets mean the right devices are already in use. A different target goes straight to
  // start_unit, with no stop_unit in between.
  if (!target_ || target_ == running_) return;
  start_unit(microphone, speaker, *target_);
}

void OwnMicCapture::stop_unit() {
  // Raised before the stop is queued, so chunks are refused from now on and not only once the
  // queued stop has run.
  raise_token();
  busy_ = true;
  running_.reset();
  host_.reset_mic_volume();
  host_.run_on_control([this, unit = unit_] {
    unit->stop();
    host_.post_main([this] {
      busy_ = false;
      host_.record()["micUnit"] = "stopped";
      sync();
    });
  });
}

void OwnMicCapture::start_unit(const std::string& microphone, const std::string& speaker, const std::string& target) {
  raise_token();
  std::uint64_t token = 0;
  {
    std::lock_guard guard(delivery_->mutex);
    token = delivery_->token;
  }
  busy_ = true;
  running_.reset();
  host_.reset_mic_volume();
  // Starts more than 30 seconds old leave the window: with starts at 0 and 10, one at 31 drops the
  // first and counts 2, itself included.
  const double now = host_.now();
  while (!starts_.empty() && now - starts_.front() > 30) starts_.pop_front();
  starts_.push_back(now);
  const bool too_often = starts_.size() > kMostStartsIn30s;
  const bool fail_switch = host_.fail_switch();
  host_.run_on_control([this, unit = unit_, microphone, speaker, target, too_often, fail_switch,
                        handler = chunk_handler(token)]() mutable {
    std::string reason;
    bool started = false;
    if (too_often) {
      reason = "restarting too often";
    } else if (fail_switch) {
      reason = "KELU_MIC_FAIL";
    } else {
      started = unit->start(microphone, speaker, std::move(handler));
      reason = unit->error();
    }
    std::string opened = unit->microphone();
    // Needed even when start was not called: a switch to another target comes here without a stop,
    // so the unit may still be running from before.
    if (!started) unit->stop();
    host_.post_main([this, started, reason = std::move(reason), opened = std::move(opened), target] {
      busy_ = false;
      if (!started) {
        leave_to_engine(reason);
        return;
      }
      // running_ holds the target that was asked for, as sync compares against it; selected_ holds
      // the microphone the unit reports, for the device list.
      running_ = target;
      selected_ = opened;
      // Gives the new unit the full kNoSoundAfter before watch_sound can call it silent.
      sound_at_ = host_.now();
      nlohmann::json& record = host_.record();
      record["micUnit"] = "running";
      record["micReady"] = true;
      const auto starts = record.find("micStarts");
      record["micStarts"] = (starts != record.end() && starts->is_number_unsigned() ? starts->get<std::uint64_t>() : 0) + 1;
      sync();
    });
  });
}

ChunkHandler OwnMicCapture::chunk_handler(std::uint64_t token) {
  struct Level {
    double energy = 0;
    std::uint32_t chunks = 0;
  };
  // Shared, so that copies of the handler add to the same sums. It has no lock, so the handler
  // relies on chunks coming one after another.
  auto level = std::make_shared<Level>();
  return [this, token, level, delivery = delivery_](std::span<const std::int16_t> chunk) {
    {
      std::lock_guard guard(delivery->mutex);
      if (delivery->token != token) return;
      delivery->chunks += 1;
      host_.send_chunk(chunk);
    }
    for (const std::int16_t sample : chunk) {
      // Scales to the range from -1.0 to just under 1.0: a sample of 16384 becomes 0.5 and adds
      // 0.25 to the energy.
      const double value = static_cast<double>(sample) / 32768.0;
      level->energy += value * value;
    }
    // The count is compared before it goes up, so four chunks return here and the fifth reports
    // the level of all five.
    if (level->chunks++ < 4) return;
    const std::uint32_t value = voice_level(level->energy, 5 * kChunkSamples);
    level->energy = 0;
    level->chunks = 0;
    host_.post_main([this, token, value, delivery] {
      {
        std::lock_guard guard(delivery->mutex);
        // A stop or a new start may have raised the token while this waited in the queue.
        if (delivery->token != token) return;
      }
      if (host_.phase() == 2 && host_.mic_wish()) host_.set_mic_level(value);
    });
  };
}

// Judges by whether chunks arrive, not by how loud they are: a chunk of zeros also renews
// sound_at_.
void OwnMicCapture::watch_sound() {
  std::uint64_t chunks = 0;
  {
    std::lock_guard guard(delivery_->mutex);
    chunks = delivery_->chunks;
  }
  const double now = host_.now();
  if (chunks != chunks_seen_) {
    chunks_seen_ = chunks;
    sound_at_ = now;
  }
  const bool silent = own_ && running_.has_value() && now - sound_at_ >= kNoSoundAfter;
  // Written only when it turns: a look that finds nothing new changes no record.
  if (silent == no_sound_) return;
  no_sound_ = silent;
  host_.record()["micNoSound"] = silent;
}

void OwnMicCapture::leave_to_engine(const std::string& reason) {
  own_ = false;
  raise_token();
  running_.reset();
  nlohmann::json& record = host_.record();
  record["micCapture"] = "sdk";
  record["micUnit"] = reason.empty() ? std::string("failed") : reason;
  // With own_ false, refresh_microphones lists from the device manager, so the preference must be
  // turned into the engine's id before hand_over. An id without a match becomes empty, which
  // follows the system's default.
  const std::string preferred = host_.preferred_microphone();
  if (!preferred.empty()) {
    std::string mapped;
    if (list_) {
      for (const auto& entry : *list_) {
        if (entry.id == preferred) mapped = entry.sdk;
      }
    }
    host_.set_preferred_microphone(mapped);
  }
  host_.hand_over();
}

}  // namespace native::devices
