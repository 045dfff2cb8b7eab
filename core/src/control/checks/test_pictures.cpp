#include "control/checks/test_pictures.h"

#include <string>
#include <system_error>

#include "kit/files.h"
#include "kit/png.h"

namespace quro_core::control::checks {

Result<std::vector<std::filesystem::path>> same_name_pictures() {
  // A folder of its own: a fixed name under the shared temporary folder could
  // be another user's.
  QURO_TRY(const std::filesystem::path folder, kit::make_temporary_folder({}, "quro-same-name-"));
  std::error_code error;
  std::vector<std::filesystem::path> paths;
  for (int index = 0; index < 2; ++index) {
    const std::filesystem::path path = folder / std::to_string(index) / "同名.png";
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) return fail("cannot make picture folder");
    const unsigned char red = static_cast<unsigned char>(40 + 160 * index);
    auto png = kit::solid_png(8, 6, {red, 120, 40, 255});
    if (!png || !kit::save_atomic(path, *png, 0644)) return fail("cannot write picture");
    paths.push_back(path);
  }
  return paths;
}

}  // namespace quro_core::control::checks
