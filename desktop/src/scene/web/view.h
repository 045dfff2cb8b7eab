// One native web object (a web view in its own container) for a web page,
// a courseware address, an unpacked courseware package or a page of the
// product's site. Exactly one owner; dropping the view releases the native
// object, nothing else does. A new view stays off screen until its owner
// places it. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kit/result.h"
#include "scene/model/board_object.h"
#include "scene/web/native.h"
#include "scene/web/state.h"

namespace toolkit {
class Window;
}

namespace scene::web {

using WebKind = quro_core::scene::model::WebKind;

inline constexpr std::string_view kBadEntry = "课件入口无效";
inline constexpr std::string_view kBadAddress = "网页地址无效";
inline constexpr std::string_view kNoView = "无法创建网页视图";
inline constexpr std::string_view kNoPackages = "此系统暂不支持课件包";

// With KELU_WEB_SCENE_TEST set (to anything, empty included) this address
// shows the built-in fixture page instead of the network: a reserved host
// that never resolves.
inline constexpr std::string_view kFixtureAddress = "https://quroclass-fixture.invalid/fixture";
// The built-in fixture page for the checks.
std::string_view fixture_html();

// While set, packages are created with their check hooks (kind code 3).
// Only the built-in checks set it.
extern bool CHECK;

// The kind code for the native layer.
std::int32_t kind_code(const WebKind& kind);

class View {
 public:
  // A view over the window; `overlay` false puts it on the window's stage
  // beneath the interface, true above it.
  static quro_core::Result<View> create(std::string_view address, const WebKind& kind, bool overlay, toolkit::Window& window,
                                        const Native& native = system_native());
  // A page of the product's site with its page context.
  // Its context's key order is kept as given.
  static quro_core::Result<View> site(std::string_view address, const nlohmann::ordered_json& context, toolkit::Window& window,
                                      const Native& native = system_native());

  View(View&& other) noexcept;
  View& operator=(View&& other) noexcept;
  View(const View&) = delete;
  View& operator=(const View&) = delete;
  ~View();

  // Sends one message to the page's host callback; a text with a NUL byte
  // is dropped.
  template <class Json>
  void call(const Json& message) const {
    send(message.dump(-1, ' ', false, Json::error_handler_t::replace));
  }
  // The oldest message the page posted (invalid UTF-8 replaced).
  [[nodiscard]] std::optional<std::string> poll() const;
  [[nodiscard]] State state() const;

  [[nodiscard]] void* handle() const { return handle_; }
  [[nodiscard]] const Native& native() const { return *native_; }
  // Height of the 1024-pixel-wide logical page; 0 for a site page.
  [[nodiscard]] std::int32_t page_height() const { return page_height_; }

 private:
  View(const Native& native, void* handle, std::int32_t page_height)
      : native_(&native), handle_(handle), page_height_(page_height) {}
  void send(const std::string& text) const;

  const Native* native_;
  void* handle_;
  std::int32_t page_height_;
};

}  // namespace scene::web
