#include "native/media/message_queues.h"

#include <cstring>

namespace kelu_media {

std::optional<CommandRule> command_rule(std::uint32_t command) {
  switch (command) {
    case 3: return CommandRule{118, kLargestMessage, false};
    case 4: return CommandRule{136, 136, false};
    case 5: return CommandRule{1, kLargestMessage, true};
    case 6: return CommandRule{135, kLargestMessage, false};
    case 7: return CommandRule{57, 57, false};
    default: return std::nullopt;
  }
}

bool fits_command(std::uint32_t command, std::size_t length) {
  auto rule = command_rule(command);
  return rule && length >= rule->shortest && length <= rule->longest;
}

std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t width = 1;
    if (lead >= 0xF0 && lead <= 0xF4) {
      width = 4;
    } else if (lead >= 0xE0) {
      width = lead <= 0xEF ? 3 : 1;
    } else if (lead >= 0xC2) {
      width = 2;
    }
    bool whole = i + width <= text.size();
    for (std::size_t k = 1; whole && k < width; ++k) {
      whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    }
    if (!whole) width = 1;
    units += width == 4 ? 2 : 1;
    i += width;
  }
  return units;
}

SendVerdict MessageQueues::admit_send(std::uint32_t command, std::size_t length,
                                      quro_core::kit::MonotonicTime now) {
  auto rule = command_rule(command);
  if (!rule || length < rule->shortest || length > rule->longest) return SendVerdict::Refuse;
  if (rule->reliable) return SendVerdict::Reliable;
  if (auto last = sent_at_.find(command); last != sent_at_.end() && now - last->second < kPreviewInterval) {
    return SendVerdict::Refuse;
  }
  sent_at_[command] = now;
  return SendVerdict::Unreliable;
}

bool MessageQueues::receive(std::string_view sender, std::uint32_t command, std::string_view payload) {
  if (utf16_length(sender) > kLongestSender || !fits_command(command, payload.size())) return false;
  if (command == kOrderedCommand) {
    if (ordered_.size() >= kOrderedQueueLimit) {
      overflowed_ = true;
      return false;
    }
    ordered_.push_back({std::string(sender), std::string(payload)});
    return true;
  }
  auto& queue = newest_[command];
  if (auto found = queue.find(sender); found != queue.end()) {
    found->second.assign(payload);
    return true;
  }
  if (queue.size() >= kSendersPerCommand) return false;
  queue.emplace(std::string(sender), std::string(payload));
  return true;
}

namespace {

bool copy_message_out(std::string_view from, std::string_view data, char* sender, std::uint32_t sender_capacity,
                      std::uint8_t* payload, std::uint32_t payload_capacity) {
  if (std::size_t{from.size()} + 1 > sender_capacity || data.size() > payload_capacity) return false;
  std::memcpy(sender, from.data(), from.size());
  sender[from.size()] = '\0';
  if (!data.empty()) std::memcpy(payload, data.data(), data.size());
  return true;
}

}  // namespace

ReadResult MessageQueues::read(std::uint32_t command, char* sender, std::uint32_t sender_capacity,
                               std::uint8_t* payload, std::uint32_t payload_capacity) {
  if (sender == nullptr || payload == nullptr) return {};
  if (command == kOrderedCommand) {
    if (ordered_.empty()) return {};
    const Ordered& next = ordered_.front();
    if (!copy_message_out(next.sender, next.data, sender, sender_capacity, payload, payload_capacity)) return {};
    ReadResult result{static_cast<std::uint32_t>(next.data.size()), true};
    ordered_.pop_front();
    return result;
  }
  auto queue = newest_.find(command);
  if (queue == newest_.end() || queue->second.empty()) return {};
  auto next = queue->second.begin();
  if (!copy_message_out(next->first, next->second, sender, sender_capacity, payload, payload_capacity)) return {};
  ReadResult result{static_cast<std::uint32_t>(next->second.size()), true};
  queue->second.erase(next);
  return result;
}

void MessageQueues::forget_sender(std::string_view sender) {
  for (auto& [command, queue] : newest_) {
    if (auto found = queue.find(sender); found != queue.end()) queue.erase(found);
  }
  if (sender.empty()) return;
  if (departures_.size() == kDepartures) departures_.pop_front();
  departures_.emplace_back(sender);
}

std::optional<std::string> MessageQueues::take_departure() {
  if (departures_.empty()) return std::nullopt;
  std::string user = std::move(departures_.front());
  departures_.pop_front();
  return user;
}

void MessageQueues::clear() {
  ordered_.clear();
  newest_.clear();
  departures_.clear();
  sent_at_.clear();
}

std::size_t MessageQueues::senders(std::uint32_t command) const {
  auto found = newest_.find(command);
  return found == newest_.end() ? 0 : found->second.size();
}

}  // namespace kelu_media
