/*
 * Owns the handle of one native web view and passes text to and from it. create and site check
 * their input, make the native object through the given table and wrap it in a View, which
 * releases it through that same table. Afterwards send delivers text to the page, poll fetches
 * what the page posted and state reads its status.
 */
#include "scene/web/view.h"

#include <cstdlib>
#include <utility>

#include "control/courseware/document.h"
#include "kit/text.h"
#include "scene/web_address.h"

namespace scene::web {

namespace {

namespace web_address = quro_core::scene::web_address;

// The native functions take C strings, which end at the first NUL, so text holding one would
// arrive cut short.
bool view_has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

constexpr std::string_view kFixtureHtml = R"HTML(<!doctype html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>课堂网页 · 输入测试</title>
<style>
body{margin:0;background:#edf7f0;color:#164836;font:28px sans-serif}
header{background:#126746;color:#fff;padding:48px}
main{padding:40px}
input,button{font:24px sans-serif;padding:16px}
section{height:1200px;background:linear-gradient(#edf7f0,#d5dcff)}
</style></head>
<body><header>植物观察课堂</header>
<main><h1>可输入、点击与滚动</h1>
<input aria-label="观察记录" placeholder="输入观察记录">
<button id="done" onclick="this.textContent='已完成';document.title='网页交互完成'">完成观察</button></main>
<section>向下滚动查看更多内容</section>
</body></html>
)HTML";

}  // namespace

// Consulted when a package view is created; changing it later does not affect existing views.
bool CHECK = false;

std::string_view fixture_html() { return kFixtureHtml; }

std::int32_t kind_code(const WebKind& kind) {
  switch (kind.type) {
    case WebKind::Type::Plain:
      return 0;
    case WebKind::Type::Courseware:
      return 1;
    case WebKind::Type::Package:
      return CHECK ? 3 : 2;
  }
  return 0;
}

// A package address is checked as a path inside the package and loaded from its root, while the
// other kinds need a valid URL and leave the root empty. Failures before native.create leave
// nothing to release.
quro_core::Result<View> View::create(std::string_view address, const WebKind& kind, bool overlay, toolkit::Window& window,
                                     const Native& native) {
  std::string target;
  std::string root;
  if (kind.type == WebKind::Type::Package) {
    if (!quro_core::control::courseware::valid_path(address)) return quro_core::fail(kBadEntry);
    target = std::string(address);
    root = quro_core::kit::replace_invalid_utf8(kind.package_path);
  } else {
    auto valid = web_address::validate_url(address);
    if (!valid) return quro_core::fail(valid.error());
    // The validated form is loaded, not the address as it was passed in.
    target = std::move(*valid);
  }
  const std::int32_t code = kind_code(kind);
  std::string fixture;
  // Both conditions are needed: the variable only has to exist, whatever its value, and the
  // address must equal the fixture's exactly as passed in.
  if (std::getenv("KELU_WEB_SCENE_TEST") != nullptr && address == kFixtureAddress) fixture = std::string(kFixtureHtml);
  const std::uint32_t height = web_address::page_height(kind);
  if (view_has_nul(target) || view_has_nul(fixture) || view_has_nul(root)) return quro_core::fail(kBadAddress);
  void* handle = native.create(&window, target.c_str(), fixture.c_str(), root.c_str(), code, overlay ? 0 : 1,
                               static_cast<double>(height));
  // Codes 2 and 3 are packages, which have an error of their own.
  if (handle == nullptr) return quro_core::fail(code >= 2 ? kNoPackages : kNoView);
  return View(native, handle, static_cast<std::int32_t>(height));
}

quro_core::Result<View> View::site(std::string_view address, const nlohmann::ordered_json& context, toolkit::Window& window,
                                   const Native& native) {
  const std::string target(address);
  const std::string text = context.dump();
  if (view_has_nul(target) || view_has_nul(text)) return quro_core::fail(kBadAddress);
  void* handle = native.site(&window, target.c_str(), text.c_str());
  if (handle == nullptr) return quro_core::fail(kNoView);
  // A site has no WebKind to take a page height from, so it is 0.
  return View(native, handle, 0);
}

// The source keeps a null handle, so only one View releases the native object.
View::View(View&& other) noexcept
    : native_(other.native_), handle_(std::exchange(other.handle_, nullptr)), page_height_(other.page_height_) {}

View& View::operator=(View&& other) noexcept {
  if (this != &other) {
    // The old handle goes back through its own table, before native_ is replaced. The
    // self-assignment test keeps a View from releasing the handle it still uses.
    if (handle_ != nullptr) native_->release(handle_);
    native_ = other.native_;
    handle_ = std::exchange(other.handle_, nullptr);
    page_height_ = other.page_height_;
  }
  return *this;
}

View::~View() {
  if (handle_ != nullptr) native_->release(handle_);
}

// Text is silently dropped when the View was moved from, or when the text is empty or holds a NUL.
void View::send(const std::string& text) const {
  if (handle_ == nullptr || text.empty() || view_has_nul(text)) return;
  native_->call(handle_, text.c_str());
}

std::optional<std::string> View::poll() const {
  const char* text = native_->poll(handle_);
  if (text == nullptr) return std::nullopt;
  // The result is a string of its own, independent of the native buffer.
  return quro_core::kit::replace_invalid_utf8(text);
}

State View::state() const {
  const char* text = native_->status(handle_);
  if (text == nullptr) return {};
  // Invalid bytes are replaced before parsing, so that a bad byte in a page title need not cost
  // the whole report.
  return read_state(quro_core::kit::replace_invalid_utf8(text));
}

}  // namespace scene::web
