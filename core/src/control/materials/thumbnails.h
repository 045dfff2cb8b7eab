// The thumbnail cache of the material library: one JPEG per asset version,
// named "{version id}.jpg", filled through thumbnail grants of the material
// service by at most six worker threads per batch.
//
// The folder is the user's cache ("thumbnails" in the program's cache
// folder, see app.h). Without a cache base (neither XDG_CACHE_HOME nor HOME)
// it is a folder of this user alone under the temporary folder
// ("quroclass-{uid}/thumbnails"), never one shared by every user.
//
// Every stored thumbnail has its digest beside it ("{version id}.sha256",
// the SHA-256 the grant named, which the download was checked against, in
// lower-case hex). While a thumbnail is replaced the digest file lists the
// old picture's digest on a second line, so a crash between the two renames
// leaves the old pair or the new one. A cached file is used only when it is
// a regular file in a private folder of this user and its bytes have a
// digest its digest file lists; anything else counts as not cached, is
// asked for again and replaced. A version id is checked as a UUID before
// any file is named by it.
//
// The operations of `Client` (declared in control/client.h):
//
//   material_thumbnails(t, course, assets)  (version id, bytes or none) for
//        every asset with a current version: cached ones first in asset
//        order, then the missing ones, asked for in batches of at most 200
//        assets ("thumbnail-grants" {"courseId","assetIds"}). Fails only with
//        the tenant path's message; every other failure leaves a thumbnail
//        without bytes.
//   fetch_thumbnail(item, folder)  one grant item: downloaded, checked
//        (1 byte to 2 MiB, exact size and digest), stored when possible;
//        (version id, bytes) or none
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quro_core::control::materials {

inline constexpr std::size_t kThumbnailBatch = 200;
inline constexpr std::size_t kThumbnailWorkers = 6;

// The thumbnail folder; not created here.
std::filesystem::path thumbnail_root();

// The run lengths `n` grant items are split into, in order: runs of
// max(1, ceil(n / 6)), one worker each; none for no items.
std::vector<std::size_t> thumbnail_runs(std::size_t items);

// The cached thumbnail of `version` in `folder`, when it passes the checks
// above; none otherwise (a version id that is no UUID included).
std::optional<std::string> cached_thumbnail(const std::filesystem::path& folder, std::string_view version);

// Stores `bytes` with `digest` as the thumbnail of `version`; false when it
// could not (the folder is then left as it was, or with the old thumbnail).
bool store_thumbnail(const std::filesystem::path& folder, std::string_view version, std::string_view bytes,
                     std::string_view digest);

}  // namespace quro_core::control::materials
