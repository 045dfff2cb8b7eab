// One row of the check runner's table as its command line gives it: the
// program, the flag and the options check_runner.cpp describes.
#pragma once

#include <chrono>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "checks/network_rig.h"

namespace check_row {

struct RoleRow {
  std::vector<std::string> environment;
  std::vector<std::string> lines;
  std::optional<std::string> failure;
};

// What the runner does once `role` printed a line that is `line`: post a
// fault, end a role, end a role and start it again, or kill the service
// and start it again.
struct Trigger {
  std::string role;
  std::string line;
  std::optional<std::pair<std::string, int>> partition;  // role, seconds
  bool media_only = false;  // the partition drops the role's media alone
  std::optional<std::string> fault;
  std::optional<std::string> control;
  std::optional<std::string> kill;
  std::optional<std::string> restart;
  bool restart_service = false;
  bool fired = false;
};

struct Row {
  std::string program;
  std::string flag;
  std::vector<std::string> extra;  // after the flag
  std::vector<std::string> absent;
  std::vector<std::string> left_none;
  bool service = false;
  bool own_service = false;
  std::vector<std::string> service_arguments;
  bool shot_dir = true;
  std::vector<std::string> roles{"teacher"};
  std::vector<std::string> environment;
  std::map<std::string, RoleRow> per_role;
  std::vector<std::pair<std::string, std::string>> stale;  // role, file
  int shots = -1;
  std::chrono::seconds limit{300};
  std::vector<std::string> faults;  // at start
  std::vector<std::string> controls;  // at start, after the faults
  std::vector<Trigger> triggers;
  std::vector<std::pair<std::string, std::pair<int, int>>> png_sizes;  // name prefix, width and height
  std::optional<std::string> trtc_room;
  std::optional<std::string> trtc_file_app;
  bool peer = false;
  bool trtc_each = false;
  std::vector<std::string> pulse;
  // Spoken Chinese played into a sink of the sound server, over and over
  // with a pause between: the sink's name and the text.
  std::optional<std::pair<std::string, std::string>> speech;
  std::optional<std::string> session;  // members of the session made at start
  std::optional<nlohmann::json> grant_lifetime;  // seconds, or a list of them
  bool recording = false;
  std::vector<std::string> media_ready;  // "rotate", "dismiss"
  bool hosts = false;
  bool keep = false;  // the row's folder stays, whatever the verdict
  std::map<std::string, network_rig::Link> links;  // by role
};

// The row of `given` (the program first, then its options), or what is wrong
// with a command line that is not a row.
[[nodiscard]] std::expected<Row, std::string> read_row(const std::vector<std::string>& given);

}  // namespace check_row
