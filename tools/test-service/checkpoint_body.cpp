#include "checkpoint_body.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace quro_test_service {
namespace {

using nlohmann::ordered_json;

// Where the reader stands: the body's own members, the checkpoint (written
// out as it is read), or a member of the body it skips.
enum class Place { Body, Checkpoint, Skipped };

struct Frame {
  Place place = Place::Skipped;
  bool object = false;
  std::size_t written = 0;        // members or elements written so far
  std::vector<std::size_t> keys;  // hashes of the members' names (objects written or the body's)
  bool session = false;           // the checkpoint's "session" object
};

class Reader : public nlohmann::json_sax<ordered_json> {
 public:
  CheckpointSave save;
  // A name given twice: the stream cannot say which value a tree keeps
  // where, so the caller reads the body as a tree.
  bool repeated = false;
  bool top_object = false;

  bool null() override { return scalar("null"); }
  bool boolean(bool value) override { return scalar(value ? "true" : "false"); }
  bool number_integer(number_integer_t value) override { return scalar(fmt::format("{}", value)); }
  bool number_unsigned(number_unsigned_t value) override { return scalar(fmt::format("{}", value)); }
  bool number_float(number_float_t value, const string_t&) override {
    // The tree's own way of writing a number, so the text is the same.
    return scalar(ordered_json(value).dump());
  }
  bool binary(binary_t&) override { return false; }

  bool string(string_t& value) override {
    if (!stack_.empty() && stack_.back().place == Place::Body) {
      if (pending_ == "connectionId") save.connection_id = value;
      if (pending_ == "leaseTerm") save.lease_term = value;
    }
    if (!stack_.empty() && stack_.back().session && pending_ == "status" && value == "ended") save.ended = true;
    if (writing()) {
      separate();
      out_ += ordered_json(std::move(value)).dump();
    }
    return after_value();
  }

  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }

  bool key(string_t& name) override {
    Frame& frame = stack_.back();
    if (frame.place != Place::Skipped) {
      const std::size_t hash = std::hash<std::string_view>{}(name);
      if (std::ranges::find(frame.keys, hash) != frame.keys.end()) {
        repeated = true;
        return false;
      }
      frame.keys.push_back(hash);
    }
    if (frame.place == Place::Checkpoint) {
      if (frame.written++ > 0) out_ += ',';
      out_ += ordered_json(name).dump();
      out_ += ':';
    }
    pending_ = std::move(name);
    return true;
  }

  bool end_object() override { return close('}'); }
  bool end_array() override { return close(']'); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  std::string take_checkpoint() { return std::move(out_); }

 private:
  std::vector<Frame> stack_;
  std::string pending_;  // the name of the member whose value comes next
  std::string out_;

  bool writing() const { return !stack_.empty() && stack_.back().place == Place::Checkpoint; }

  // A comma before an array's element; an object's comes with the name.
  void separate() {
    Frame& frame = stack_.back();
    if (!frame.object && frame.written++ > 0) out_ += ',';
  }

  bool scalar(std::string_view text) {
    if (stack_.empty()) return after_value();
    if (stack_.back().place == Place::Body) {
      if (pending_ == "connectionId") save.connection_id.reset();
      if (pending_ == "leaseTerm") save.lease_term.reset();
    }
    if (writing()) {
      separate();
      out_ += text;
    }
    return after_value();
  }

  bool after_value() {
    if (!stack_.empty() && stack_.back().place == Place::Body && pending_ == "checkpoint") {
      // A checkpoint that is not an object.
      save.checkpoint.reset();
      save.ended = false;
      out_.clear();
    }
    pending_.clear();
    return true;
  }

  bool open(bool object) {
    Frame frame;
    frame.object = object;
    if (stack_.empty()) {
      if (!object) return false;
      top_object = true;
      frame.place = Place::Body;
    } else {
      Frame& parent = stack_.back();
      if (parent.place == Place::Body && pending_ == "checkpoint") {
        save.ended = false;
        if (object) {
          frame.place = Place::Checkpoint;
          out_.clear();
          checkpoint_depth_ = stack_.size() + 1;
        } else {
          save.checkpoint.reset();
          frame.place = Place::Skipped;
        }
      } else if (parent.place == Place::Checkpoint) {
        separate();
        frame.place = Place::Checkpoint;
        frame.session = object && stack_.size() == checkpoint_depth_ && pending_ == "session";
      }
    }
    if (frame.place == Place::Checkpoint) out_ += object ? '{' : '[';
    stack_.push_back(std::move(frame));
    pending_.clear();
    return true;
  }

  bool close(char bracket) {
    const Frame frame = std::move(stack_.back());
    stack_.pop_back();
    if (frame.place == Place::Checkpoint) out_ += bracket;
    if (frame.place == Place::Checkpoint && stack_.size() + 1 == checkpoint_depth_) {
      save.checkpoint = take_checkpoint();
      checkpoint_depth_ = 0;
    }
    pending_.clear();
    return true;
  }

  std::size_t checkpoint_depth_ = 0;  // the checkpoint object's depth while it is read
};

std::optional<CheckpointSave> read_as_tree(std::string_view body) {
  const ordered_json tree = ordered_json::parse(body, nullptr, false);
  if (tree.is_discarded() || !tree.is_object()) return std::nullopt;
  CheckpointSave save;
  for (const auto& [name, member] : {std::pair{"connectionId", &save.connection_id}, std::pair{"leaseTerm", &save.lease_term}}) {
    if (auto found = tree.find(name); found != tree.end() && found->is_string()) *member = found->get<std::string>();
  }
  if (auto found = tree.find("checkpoint"); found != tree.end() && found->is_object()) {
    save.checkpoint = found->dump();
    const ordered_json& session = found->value("session", ordered_json::object());
    save.ended = session.is_object() && session.value("status", ordered_json()) == "ended";
  }
  return save;
}

}  // namespace

std::optional<CheckpointSave> read_checkpoint_save(std::string_view body) {
  Reader reader;
  if (ordered_json::sax_parse(body, &reader)) {
    if (!reader.top_object) return std::nullopt;
    return std::move(reader.save);
  }
  if (reader.repeated) return read_as_tree(body);
  return std::nullopt;
}

}  // namespace quro_test_service
