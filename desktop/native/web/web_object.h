// One native web object: a WebKitGTK web view in a clipping container,
// with its own ephemeral web context (no cookies or storage outlive it),
// the bridge and policy of its kind, its snapshots and its status. The C
// functions in kelu_web.h are its only callers; this header names GTK and
// WebKit types and is included by the web sources alone.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "native/web/inbox.h"
#include "native/web/policy.h"
#include "native/web/stage.h"

namespace kelu::web {

struct WebObject : StageMember, std::enable_shared_from_this<WebObject> {
  WebKitWebView* web = nullptr;  // same as `page`
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* manager = nullptr;

  std::vector<std::uint8_t> pixels;  // the snapshot not yet handed out
  bool has_pixels = false;
  std::string json;
  std::string error;
  std::string original;
  std::string fixture_html;
  Policy policy;
  Inbox inbox;
  std::filesystem::path root;  // packaged courseware
  std::string secret;          // site pages: the secret their bridge signs with
  std::string configuration;   // site pages
  std::string handler_name;    // "quro", "quroApp" or empty

  bool ready = false;
  bool pending = false;
  bool disposed = false;
  bool fixture = false;
  bool nonblank = false;
  bool courseware = false;
  bool shown = false;
  bool checker = false;
  bool site = false;
  bool failed = false;      // the current load failed
  bool leaves_blank = false;  // the current load asked for something other than about:blank
  bool suspended = false;   // media paused by hiding
  double page_height = 768;
  std::uint64_t generation = 0;
  std::uint64_t frames = 0;
  std::uint64_t crashes = 0;
  std::int64_t last_layout = 0;  // monotonic microseconds
  guint watch = 0;

  // The last geometry given to GTK, so that an unchanged placement costs
  // nothing.
  int frame_x = -1, frame_y = -1, frame_w = -1, frame_h = -1, page_x = 1, page_y = 1, page_w = -1, page_h = -1;
  double zoom = -1;
};

// Made by the create functions; the handle the caller holds.
struct WebHandle {
  std::shared_ptr<WebObject> object;
};

}  // namespace kelu::web
