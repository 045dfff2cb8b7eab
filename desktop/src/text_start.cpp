#include "text_start.h"

#include <array>
#include <future>

namespace {

toolkit::TextSystem::Sized ui_font(float weight, float size) {
  return {toolkit::Font{".SystemUIFont", toolkit::FontWeight{weight}, toolkit::FontStyle::Normal}, size};
}

// The sign-in page's type, which an ordinary start draws first: the
// brand and greeting, the fields and buttons, and the small print of the
// class picture beside them. A size missing here costs the first frame a
// millisecond or two, nothing more.
std::array<toolkit::TextSystem::Sized, 12> first_window_fonts() {
  return {ui_font(700, 27), ui_font(600, 27), ui_font(600, 36), ui_font(400, 24), ui_font(600, 14), ui_font(400, 14),
          ui_font(400, 13), ui_font(400, 12), ui_font(400, 11), ui_font(400, 10), ui_font(400, 8),  ui_font(400, 7)};
}

// Latin and Chinese, so that both the interface font and its Chinese
// fallback are looked up.
constexpr std::string_view kSample = "库罗中文 登录验证码 QuroClass 0.36";

}  // namespace

std::function<std::unique_ptr<toolkit::TextSystem>()> start_text_system(const toolkit::TextSystemOptions& options) {
  auto made = std::make_shared<std::future<std::unique_ptr<toolkit::TextSystem>>>(std::async(std::launch::async, [options] {
    auto text = std::make_unique<toolkit::TextSystem>(options);
    text->warm_up(kSample, first_window_fonts());
    return text;
  }));
  return [made] { return made->get(); };
}
