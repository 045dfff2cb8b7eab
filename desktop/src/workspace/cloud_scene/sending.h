// The transfer list: one entry per file or web address being sent into the
// class. The import's background job and the view that draws the list share
// the entry's byte counters and its step text; everything else of an entry
// lives on the UI thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "control/materials/transfer.h"
#include "kit/uuid.h"

namespace workspace::cloud_scene {

// The current step of a transfer in words, replaced whole by the job.
class ProgressText {
 public:
  explicit ProgressText(std::string text = {}) : text_(std::move(text)) {}
  void set(std::string text) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
  }
  [[nodiscard]] std::string get() const {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

// Replaces the shown step of a transfer.
using ProgressSetter = std::function<void(std::string)>;

// One file or link being sent; running while it has no error. A finished
// transfer removes its entry, a failed one keeps it until it is dismissed.
struct Sending {
  std::string name;
  std::optional<std::string> error;
  std::shared_ptr<quro_core::control::materials::Transfer> transfer =
      std::make_shared<quro_core::control::materials::Transfer>();
  std::shared_ptr<ProgressText> progress = std::make_shared<ProgressText>();
  quro_core::kit::Uuid id;
};

}  // namespace workspace::cloud_scene
