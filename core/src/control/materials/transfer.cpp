/*
 * Checks the storage headers that a ticket or grant prescribes and words the message for an upload
 * that failed. `transfer_headers` reads each element through `field` and accepts it only if
 * `allowed_transfer_header` does, so one bad element refuses the whole list. `upload_failure`
 * prefers the service's own message and otherwise falls back on the failure code, which
 * `presentation_text` explains for presentations.
 */
#include "control/materials/transfer.h"

#include <nlohmann/json.hpp>

#include "control/decode.h"
#include "kit/text.h"

namespace quro_core::control::materials {
namespace {

std::string transfer_lower_ascii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    // Changes only ASCII letters, whatever the locale; the bytes of multi-byte characters stay as
    // they are.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

bool allowed_transfer_header(std::string_view name, std::string_view value) {
  const std::string lower = transfer_lower_ascii(name);
  const bool known = lower == "content-md5" || lower == "content-length" || lower == "content-type" ||
                     lower.starts_with("x-oss-");
  // A line break inside a value would end the header early and start another one in the request.
  return known && value.size() <= kMaxTransferHeaderValue && value.find_first_of("\r\n") == std::string_view::npos;
}

std::string_view kind_word(std::string_view kind) {
  if (kind == "pdf") return "PDF";
  if (kind == "video") return "视频";
  if (kind == "web_link") return "网页";
  if (kind == "web_package") return "课件";
  // Images and every kind not listed above share this word. `upload_failure` words presentations
  // itself and does not ask here.
  return "图片";
}

std::string_view strip_prefixes(std::string_view code) {
  while (code.starts_with("PPTX2H5_")) code.remove_prefix(8);
  while (code.starts_with("PPTX_")) code.remove_prefix(5);
  // The result is a view into `code`, with no copy made. "PPTX2H5_PPTX_CORRUPT" loses both
  // prefixes and gives "CORRUPT".
  return code;
}

std::string_view presentation_text(std::string_view code) {
  const std::string_view name = strip_prefixes(code);
  if (name == "EMPTY") return "PPT 中没有可显示的幻灯片";
  if (name == "CORRUPT") return "PPT 文件已损坏，请在 PowerPoint 中重新保存后再上传";
  if (name == "CONTENT_REJECTED") return "PPT 文件已损坏或没有可放映的幻灯片，请在 PowerPoint 中检查并重新保存后再上传";
  if (name == "NOT_PPTX" || name == "TYPE_MISMATCH") return "文件不是有效的 PowerPoint 演示文稿（.pptx）";
  if (name == "ENCRYPTED") return "PPT 设置了打开密码，请取消密码后另存为 .pptx 再上传";
  if (name == "LEGACY_PPT") return "这是旧版 .ppt 文件，请在 PowerPoint 中另存为 .pptx 再上传";
  if (name == "UNSUPPORTED_FORMAT") return "旧版 .ppt 或设置了打开密码，请在 PowerPoint 中另存为无密码的 .pptx";
  if (name == "SIZE_MISMATCH" || name == "CHECKSUM_MISMATCH") return "上传的文件校验失败，请重新上传";
  if (name == "PROVIDER_FAILED" || name == "DEPENDENCY_UNAVAILABLE") {
    return "服务器的 PPT 转换组件暂不可用，请稍后重试或联系管理员";
  }
  if (name == "PROCESSING_FAILED") return "服务器转换这份 PPT 时出错，请稍后重试；仍然失败请联系管理员";
  // Patterns come after the exact names, so a new limit code such as "TOO_LARGE" gets a fitting
  // text without an entry of its own.
  if (name.starts_with("LIMIT") || name.starts_with("TOO_") || name.ends_with("LIMIT_EXCEEDED")) {
    return "PPT 超出转换限制（页数、图片或文件过大）或课程素材库空间不足，请精简后再上传";
  }
  // Also reached when the service gave no failure code, since `upload_failure` then passes the
  // upload's state, such as "failed".
  return "服务器未能转换这份 PPT，请稍后重试";
}

}  // namespace

Result<std::string> field(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return fail(kBadMaterialAnswer);
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return fail(kBadMaterialAnswer);
  return found->get<std::string>();
}

Result<HeaderPairs> transfer_headers(const nlohmann::json& item, std::string_view key) {
  if (!item.is_object()) return fail("文件请求头格式错误");
  auto list = item.find(key);
  if (list == item.end() || !list->is_array()) return fail("文件请求头格式错误");
  // Tested before the loop and the `reserve`, so the size of the received list cannot drive the
  // allocation.
  if (list->size() > kMaxTransferHeaders) return fail("文件请求头过多");
  HeaderPairs headers;
  headers.reserve(list->size());
  for (const nlohmann::json& element : *list) {
    QURO_TRY(std::string name, field(element, "name"));
    QURO_TRY(std::string value, field(element, "value"));
    if (!allowed_transfer_header(name, value)) return fail("文件请求包含不支持的请求头");
    headers.emplace_back(std::move(name), std::move(value));
  }
  return headers;
}

std::string upload_failure(std::string_view kind, std::string_view state,
                           const std::optional<std::string>& failure_code,
                           const std::optional<std::string>& failure_message) {
  // The state stands in for a missing code, so the message has something to quote: a PDF in state
  // "expired" with neither code nor message gives "PDF处理未完成：expired".
  const std::string code = failure_code ? *failure_code : std::string(state);
  const bool presentation = kind == "presentation";
  const std::string label =
      presentation ? std::string("PPT 转换未完成") : std::string(kind_word(kind)) + "处理未完成";
  if (failure_message) {
    const std::string_view trimmed = kit::trim_unicode_white_space(*failure_message);
    // A message of white space alone counts as none and falls through to the code. The code is
    // quoted in full, prefixes included.
    if (!trimmed.empty()) return label + "：" + cut_characters(trimmed, 200) + "（" + code + "）";
  }
  if (presentation) return label + "：" + std::string(presentation_text(code)) + "（" + code + "）";
  return label + "：" + code;
}

}  // namespace quro_core::control::materials
