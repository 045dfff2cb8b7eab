// The board a session made through the test controls starts with: nothing
// but the call's pictures, one courseware package read from a folder, two
// pictures, or one PDF read from a file. The materials become a published preparation of the session's
// course (its assets with their stored originals, so the class reads them
// through the realtime material route like any other) and the session's
// saved checkpoint, which shows them on the board before anyone joins.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/result.h"
#include "server.h"

namespace quro_test_service {

enum class BoardKind { Call, Courseware, Pictures, Pdf };

struct BoardRequest {
  BoardKind kind = BoardKind::Call;
  std::string package_folder;  // the courseware package's files (Courseware only)
  std::string pdf_file;        // the PDF (Pdf only)
};

// The body's "board": "call" (or absent), "courseware" with
// "coursewarePackage" naming a folder, "pictures", or "pdf" with "pdfFile"
// naming a file; none for anything else.
[[nodiscard]] quro_core::Result<BoardRequest> board_request(const nlohmann::json& body);

struct BoardStart {
  MaterialSeed seed;                // the assets, the preparation and its snapshot
  nlohmann::ordered_json materials;  // the board's material records
};

// The materials of `request` for a course of `tenant`; fails when the package folder cannot be read or holds no top-level
// "index.html", or the PDF file cannot be read or has no pages.
[[nodiscard]] quro_core::Result<BoardStart> make_board(const BoardRequest& request, const std::string& tenant,
                                                       const std::string& course);

// The room document of a session (`session` as its session record) whose
// board holds `materials` and nothing else.
nlohmann::ordered_json board_checkpoint(const nlohmann::ordered_json& session, nlohmann::ordered_json materials);

// The web package in `folder` (every file below it, one "index.html" at its
// top) as a stored zip; fails when the folder cannot be read or has no
// "index.html".
[[nodiscard]] quro_core::Result<std::string> package_zip(const std::string& folder);

// A stored (uncompressed) zip archive of the files, in the given order.
std::string stored_zip(const std::vector<std::pair<std::string, std::string>>& files);

}  // namespace quro_test_service
