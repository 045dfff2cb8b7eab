// Bringing local files, courseware folders and web addresses into a running
// class: each import shows as one entry of the transfer list while a
// background job packs, uploads or saves it and shares it into the class;
// its completion places the shared item on the board or leaves the failure
// on the entry.
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "control/courseware/package.h"
#include "kit/crypto.h"
#include "kit/random.h"
#include "kit/text.h"
#include "scene/web_address.h"
#include "workspace/cloud_scene/cloud_scene.h"
#include "workspace/cloud_scene/packing.h"
#include "workspace/cloud_scene/share.h"

namespace workspace::cloud_scene {

namespace materials = quro_core::control::materials;
namespace package = quro_core::control::package;
using quro_core::fail;
using quro_core::Result;

namespace {

constexpr std::size_t kWebNameLimit = 60;

// The shared item, and whether this machine's file may stand in for its
// original (not for a presentation, which the service converts).
struct Shared {
  scene_replica::Proposal proposal;
  bool keep_local = false;
};

ProgressSetter setter_of(std::shared_ptr<ProgressText> progress) {
  return [progress = std::move(progress)](std::string text) { progress->set(std::move(text)); };
}

Result<std::string> read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("无法读取课件包");
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return fail("无法读取课件包");
  return bytes;
}

Result<Shared> import_job(Service service, const std::filesystem::path& path, const std::string& course, bool folder,
                          materials::LessonStage stage, const std::shared_ptr<materials::Transfer>& transfer,
                          const std::shared_ptr<ProgressText>& progress) {
  const auto set = setter_of(progress);
  // The packed folder and its temporary folder go when the job ends.
  std::optional<package::Packed> packed;
  std::filesystem::path sent = path;
  if (folder) {
    QURO_TRY(packed, pack_for_upload(path, set));
    sent = packed->path;
  }
  const std::atomic<bool> never{false};
  QURO_TRY(materials::Asset asset,
           service.client.upload_file(service.tenant, course, sent, never, *transfer,
                                      [&set](std::string_view text) { set(std::string(text)); }));
  QURO_TRY(scene_replica::Proposal proposal, share(service.client.clone(), service.tenant, course, stage, asset, set));
  const auto* file = std::get_if<scene_replica::File>(&proposal.source);
  // The teacher's own package goes into the cache so that it is not
  // downloaded again; the download check wants it fetched.
  if (folder && file != nullptr && std::getenv("KELU_COURSEWARE_DOWNLOAD_CHECK") == nullptr) {
    QURO_TRY(std::string bytes, read_whole(packed->path));
    const std::string digest = quro_core::kit::sha256_hex(bytes);
    QURO_TRY_VOID(package::unpack(file->manifest_id.to_string(), digest, bytes));
  }
  return Shared{std::move(proposal), asset.kind != "presentation"};
}

Result<scene_replica::Proposal> web_job(Service service, const std::string& course, const std::string& name,
                                        const std::string& url, materials::LessonStage stage,
                                        const std::shared_ptr<ProgressText>& progress) {
  QURO_TRY(std::string path, service.client.material_path(service.tenant, "web-links"));
  nlohmann::ordered_json body;
  body["courseId"] = course;
  body["name"] = name;
  body["url"] = url;
  QURO_TRY(materials::Asset asset, service.client.request_about<materials::Asset>("POST", path, std::move(body), ""));
  return share(service.client.clone(), service.tenant, course, stage, asset, setter_of(progress));
}

// The host (and port) of a normalised address, cut to 60 characters.
std::string web_name(std::string_view url) {
  const auto scheme = url.find("://");
  std::string_view rest = scheme == std::string_view::npos ? url : url.substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  std::string name(rest);
  // A normalised host is ASCII (international names are punycode), so
  // bytes and characters agree; the cut still keeps UTF-8 whole.
  if (name.size() > kWebNameLimit) name = quro_core::kit::replace_invalid_utf8(name.substr(0, kWebNameLimit));
  return name;
}

Sending new_entry(std::string name, std::string step) {
  Sending entry;
  entry.name = std::move(name);
  entry.progress->set(std::move(step));
  entry.id = quro_core::kit::Uuid::v4(quro_core::kit::system_random());
  return entry;
}

}  // namespace

materials::LessonStage CloudScene::import_stage() const {
  return steps.stage ? steps.stage->first : materials::LessonStage::Teach;
}

void CloudScene::import_local(const std::filesystem::path& path, std::optional<model::XY> at, Context& cx) {
  auto service = access && teacher ? access->service() : std::nullopt;
  if (!service) {
    notice = "请等待课堂连接恢复后再发送文件";
    cx.notify();
    return;
  }
  const std::string last = path.filename().string();
  Sending entry = new_entry(quro_core::kit::is_valid_utf8(last) && !last.empty() ? last : "本机文件", "正在校验文件…");
  const Uuid id = entry.id;
  auto transfer = entry.transfer;
  auto progress = entry.progress;
  sending.push_back(std::move(entry));
  std::error_code error;
  const bool folder = std::filesystem::is_directory(path, error);
  cx.app().background_run(
      [service = std::move(*service), path, course = course_id, folder, stage = import_stage(), transfer, progress]() mutable {
        return import_job(std::move(service), path, course, folder, stage, transfer, progress);
      },
      [weak = cx.weak_entity(), id, path, folder, at](Result<Shared> outcome, toolkit::App& app) {
        (void)weak.update(app, [&](CloudScene& scene, Context& scx) {
          if (!outcome) {
            scene.sending_failed(id, outcome.error(), scx);
            return;
          }
          std::erase_if(scene.sending, [&](const Sending& held) { return held.id == id; });
          const auto* file = std::get_if<scene_replica::File>(&outcome->proposal.source);
          if (file != nullptr && !folder && outcome->keep_local) scene.local_files.insert_or_assign(file->asset_version_id, path);
          scene.insert(std::move(outcome->proposal), at, scx);
          scx.notify();
        });
      });
  tick(cx);
  cx.notify();
}

std::optional<std::string> CloudScene::import_web(std::string_view address, std::optional<model::XY> at, Context& cx) {
  auto url = quro_core::scene::web_address::validate_url(address);
  if (!url) return url.error();
  auto service = access && teacher ? access->service() : std::nullopt;
  if (!service) return std::string("请等待课堂连接恢复后再打开网页");
  Sending entry = new_entry(web_name(*url), "正在保存网页…");
  const Uuid id = entry.id;
  auto progress = entry.progress;
  cx.app().background_run(
      [service = std::move(*service), course = course_id, name = entry.name, url = std::move(*url), stage = import_stage(),
       progress]() mutable { return web_job(std::move(service), course, name, url, stage, progress); },
      [weak = cx.weak_entity(), id, at](Result<scene_replica::Proposal> outcome, toolkit::App& app) {
        (void)weak.update(app, [&](CloudScene& scene, Context& scx) {
          if (!outcome) {
            scene.sending_failed(id, outcome.error(), scx);
            return;
          }
          std::erase_if(scene.sending, [&](const Sending& held) { return held.id == id; });
          scene.insert(std::move(*outcome), at, scx);
          scx.notify();
        });
      });
  sending.push_back(std::move(entry));
  tick(cx);
  cx.notify();
  return std::nullopt;
}

void CloudScene::sending_failed(const Uuid& id, const std::string& message, Context& cx) {
  for (auto& entry : sending) {
    if (entry.id == id) {
      entry.error = message;
      break;
    }
  }
  cx.notify();
}

}  // namespace workspace::cloud_scene
