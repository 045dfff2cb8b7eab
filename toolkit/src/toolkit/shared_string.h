// Text that is cheap to copy: either a string literal used in place or an
// owned string shared by reference count. Views rebuild their elements every
// frame, so labels and ids must not be copied byte by byte each time.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace toolkit {

class SharedString {
 public:
  SharedString() = default;
  // A character array is taken to be a string literal (static storage) and
  // is used in place without a copy. Do not pass a local buffer.
  template <std::size_t N>
  SharedString(const char (&literal)[N])  // NOLINT(google-explicit-constructor)
      : data_(literal), size_(N > 0 && literal[N - 1] == '\0' ? N - 1 : N) {}
  SharedString(std::string text)  // NOLINT(google-explicit-constructor)
      : owned_(std::make_shared<const std::string>(std::move(text))), data_(owned_->data()), size_(owned_->size()) {}
  // Copies the bytes.
  static SharedString copy(std::string_view text) { return SharedString(std::string(text)); }

  std::string_view view() const { return {data_, size_}; }
  operator std::string_view() const { return view(); }  // NOLINT(google-explicit-constructor)
  std::string str() const { return std::string(view()); }
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  friend bool operator==(const SharedString& a, const SharedString& b) { return a.view() == b.view(); }
  friend bool operator==(const SharedString& a, std::string_view b) { return a.view() == b; }

 private:
  std::shared_ptr<const std::string> owned_;
  const char* data_ = "";
  std::size_t size_ = 0;
};

}  // namespace toolkit

template <>
struct std::hash<toolkit::SharedString> {
  std::size_t operator()(const toolkit::SharedString& text) const noexcept {
    return std::hash<std::string_view>()(text.view());
  }
};
