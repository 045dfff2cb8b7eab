// The material library and lesson preparations on the classroom service:
// the records its operations return. The operations themselves belong to
// `Client` (control/client.h); each checks its ids first, builds its path
// under "asset-api/v1/tenants/{tenant}/" and goes through the client's
// request pipeline (bearer token, idempotency key on every POST, 12 s), and
// yields its value or the finished message of the first failure.
//
//   material_path(t, suffix)      "asset-api/v1/tenants/{t}/{suffix}", the
//                                 tenant checked as a UUID in any of its
//                                 four text forms and written as given
//                                 ("机构编号无效")
//   material_library(t, course)   GET assets?courseId=, then
//                                 preparations?courseId=, both paged
//                                 ("课程编号无效" before anything else)
//   recent_assets(t, courses, n)  every course's assets, newest "createdAt"
//                                 first by instant (stable; undated last),
//                                 cut to n after reading all
//   material_item(t, asset)       GET the current version's manifest; a new
//                                 item of the asset in "teach"
//                                 ("素材尚未就绪，请刷新后重试" without a version)
//   rename_asset / delete_asset   POST assets/{id}/rename {"name",
//                                 "expectedRevision"} / assets/{id}/delete
//                                 {"expectedRevision"}
//   preparation(t, id)            GET preparations/{id} ("备课编号无效" first)
//   create_preparation(t, c, title)  POST preparations {"courseId","title"}
//   save_preparation(t, p)        POST preparations/{id}/save
//                                 {"expectedRevision","title","stages","items"}
//   publish_preparation(t, p)     POST preparations/{id}/publish
//                                 {"expectedRevision"}: the snapshot's "id"
//   poll_file(t, sent)            GET the upload; when "ready" GET the asset
//   material_transfer_url(text)   the checked storage address of a ticket or
//                                 grant ("文件链接无效", "文件传输必须使用 HTTPS")
//
// An answer that is JSON but lacks the one value an operation takes from it
// fails with "素材服务响应格式错误".
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "control/materials/records.h"

namespace quro_core::control::materials {

// One course's library as loaded, each list in the order of its pages.
struct Library {
  std::vector<Asset> assets;
  std::vector<Summary> preparations;
  friend bool operator==(const Library&, const Library&) = default;
};

// A file whose bytes were sent and whose upload was completed.
struct Sent {
  Asset asset;              // as the creation request answered it
  std::string upload_path;  // "asset-api/v1/tenants/{t}/uploads/{id}"
  std::string kind;         // the kind recognised for the file
  friend bool operator==(const Sent&, const Sent&) = default;
};

// What one look at a sent upload found.
struct Polled {
  // Processing has finished: the asset read again, with its current version.
  struct Ready {
    Asset asset;
    friend bool operator==(const Ready&, const Ready&) = default;
  };
  // "sealing": all parts are in and the upload waits to be processed.
  struct Sealing {
    friend bool operator==(const Sealing&, const Sealing&) = default;
  };
  // Any other state that is no failure: processing goes on.
  struct Waiting {
    friend bool operator==(const Waiting&, const Waiting&) = default;
  };

  std::variant<Ready, Sealing, Waiting> value;
  friend bool operator==(const Polled&, const Polled&) = default;
};

// Whether `id` reads as a UUID in one of the four text forms.
bool is_material_uuid(std::string_view id);

}  // namespace quro_core::control::materials
