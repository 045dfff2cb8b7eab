// Originals through read grants: the operations of `Client` and the checks
// against a manifest.
#include "control/materials/originals.h"

#include <charconv>
#include <chrono>
#include <limits>
#include <nlohmann/json.hpp>

#include "control/client.h"
#include "control/curl.h"
#include "control/materials/records.h"
#include "control/materials/transfer.h"
#include "kit/crypto.h"
#include "kit/json_access.h"

namespace quro_core::control {
namespace {

using kit::json_access::member;
using nlohmann::ordered_json;

constexpr std::chrono::seconds kOriginalDownloadTimeout{90};
constexpr std::string_view kOriginalVerifyFailed = "图片内容校验失败";

// The original's "blob" member `key`, when it is a JSON string.
std::optional<std::string> blob_text(const ordered_json& rendition, std::string_view key) {
  // A missing blob, a missing key and a value of another type all give the same nullopt, so
  // callers answer the three cases with one error.
  const ordered_json* blob = member(rendition, "blob");
  const ordered_json* value = blob ? member(*blob, key) : nullptr;
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// Used for the manifest and for the request context alike. A missing or non-string kind matches
// nothing instead of failing.
bool original_is_kind(const ordered_json& manifest, std::string_view kind) {
  const ordered_json* value = member(manifest, "kind");
  return value != nullptr && value->is_string() && value->get_ref<const std::string&>() == kind;
}

}  // namespace

std::optional<std::uint64_t> materials::read_size_text(std::string_view text) {
  // std::from_chars takes no leading plus, so one is cut off first. A lone "+" is then empty, and
  // "++5" fails in the digit loop.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  // After the digit loop, overflow is what can still fail here: "18446744073709551616" is one
  // above the 64-bit maximum and gives nullopt, while "007" gives 7.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The pointer leads into `manifest` and is valid only while that value lives unchanged.
const ordered_json* materials::original_rendition(const ordered_json& manifest) {
  const ordered_json* renditions = member(manifest, "renditions");
  if (renditions == nullptr || !renditions->is_array()) return nullptr;
  for (const ordered_json& rendition : *renditions) {
    const ordered_json* role = member(rendition, "role");
    // A rendition without a usable role is passed over, so one odd entry does not spoil the list.
    if (role != nullptr && role->is_string() && role->get_ref<const std::string&>() == "original") return &rendition;
  }
  return nullptr;
}

Result<std::pair<std::string, std::string>> materials::original_digest(const ordered_json& manifest) {
  const ordered_json* original = original_rendition(manifest);
  if (original == nullptr) return fail("素材清单缺少原文件");
  const ordered_json* manifest_id = member(manifest, "manifestId");
  if (manifest_id == nullptr || !manifest_id->is_string()) return fail(kBadMaterialAnswer);
  auto digest = blob_text(*original, "sha256");
  if (!digest) return fail(kBadMaterialAnswer);
  return std::pair{manifest_id->get<std::string>(), std::move(*digest)};
}

// No range applies here: "0" or a size above kMaxOriginalBytes is returned as read.
// read_material_original sets those bounds itself.
Result<std::uint64_t> materials::original_size(const ordered_json& manifest) {
  const ordered_json* original = original_rendition(manifest);
  if (original == nullptr) return fail("素材清单缺少原文件");
  const auto size_text = blob_text(*original, "bytes");
  if (!size_text) return fail(kBadMaterialAnswer);
  const auto size = read_size_text(*size_text);
  if (!size) return fail("素材大小无效");
  return *size;
}

Result<void> materials::verify_original(const ordered_json& manifest, std::string_view bytes) {
  QURO_TRY(const std::uint64_t size, original_size(manifest));
  // The length is compared before hashing, so a short or overlong body is refused without
  // computing a digest. The extra byte that fetch_granted lets through is caught here.
  if (size != bytes.size()) return fail(kOriginalVerifyFailed);
  // original_size has succeeded on the same manifest, so the rendition exists and the pointer
  // needs no null check below.
  const ordered_json* original = original_rendition(manifest);
  const std::string computed = kit::sha256_hex(bytes);
  const auto digest = blob_text(*original, "sha256");
  if (!digest) return fail(kBadMaterialAnswer);
  if (*digest != computed) return fail(kOriginalVerifyFailed);
  return ok();
}

// The result may be shorter than `expected` or one byte longer; a caller has to pass it to
// verify_original before using it.
Result<std::string> Client::fetch_granted(const ordered_json& item, std::uint64_t expected,
                                          materials::Transfer& transfer) {
  const ordered_json* url_value = member(item, "url");
  if (url_value == nullptr || !url_value->is_string()) return fail(materials::kBadMaterialAnswer);
  QURO_TRY(const kit::Url url, material_transfer_url(url_value->get_ref<const std::string&>()));
  // The shared reader takes the plain-JSON form of the item.
  QURO_TRY(const materials::HeaderPairs headers, materials::transfer_headers(nlohmann::json(item), "headers"));

  constexpr std::string_view kNoAnswer = materials::kDownloadUnanswered;
  auto easy = curl::Easy::create();
  if (!easy) return fail(kNoAnswer);
  // curl gets the address written back from the parsed Url, not the raw text of the grant.
  if (!easy->set_address(url.serialize())) return fail(kNoAnswer);
  easy->set_limits(kOriginalDownloadTimeout);
  easy->set(CURLOPT_BUFFERSIZE, static_cast<long>(materials::kDownloadBuffer));
  curl::HeaderList list;
  for (const auto& [name, value] : headers) {
    // "Name:" alone would tell curl to drop the header; "Name;" sends it empty.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    if (!list.append(line)) return fail(kNoAnswer);
  }
  // libcurl does not copy a header list but reads it while performing, so the list is moved into
  // the handle instead of staying a separate local.
  easy->set_headers(std::move(list));

  // Stored before the transfer starts, so the total is already there when the body callback stores
  // its first progress.
  transfer.total.store(expected);
  std::string bytes;
  // One byte too many is enough to show that a body is too long: for an expected size of 100 the
  // limit is 101. The 64-bit maximum stays as it is, because adding one would wrap to 0.
  const std::uint64_t limit = expected == std::numeric_limits<std::uint64_t>::max() ? expected : expected + 1;
  // `expected` is not range-checked in this method, so the reservation is capped at 67,108,865
  // bytes whatever the number says.
  bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(limit, materials::kMaxOriginalBytes + 1)));
  bool limit_reached = false;
  easy->on_body([&](std::string_view piece) {
    // This cannot wrap: the callback ends the transfer once the limit is reached, so `bytes` is
    // shorter than the limit on entry. With a limit of 101 and 90 bytes held, a piece of 10 bytes
    // continues and one of 11 fills the room and stops.
    const std::uint64_t room = limit - bytes.size();
    if (piece.size() >= room) {
      bytes.append(piece.substr(0, static_cast<std::size_t>(room)));
      transfer.sent.store(bytes.size());
      limit_reached = true;
      return false;  // enough: the check refuses anything longer anyway
    }
    bytes.append(piece);
    transfer.sent.store(bytes.size());
    return true;
  });
  // The status is judged before the curl code, so an HTTP error is reported as such even when its
  // body was cut off or ran into the limit. Status 0 means that no response arrived.
  const CURLcode code = easy->perform();
  const long status = easy->status();
  if (status == 0) return fail(kNoAnswer);
  if (status < 200 || status > 299) return fail("图片读取失败（HTTP " + std::to_string(status) + "）");
  // Returning false from the callback makes curl report CURLE_WRITE_ERROR. With `limit_reached`
  // set, that stop was intended and the bytes go on to the size check; otherwise it counts as a
  // broken download.
  if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && limit_reached)) return fail(std::string(materials::kDownloadBroken));
  return bytes;
}

Result<std::string> Client::read_material_original(std::string_view tenant, const ordered_json& manifest,
                                                   const ordered_json& context, materials::Transfer& transfer,
                                                   std::string_view about) {
  // Kind and size are settled before the grant is requested, so an unsupported or oversized
  // original costs no request. "web_link" is not among the kinds; material_original handles it
  // before calling here.
  if (!original_is_kind(manifest, "pdf") && !original_is_kind(manifest, "web_package") && !original_is_kind(manifest, "image") &&
      !original_is_kind(manifest, "video")) {
    return fail("当前支持图片、PDF、视频和课件包");
  }
  const ordered_json* original = materials::original_rendition(manifest);
  if (original == nullptr) return fail("图片清单缺少原图");
  const auto size_text = blob_text(*original, "bytes");
  if (!size_text) return fail(materials::kBadMaterialAnswer);
  const auto size = materials::read_size_text(*size_text);
  if (!size) return fail("图片大小无效");
  // Besides bounding memory, this keeps the limit of `expected + 1` in fetch_granted at 67,108,865
  // or less.
  if (*size == 0 || *size > materials::kMaxOriginalBytes) return fail("图片大小超出限制");

  const ordered_json* rendition_id = member(*original, "id");
  std::string path;
  ordered_json body;
  // The kind of the context decides here, not that of the manifest. Whatever is not "realtime"
  // takes the other branch and is sent along unchanged.
  if (original_is_kind(context, "realtime")) {
    if (rendition_id == nullptr || !rendition_id->is_string()) return fail(materials::kBadMaterialAnswer);
    const ordered_json* context_path = member(context, "path");
    if (context_path == nullptr || !context_path->is_string()) return fail(materials::kBadMaterialAnswer);
    const ordered_json* source = member(context, "source");
    // A source that is not an object cannot carry the rendition ids.
    if (source != nullptr && !source->is_object()) return fail(materials::kBadMaterialAnswer);
    // The source is copied, so `context` stays untouched; a "renditionIds" it already carries is
    // replaced by the next line.
    body = source != nullptr ? *source : ordered_json::object();
    body["renditionIds"] = ordered_json::array({*rendition_id});
    path = context_path->get<std::string>();
  } else {
    QURO_TRY(path, material_path(tenant, "read-grants"));
    const ordered_json* manifest_id = member(manifest, "manifestId");
    if (manifest_id == nullptr || !manifest_id->is_string()) return fail(materials::kBadMaterialAnswer);
    if (rendition_id == nullptr || !rendition_id->is_string()) return fail(materials::kBadMaterialAnswer);
    body = ordered_json{{"manifestId", *manifest_id},
                        {"renditionIds", ordered_json::array({*rendition_id})},
                        {"context", context}};
  }
  QURO_TRY(const ordered_json answer, request_about<ordered_json>("POST", path, std::move(body), about));
  const ordered_json* items = member(answer, "items");
  if (items == nullptr || !items->is_array() || items->empty()) return fail("缺少图片读取凭证");
  // One rendition id was asked for, so only the first item is read.
  QURO_TRY(std::string bytes, fetch_granted(items->front(), *size, transfer));
  // The bytes leave this method only after matching the manifest's size and digest.
  QURO_TRY_VOID(materials::verify_original(manifest, bytes));
  return bytes;
}

namespace {

// The manifest of the asset's current version.
Result<ordered_json> original_current_manifest(Client& client, std::string_view tenant, const materials::Asset& asset) {
  // Without a current version there is no manifest path to build, so this fails before any
  // request.
  if (!asset.current_version_id) return fail("素材尚未就绪");
  QURO_TRY(const std::string path,
           client.material_path(tenant, "assets/" + asset.id + "/versions/" + *asset.current_version_id + "/manifest"));
  return client.request<ordered_json>("GET", path);
}

// The kind "course" sends read_material_original down its "read-grants" branch.
ordered_json original_course_context(std::string_view course) {
  return ordered_json{{"kind", "course"}, {"courseId", std::string(course)}};
}

}  // namespace

Result<std::string> Client::material_image(std::string_view tenant, std::string_view course,
                                           const materials::Asset& asset) {
  if (asset.kind != "image") return fail("当前预览仅支持图片");
  QURO_TRY(const ordered_json manifest, original_current_manifest(*this, tenant, asset));
  // The asset's own kind was checked before the request; the manifest is a separate answer and may
  // disagree, so it is checked too.
  if (!original_is_kind(manifest, "image")) return fail("当前预览仅支持图片");
  // No one watches this transfer; the object exists because fetch_granted needs somewhere to store
  // its progress.
  materials::Transfer own;
  return read_material_original(tenant, manifest, original_course_context(course), own);
}

Result<std::pair<ordered_json, std::string>> Client::material_original(std::string_view tenant, std::string_view course,
                                                                       const materials::Asset& asset) {
  QURO_TRY(ordered_json manifest, original_current_manifest(*this, tenant, asset));
  // Returned early because read_material_original refuses this kind.
  if (original_is_kind(manifest, "web_link")) return std::pair{std::move(manifest), std::string()};
  materials::Transfer own;
  QURO_TRY(std::string bytes, read_material_original(tenant, manifest, original_course_context(course), own));
  // The manifest is moved only now, since the read above still needed it.
  return std::pair{std::move(manifest), std::move(bytes)};
}

}  // namespace quro_core::control
