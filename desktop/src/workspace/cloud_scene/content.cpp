// Loading shared material content: the loading pass that runs at the end of
// every pump pass and the completion of each background load. Content is
// kept by asset version while its material is in the shared scene; only
// visible materials are loaded, topmost and selected first, one at a time.
#include <algorithm>
#include <unordered_map>

#include "workspace/cloud_scene/cloud_scene.h"

namespace workspace::cloud_scene {

namespace {

// Counts entries of the visible list, not distinct assets: if two of the first eight show the same
// asset, only seven ids are in front.
constexpr std::size_t kFrontObjects = 8;

template <class Map, class Keep>
void content_forget(Map& map, const Keep& keep) {
  std::erase_if(map, [&](const auto& entry) { return !keep.contains(entry.first); });
}

}  // namespace

// Drops content whose asset left the scene, hands the board what is held, then starts at most one
// load. load_done calls it again after each result, so one load leads to the next until nothing
// visible qualifies.
void CloudScene::load_images(Context& cx) {
  const auto visible = board.read(cx.app()).visible_shared_assets();
  model::IdSet front;
  for (std::size_t index = 0; index < visible.size() && index < kFrontObjects; ++index) front.insert(visible[index].second);
  // Built from the whole projection, not from the visible list, so an asset that is merely out of
  // view keeps its content.
  model::IdSet in_scene;
  for (const auto& entry : replica.projection()) {
    if (const auto* asset = std::get_if<scene_replica::Asset>(&entry.resource)) in_scene.insert(asset->id);
  }

  content_forget(textures, in_scene);
  content_forget(videos, in_scene);
  content_forget(webs, in_scene);
  content_forget(pdf_pages, in_scene);
  content_forget(load_failures, in_scene);
  content_forget(load_retries, in_scene);
  // Has to come before the search below, which passes over every asset still listed in
  // load_failures.
  retry_due_loads(load_failures, load_retries, cx.app().clock().now());
  content_forget(local_files, in_scene);
  // An image that leaves the front gives up only its full raster. Its entry and thumbnail stay, so
  // it is not loaded again until it is back in front.
  for (auto& [asset, texture] : textures) {
    if (!front.contains(asset)) texture.full.reset();
  }
  std::unordered_map<Uuid, std::shared_ptr<const toolkit::Raster>, model::UuidHash> pictures;
  for (const auto& [asset, texture] : textures) pictures.emplace(asset, texture.full ? texture.full : texture.thumbnail);
  board.update(cx.app(), [&](scene::Board& shown, toolkit::Context<scene::Board>& bcx) {
    shown.retain_shared_videos(in_scene, bcx);
    shown.retain_shared_webs(in_scene, bcx);
    shown.retain_shared_pdfs(in_scene, bcx);
    shown.shared_images(pictures, bcx);
  });

  // The pruning and the board update above run on every pass; only the start of a new load waits
  // for the running one and for access.
  if (load_running || !access) return;
  // Takes the first match in the visible order. An image can match twice: once with no entry at
  // all, and again when it is in front without its full raster. With a thumbnail held, the ninth
  // visible image is skipped, but matches once it moves up to eighth.
  const auto next = std::find_if(visible.begin(), visible.end(), [&](const std::pair<Uuid, Uuid>& pair) {
    const auto& [object, asset] = pair;
    if (!replica.confirmed.contains(object)) return false;
    if (load_failures.contains(asset) || pdf_pages.contains(asset) || videos.contains(asset) || webs.contains(asset)) return false;
    auto texture = textures.find(asset);
    return texture == textures.end() || (!texture->second.full && front.contains(asset));
  });
  if (next == visible.end()) return;

  const auto [material, asset] = *next;
  // Set before anything else runs, so that a pass entered again meanwhile returns at the check
  // above instead of starting a second load.
  load_running = true;
  load_progress = std::make_shared<quro_core::control::materials::Transfer>();
  tick(cx);
  LoadRequest request;
  request.material = material;
  request.name = std::string(kClassPdf);
  for (const auto& entry : replica.projection()) {
    if (entry.id == material) request.name = entry.label;
  }
  if (auto local = local_files.find(asset); local != local_files.end()) request.local = local->second;
  request.front = front.contains(asset);
  // The job works on its own copies of the access, the request and the progress pointer and never
  // touches the scene. Its completion goes through a weak handle, so a scene closed in the
  // meantime is not kept alive by a load.
  cx.app().background_run(
      [calls = access, request = std::move(request), progress = load_progress]() { return load(*calls, request, *progress); },
      [weak = cx.weak_entity(), material, asset](LoadOutcome outcome, toolkit::App& app) {
        (void)weak.update(app, [&](CloudScene& scene, Context& scx) { scene.load_done(material, asset, std::move(outcome), scx); });
      });
}

void CloudScene::load_done(const Uuid& material, const Uuid& asset, LoadOutcome outcome, Context& cx) {
  load_running = false;
  load_progress.reset();
  // The scene that came with the result is observed first, so the check below runs against the
  // newer list. Content of an asset no longer listed is dropped without being stored.
  if (outcome.scene) {
    if (auto snapshot = scene_replica::read_snapshot(*outcome.scene)) {
      replica.observe(std::move(*snapshot));
      project(cx);
    }
  }
  const auto list = replica.projection();
  const bool listed = std::any_of(list.begin(), list.end(), [&](const scene_replica::Window& window) {
    const auto* shown = std::get_if<scene_replica::Asset>(&window.resource);
    return shown != nullptr && shown->id == asset;
  });
  if (listed && !outcome.loaded) {
    // An unconfirmed material records no failure, because an entry in load_failures would keep it
    // out of the search after it is confirmed.
    if (replica.confirmed.contains(material)) {
      load_failed(load_failures, load_retries, asset, outcome.loaded.error(), cx.app().clock().now());
    }
  } else if (listed) {
    load_retries.erase(asset);
    std::visit(
        [&](auto& content) {
          using Kind = std::decay_t<decltype(content)>;
          if constexpr (std::is_same_v<Kind, loaded::Web>) {
            webs[asset] = {content.address, content.kind};
            board.update(cx.app(), [&](scene::Board& shown, toolkit::Context<scene::Board>& bcx) {
              shown.install_shared_web(asset, content.address, content.kind, bcx);
            });
            // courseware_kind answers from webs, so the sync has passed over this deck until the
            // entry above was stored.
            courseware_sync(cx);
            pump(cx);
          } else if constexpr (std::is_same_v<Kind, loaded::Image>) {
            // No board update here: load_images at the end publishes all the pictures.
            textures.insert_or_assign(asset, std::move(content.texture));
          } else if constexpr (std::is_same_v<Kind, loaded::Pdf>) {
            pdf_pages[asset] = std::move(content.pages);
            board.update(cx.app(), [&](scene::Board& shown, toolkit::Context<scene::Board>& bcx) {
              shown.install_shared_pdf(asset, std::move(content.source), bcx);
            });
            project_pages(cx);
            ink_project(cx);
          } else {
            videos.insert_or_assign(asset, content.source);
            board.update(cx.app(), [&](scene::Board& shown, toolkit::Context<scene::Board>& bcx) {
              shown.install_shared_video(asset, content.source, bcx);
            });
            movie_project(cx);
          }
        },
        *outcome.loaded);
  }
  fit_inserted(cx);
  load_images(cx);
  cx.notify();
}

}  // namespace workspace::cloud_scene
