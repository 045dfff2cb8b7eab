// The material library and preparation operations of `Client`.
#include "control/materials/library.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>

#include "control/client.h"
#include "control/materials/preparation.h"
#include "control/materials/transfer.h"
#include "kit/rfc3339.h"
#include "kit/uuid.h"

namespace quro_core::control {
namespace {

constexpr std::string_view kBadCourse = "课程编号无效";

// Appends `course` without percent-encoding. Both callers have put it through is_material_uuid
// before they get here.
std::string with_course(std::string_view suffix, std::string_view course) {
  std::string text(suffix);
  text.append(course);
  return text;
}

}  // namespace

// Only tells whether the text parses. Callers go on using the text as given, not a normalised
// form.
bool materials::is_material_uuid(std::string_view id) { return kit::Uuid::parse(id).has_value(); }

// Checks the tenant alone; `suffix` is appended as it stands, including a query such as
// "assets?courseId=". The result has no leading slash.
Result<std::string> Client::material_path(std::string_view tenant, std::string_view suffix) const {
  if (!materials::is_material_uuid(tenant)) return fail("机构编号无效");
  std::string path = "asset-api/v1/tenants/";
  path.append(tenant).append("/").append(suffix);
  return path;
}

// All or nothing: when the preparations cannot be read, the assets already loaded are dropped and
// only the failure is returned.
Result<materials::Library> Client::material_library(std::string_view tenant, std::string_view course) {
  if (!materials::is_material_uuid(course)) return fail(kBadCourse);
  materials::Library library;
  QURO_TRY(const std::string assets_path, material_path(tenant, with_course("assets?courseId=", course)));
  QURO_TRY(library.assets, list<materials::Asset>(assets_path));
  QURO_TRY(const std::string preparations_path, material_path(tenant, with_course("preparations?courseId=", course)));
  QURO_TRY(library.preparations, list<materials::Summary>(preparations_path));
  return library;
}

// Gathers the assets of the courses one after another, sorts small keys in place of the records,
// then moves the first `limit` records out in key order. A failure in one course fails the whole
// call, and a course listed twice contributes its assets twice.
Result<std::vector<std::pair<std::string, materials::Asset>>> Client::recent_assets(
    std::string_view tenant, std::span<const std::string> courses, std::size_t limit) {
  std::vector<std::pair<std::string, materials::Asset>> pairs;
  for (const std::string& course : courses) {
    if (!materials::is_material_uuid(course)) return fail(kBadCourse);
    QURO_TRY(const std::string path, material_path(tenant, with_course("assets?courseId=", course)));
    QURO_TRY(std::vector<materials::Asset> assets, list<materials::Asset>(path));
    for (materials::Asset& asset : assets) pairs.emplace_back(course, std::move(asset));
  }
  // Instants, not texts: the same moment written with two offsets is equal.
  // Undated assets go last; the stable sort keeps course and page order.
  std::vector<std::pair<std::optional<std::chrono::sys_time<std::chrono::nanoseconds>>, std::size_t>> keys;
  keys.reserve(pairs.size());
  for (std::size_t index = 0; index < pairs.size(); ++index) {
    auto parsed = kit::parse_rfc3339(pairs[index].second.created_at);
    // A "createdAt" that does not parse makes the asset undated instead of failing the call.
    keys.emplace_back(parsed ? std::optional(parsed->instant) : std::nullopt, index);
  }
  // Two undated assets are equal in both directions, which keeps this a valid strict ordering.
  // With 09:00Z at index 0, no date at 1 and 11:00Z at 2, the keys come out as 2, 0, 1.
  std::ranges::stable_sort(keys, [](const auto& a, const auto& b) {
    if (a.first && b.first) return *a.first > *b.first;
    return a.first.has_value() && !b.first.has_value();
  });
  std::vector<std::pair<std::string, materials::Asset>> sorted;
  // The smaller of the two, so that a very large `limit` does not reserve memory for records that
  // do not exist.
  sorted.reserve(std::min(limit, pairs.size()));
  for (const auto& key : keys) {
    if (sorted.size() == limit) break;
    // Each index occurs once in `keys`, so no pair is moved from twice. `pairs` must not be read
    // after this loop.
    sorted.push_back(std::move(pairs[key.second]));
  }
  return sorted;
}

// Fixes the item to the version named in the caller's copy of the asset, which need not be the
// newest if that copy is old. The manifest is fetched only for its id; a missing version is
// refused before a request is made.
Result<materials::Item> Client::material_item(std::string_view tenant, const materials::Asset& asset) {
  if (!asset.current_version_id) return fail("素材尚未就绪，请刷新后重试");
  QURO_TRY(const std::string path,
           material_path(tenant, "assets/" + asset.id + "/versions/" + *asset.current_version_id + "/manifest"));
  QURO_TRY(const nlohmann::json manifest, request<nlohmann::json>("GET", path));
  QURO_TRY(std::string manifest_id, materials::field(manifest, "manifestId"));
  materials::Item item;
  // A new random id on every call, so adding one asset twice gives two distinct items.
  item.id = kit::Uuid::v4(random()).to_string();
  item.label = asset.name;
  item.source.value = materials::Source::AssetVersion{asset.id, *asset.current_version_id, std::move(manifest_id)};
  item.stage = materials::LessonStage::Teach;
  return item;
}

// Sends the revision the caller last saw along with the new name. The answer is dropped and
// `asset` is const, so the caller's copy still has the old name and revision afterwards.
Result<void> Client::rename_asset(std::string_view tenant, const materials::Asset& asset, std::string_view name) {
  QURO_TRY(const std::string path, material_path(tenant, "assets/" + asset.id + "/rename"));
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["name"] = name;
  body["expectedRevision"] = asset.revision;
  QURO_TRY(const nlohmann::json ignored, request<nlohmann::json>("POST", path, std::move(body)));
  return ok();
}

Result<void> Client::delete_asset(std::string_view tenant, const materials::Asset& asset) {
  QURO_TRY(const std::string path, material_path(tenant, "assets/" + asset.id + "/delete"));
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  // The revision comes from the caller's copy, so the request names the state of the asset that
  // the caller was looking at.
  body["expectedRevision"] = asset.revision;
  QURO_TRY(const nlohmann::json ignored, request<nlohmann::json>("POST", path, std::move(body)));
  return ok();
}

Result<materials::Preparation> Client::preparation(std::string_view tenant, std::string_view id) {
  // Checked here because `id` comes in as bare text and becomes a path segment below.
  if (!materials::is_material_uuid(id)) return fail("备课编号无效");
  QURO_TRY(const std::string path, material_path(tenant, "preparations/" + std::string(id)));
  return request<materials::Preparation>("GET", path);
}

// Returns the record as the service answered it, with the id and revision that saving and
// publishing need.
Result<materials::Preparation> Client::create_preparation(std::string_view tenant, std::string_view course,
                                                          std::string_view title) {
  QURO_TRY(const std::string path, material_path(tenant, "preparations"));
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["courseId"] = course;
  body["title"] = title;
  return request<materials::Preparation>("POST", path, std::move(body));
}

// Sends the title, stages and items whole, not as a difference, so `preparation` must be complete.
// The argument keeps its old revision; a further save should start from the returned record.
Result<materials::Preparation> Client::save_preparation(std::string_view tenant,
                                                        const materials::Preparation& preparation) {
  QURO_TRY(const std::string path, material_path(tenant, "preparations/" + preparation.id + "/save"));
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["expectedRevision"] = preparation.revision;
  body["title"] = preparation.title;
  body["stages"] = materials::write_stages(preparation.stages);
  body["items"] = materials::write_items(preparation.items);
  return request<materials::Preparation>("POST", path, std::move(body));
}

// Sends only the revision, no content, so edits held locally must go through save_preparation
// first. The revision to pass is then the one that call returned.
Result<std::string> Client::publish_preparation(std::string_view tenant, const materials::Preparation& preparation) {
  QURO_TRY(const std::string path, material_path(tenant, "preparations/" + preparation.id + "/publish"));
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["expectedRevision"] = preparation.revision;
  QURO_TRY(const nlohmann::json answer, request<nlohmann::json>("POST", path, std::move(body)));
  return materials::field(answer, "id");
}

// Looks once and returns at once; repeating the look, and deciding when to stop, is left to the
// caller. The upload is read through the full path stored in `sent`, and `tenant` is used only
// when the state is "ready".
Result<materials::Polled> Client::poll_file(std::string_view tenant, const materials::Sent& sent) {
  QURO_TRY(const materials::Upload upload, request<materials::Upload>("GET", sent.upload_path));
  const std::string& state = upload.state;
  if (state == "ready") {
    // The asset in `sent` dates from its creation, so it is read again to pick up what processing
    // added. If this read fails the whole look fails, although the upload itself is ready.
    QURO_TRY(const std::string path, material_path(tenant, "assets/" + sent.asset.id));
    QURO_TRY(materials::Asset asset, request<materials::Asset>("GET", path));
    return materials::Polled{materials::Polled::Ready{std::move(asset)}};
  }
  // These states are final and become an error, with the text chosen from the file's kind, the
  // state and the service's failure fields.
  if (state == "failed" || state == "expired" || state == "aborted" || state == "rejected") {
    return fail(materials::upload_failure(sent.kind, state, upload.failure_code, upload.failure_message));
  }
  if (state == "sealing") return materials::Polled{materials::Polled::Sealing{}};
  return materials::Polled{materials::Polled::Waiting{}};
}

// Checks the form of the address first and the scheme second, so a malformed link gets the link
// message even if it is also plain HTTP.
Result<kit::Url> Client::material_transfer_url(std::string_view address) const {
  constexpr std::string_view kBadLink = "文件链接无效";
  auto url = kit::parse(address);
  if (!url) return fail(kBadLink);
  // Refuses a user name, password or fragment, and a missing or empty host.
  if (!url->username.empty() || !url->password.empty() || url->fragment || !url->host || url->host->empty()) {
    return fail(kBadLink);
  }
  if (url->scheme == "https") return url;
  const std::string& host = *url->host;
  // Plain HTTP passes only when the client's own base is loopback too, as with a service on the
  // same machine. The host must be one of these literals; the name "localhost" is not among them.
  // IPv6 is listed with and without brackets, so either spelling matches.
  if (url->scheme == "http" && is_loopback(base_) && (host == "127.0.0.1" || host == "[::1]" || host == "::1")) {
    return url;
  }
  return fail("文件传输必须使用 HTTPS");
}

}  // namespace quro_core::control
