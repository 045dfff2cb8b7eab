// The words of a page that could not load. The engine's error code alone
// told a teacher nothing; the text keeps it, after a sentence that says
// what went wrong and what to try.
#pragma once

#include <string>
#include <string_view>

namespace kelu::web {

// What kind of failure the engine reported, as the web object reads its
// error's domain and code.
enum class LoadFailure {
  NameNotFound,  // the address's host name is not known
  Unreachable,   // refused, or no route to the server
  TimedOut,
  Certificate,   // the server's certificate was not accepted
  MissingFile,   // a local or packaged file that is not there
  NotShown,      // an address kind or content the board does not open
  RestrictedPort,  // a port the engine never lets a page use
  Other,
};

// What went wrong and what to try, for `failure`. Kept here, beside the
// kinds, so that the web engine's module needs nothing of the program for it.
[[nodiscard]] inline std::string_view load_failure_sentence(LoadFailure failure) {
  switch (failure) {
    case LoadFailure::NameNotFound:
      return "找不到这个网址的服务器，请检查网址是否写对";
    case LoadFailure::Unreachable:
      return "无法连接到网页服务器，请检查网址和网络后重新加载";
    case LoadFailure::TimedOut:
      return "连接网页服务器超时，请稍后重新加载";
    case LoadFailure::Certificate:
      return "网页的安全证书无效，无法安全打开";
    case LoadFailure::MissingFile:
      return "网页文件不存在";
    case LoadFailure::NotShown:
      return "白板无法打开这种网页地址或内容";
    case LoadFailure::RestrictedPort:
      return "为了安全，网页不能使用这个端口，请检查网址中冒号后的端口号";
    case LoadFailure::Other:
      break;
  }
  return "请检查网址和网络后重新加载";
}

// "网页加载失败（code）：" followed by the sentence for `failure`.
[[nodiscard]] inline std::string load_failure_text(LoadFailure failure, long code) {
  std::string text = "网页加载失败（" + std::to_string(code) + "）：";
  text += load_failure_sentence(failure);
  return text;
}

}  // namespace kelu::web
