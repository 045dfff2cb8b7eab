// A courseware folder packed for its upload, with the steps the transfer
// list shows while it is packed: how many files went in, and how many were
// left out for not being web files.
#pragma once

#include <filesystem>
#include <string>

#include "control/courseware/package.h"
#include "kit/result.h"
#include "workspace/cloud_scene/sending.h"

namespace workspace::cloud_scene {

// Blocks while it reads and compresses the folder: background executor only.
[[nodiscard]] inline quro_core::Result<quro_core::control::package::Packed> pack_for_upload(
    const std::filesystem::path& folder, const ProgressSetter& progress) {
  progress("正在打包课件…");
  QURO_TRY(quro_core::control::package::Packed packed, quro_core::control::package::pack(folder));
  std::string note;
  if (packed.skipped > 0) note = "（跳过 " + std::to_string(packed.skipped) + " 个非网页文件）";
  progress("已打包 " + std::to_string(packed.files) + " 个文件" + note + "，正在上传…");
  return packed;
}

}  // namespace workspace::cloud_scene
