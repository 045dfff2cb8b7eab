/*
 * Turns the "board" choice of a request body into the materials a class session starts with, and
 * writes the zip archives this needs. board_request checks the choice, make_board loads or draws
 * the bytes and links them up by id, and board_checkpoint wraps the board records in a room
 * document. The seed and the board records from one make_board call belong together: each record
 * names an asset version, manifest, snapshot and item that exist in that seed alone. The functions
 * share no state between calls.
 */
#include "class_boards.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include "classroom_records.h"
#include "kit/crypto.h"
#include "kit/png.h"
#include "kit/rfc3339.h"
#include "kit/zlib.h"
#include "pdf_pages.h"

namespace quro_test_service {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using quro_core::Result;
using quro_core::fail;

// Low byte first, the order zip records use. Bits above the sixteenth are dropped.
void put16(std::string& out, std::uint32_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

// The low half goes first, so 0x04034b50 is written as the bytes 50 4b 03 04.
void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

// Every regular file below `folder`, by its name inside the package, in
// byte order of names.
Result<std::vector<std::pair<std::string, std::string>>> package_files(const std::filesystem::path& folder) {
  std::error_code error;
  std::vector<std::pair<std::string, std::string>> files;
  // The walk reports trouble through `error` instead of throwing. A folder that cannot be opened
  // leaves the loop at once, and the check after it tells that apart from a walk that reached its
  // end.
  for (std::filesystem::recursive_directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    if (!entry->is_regular_file(error)) continue;
    std::ifstream file(entry->path(), std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(file), {}};
    // The buffer iterators do not touch the stream's flags, so what shows here is a file that did
    // not open.
    if (!file.good() && !file.eof()) return fail("the courseware package's file " + entry->path().string() + " reads");
    // Zip names are relative and use forward slashes: with the folder "pkg", the file
    // "pkg/js/app.js" is stored as "js/app.js".
    files.emplace_back(entry->path().lexically_relative(folder).generic_string(), std::move(bytes));
  }
  if (error) return fail("the courseware package folder " + folder.string() + " reads: " + error.message());
  // Directory order is unspecified. Sorting makes the same files give the same archive, and so the
  // same digest.
  std::ranges::sort(files, {}, &std::pair<std::string, std::string>::first);
  // The whole relative name is compared, so an index.html in a subfolder does not count.
  if (!std::ranges::any_of(files, [](const auto& file) { return file.first == "index.html"; })) {
    return fail("the courseware package folder " + folder.string() + " has no index.html");
  }
  return files;
}

// One material of the board: its asset, its item in the preparation and its
// record on the board.
struct Placed {
  // Copied unchanged into both the asset record and the manifest.
  std::string kind;
  std::string label;
  std::string bytes;
  // Position, size and stacking order on the board; make_board moves it into the board record.
  ordered_json placement;
  std::vector<std::string> page_ids;  // a PDF's, one per page
};

// A named argument of the body that must be a non-empty text.
std::optional<std::string> path_member(const json& body, std::string_view name) {
  const auto found = body.find(name);
  // The type test has to come before get_ref, which throws when the value is not a string.
  if (found == body.end() || !found->is_string() || found->get_ref<const std::string&>().empty()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

Result<BoardRequest> board_request(const json& body) {
  const auto found = body.find("board");
  // An explicit null counts as absent. The default BoardRequest is the call board.
  if (found == body.end() || found->is_null() || *found == "call") return BoardRequest{};
  if (*found == "pictures") return BoardRequest{BoardKind::Pictures, {}, {}};
  if (*found == "courseware") {
    auto folder = path_member(body, "coursewarePackage");
    // Only the argument's presence is checked here. The folder itself is first opened in
    // make_board.
    if (!folder) return fail("a courseware board names its package's folder in \"coursewarePackage\"");
    return BoardRequest{BoardKind::Courseware, std::move(*folder), {}};
  }
  if (*found == "pdf") {
    auto file = path_member(body, "pdfFile");
    if (!file) return fail("a PDF board names its file in \"pdfFile\"");
    return BoardRequest{BoardKind::Pdf, {}, std::move(*file)};
  }
  return fail("\"board\" is \"call\", \"courseware\", \"pictures\" or \"pdf\"");
}

// Uses the same walk and writer as make_board's courseware board, so an unchanged folder gives the
// same bytes in both.
Result<std::string> package_zip(const std::string& folder) {
  QURO_TRY(auto files, package_files(folder));
  return stored_zip(files);
}

// Writes each file's local header, name and bytes to `out` while collecting the matching central
// entries in `directory`, which is appended at the end. No compression and a fixed date make the
// result depend on names, contents and order alone. An empty list gives just the 22-byte end
// record.
std::string stored_zip(const std::vector<std::pair<std::string, std::string>>& files) {
  constexpr std::uint32_t kVersion = 20;
  constexpr std::uint32_t kUtf8Names = 0x0800;
  // Zip packs a date as years since 1980, month and day: 1 January 1980 is (1 << 5) | 1 = 0x21.
  constexpr std::uint32_t kDate1980 = 0x21;
  std::string out;
  std::string directory;
  for (const auto& [name, bytes] : files) {
    // Must be read before the local header is appended, as the central entry points at that
    // header. After a first file "index.html" of 100 bytes, the second starts at 30 + 10 + 100 =
    // 140.
    const auto offset = static_cast<std::uint32_t>(out.size());
    const std::uint32_t crc = quro_core::kit::zlib::crc32(bytes);
    const auto size = static_cast<std::uint32_t>(bytes.size());
    // These 26 bytes are the same in the local header and the central entry, so one writer keeps
    // the two in agreement.
    const auto fields = [&](std::string& record) {
      put16(record, kVersion);
      put16(record, kUtf8Names);
      put16(record, 0);  // stored
      put16(record, 0);
      put16(record, kDate1980);
      put32(record, crc);
      // Compressed and uncompressed size, equal because the bytes are stored as they are.
      put32(record, size);
      put32(record, size);
      put16(record, static_cast<std::uint32_t>(name.size()));
      put16(record, 0);  // extra field
    };
    put32(out, 0x04034b50);
    fields(out);
    out += name;
    out += bytes;
    put32(directory, 0x02014b50);
    put16(directory, kVersion);
    fields(directory);
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    put32(directory, 0);  // external attributes
    put32(directory, offset);
    directory += name;
  }
  // Taken before the directory is appended, since the end record must give the place where it
  // begins.
  const auto directory_offset = static_cast<std::uint32_t>(out.size());
  out += directory;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  // Entries on this disk, then entries in all; a one-part archive has the same count in both.
  put16(out, static_cast<std::uint32_t>(files.size()));
  put16(out, static_cast<std::uint32_t>(files.size()));
  put32(out, static_cast<std::uint32_t>(directory.size()));
  put32(out, directory_offset);
  put16(out, 0);
  return out;
}

// Works in two steps: the requested kind fills `placed` with bytes and placements, then one loop
// gives every material its ids and writes it into both the seed and the board records. A new kind
// needs only its own branch in the first step.
Result<BoardStart> make_board(const BoardRequest& request, const std::string& tenant, const std::string& course) {
  const std::string at = quro_core::kit::write_rfc3339_utc(
      std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()));
  std::vector<Placed> placed;
  if (request.kind == BoardKind::Courseware) {
    auto files = package_files(request.package_folder);
    if (!files) return fail(files.error());
    placed.push_back({"web_package", "课件", stored_zip(*files),
                      ordered_json{{"x", 80}, {"y", 60}, {"width", 960}, {"height", 600}, {"zIndex", 0}}, {}});
  } else if (request.kind == BoardKind::Pictures) {
    // Two pictures that overlap, so that one window hides part of the other.
    auto first = quro_core::kit::solid_png(480, 360, {0xE0, 0x60, 0x40, 0xFF});
    auto second = quro_core::kit::solid_png(480, 360, {0x30, 0x70, 0xD0, 0xFF});
    if (!first || !second) return fail("the board's pictures cannot be made");
    placed.push_back({"image", "图片 1", std::move(*first),
                      ordered_json{{"x", 80}, {"y", 60}, {"width", 480}, {"height", 360}, {"zIndex", 0}}, {}});
    // The first picture spans x 80 to 560 and y 60 to 420. This one starts at 360, 240, so they
    // share an area of 200 × 180, and the higher zIndex puts this one on top.
    placed.push_back({"image", "图片 2", std::move(*second),
                      ordered_json{{"x", 360}, {"y", 240}, {"width", 480}, {"height", 360}, {"zIndex", 1}}, {}});
  } else if (request.kind == BoardKind::Pdf) {
    std::ifstream file(request.pdf_file, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(file), {}};
    const std::size_t pages = file.bad() ? 0 : pdf_page_count(bytes);
    // Refusing zero pages also means a PDF's page_ids are never empty, which is how the loop below
    // tells a PDF from the other kinds.
    if (pages == 0) return fail("the board's PDF " + request.pdf_file + " does not read or has no pages");
    std::vector<std::string> page_ids;
    // The same page ids go into the manifest, the stored original and the board record's pageId,
    // so they are made once here.
    for (std::size_t page = 0; page < pages; ++page) page_ids.push_back(classroom_id());
    // Half as large again as a page of the demo (600 × 760), so that the
    // checks' scrolling keeps the first page under the view's centre.
    placed.push_back({"pdf", "课件.pdf", std::move(bytes),
                      ordered_json{{"x", 80}, {"y", 60}, {"width", 900}, {"height", 1140}, {"zIndex", 0}},
                      std::move(page_ids)});
  }
  BoardStart start{MaterialSeed{tenant, course, {}, {}, {}, {}}, ordered_json::array()};
  // The call board ends here, with no preparation or snapshot in its seed and an empty list of
  // materials.
  if (placed.empty()) return start;
  const std::string preparation = classroom_id();
  // Made before the loop because each board record names the snapshot, which is itself written
  // only after the loop.
  const std::string snapshot = classroom_id();
  ordered_json items = ordered_json::array();
  for (Placed& material : placed) {
    const std::string asset = classroom_id();
    const std::string version = classroom_id();
    const std::string manifest_id = classroom_id();
    const std::string rendition = classroom_id();
    const std::string item = classroom_id();
    // Size and digest are taken now because the bytes are moved into the seed further down.
    const std::string size = std::to_string(material.bytes.size());
    const std::string digest = quro_core::kit::sha256_hex(material.bytes);
    // The manifest as the material area serves it for a stored original.
    ordered_json manifest{
        {"manifestId", manifest_id}, {"assetVersionId", version}, {"kind", material.kind}, {"bytes", size}, {"sha256", digest}};
    if (!material.page_ids.empty()) {
      ordered_json pages = ordered_json::array();
      for (const std::string& page : material.page_ids) pages.push_back(ordered_json{{"pageId", page}});
      manifest["pages"] = std::move(pages);
    }
    // The only rendition is the original itself, so its blob repeats the manifest's size and
    // digest.
    manifest["renditions"] =
        ordered_json::array({ordered_json{{"id", rendition}, {"role", "original"}, {"blob", {{"bytes", size}, {"sha256", digest}}}}});
    const ordered_json record{{"id", asset},          {"name", material.label}, {"kind", material.kind},
                              {"currentVersionId", version}, {"createdAt", at}, {"revision", "1"}};
    SeedOriginal original;
    original.record = record.dump();
    original.manifest_id = manifest_id;
    original.rendition_id = rendition;
    original.bytes = std::move(material.bytes);
    // Copied rather than moved, as the board record below still reads the first page id.
    original.page_ids = material.page_ids;
    start.seed.originals.push_back(std::move(original));
    items.push_back(ordered_json{{"id", item},
                                 {"label", material.label},
                                 {"source", {{"assetId", asset}, {"assetVersionId", version}, {"manifestId", manifest_id}}}});
    ordered_json on_board{{"id", classroom_id()},
                          {"placement", std::move(material.placement)},
                          {"sceneRevision", "1"},
                          {"assetVersionId", version},
                          {"manifestId", manifest_id},
                          {"sourcePreparationSnapshotId", snapshot},
                          {"sourceItemId", item},
                          {"manifest", manifest},
                          {"label", material.label}};
    // A PDF opens on its first page, as one placed in class does.
    if (!material.page_ids.empty()) on_board["pageId"] = material.page_ids.front();
    start.materials.push_back(std::move(on_board));
  }
  // The items are copied here and moved into the snapshot next, so this order must stay. Both then
  // list the same items.
  start.seed.preparations.push_back(ordered_json{{"id", preparation},
                                                 {"title", "课堂白板"},
                                                 {"revision", "1"},
                                                 {"stages", ordered_json::array()},
                                                 {"items", items}}
                                        .dump());
  start.seed.snapshots.push_back(ordered_json{{"id", snapshot},
                                              {"preparationId", preparation},
                                              {"revision", "1"},
                                              {"stages", ordered_json::array()},
                                              {"items", std::move(items)}}
                                     .dump());
  return start;
}

// `materials` is taken by value so that its fields can be moved into the new records. A session
// without an "id" gives a null room.
ordered_json board_checkpoint(const ordered_json& session, ordered_json materials) {
  const ordered_json room = session.value("id", ordered_json());
  // Each record names its class session right after its id, as a material
  // placed in class does; a PDF's shared view is read from it.
  ordered_json placed = ordered_json::array();
  for (ordered_json& material : materials) {
    ordered_json record{{"id", material.value("id", ordered_json())}, {"classSessionId", room}};
    // ordered_json keeps insertion order, so the remaining fields follow the two already set in
    // the order make_board wrote them.
    for (auto& [key, value] : material.items()) {
      if (key != "id") record[key] = std::move(value);
    }
    placed.push_back(std::move(record));
  }
  // Sequence and scene revision start at "1", and every list besides the materials is empty.
  return ordered_json{{"room", room},
                      {"sequence", "1"},
                      {"session", session},
                      {"participants", ordered_json::array()},
                      {"hands", ordered_json::array()},
                      {"rewards", ordered_json::array()},
                      {"messages", ordered_json::array()},
                      {"scene",
                       {{"revision", "1"},
                        {"materials", std::move(placed)},
                        {"liveVideos", ordered_json::array()},
                        {"ink", ordered_json::array()},
                        {"texts", ordered_json::array()}}},
                      {"inkContent", ordered_json::object()},
                      {"removed", ordered_json::object()},
                      {"receipts", ordered_json::object()},
                      {"receiptOrder", ordered_json::array()}};
}

}  // namespace quro_test_service
