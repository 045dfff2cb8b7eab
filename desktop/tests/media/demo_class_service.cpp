#include "media/demo_class_service.h"

#include <cstdlib>

namespace demo_class {

std::unique_ptr<quro_test::TestService> start_service(const std::vector<std::string>& more) {
  const char* address = std::getenv("KELU_MEDIA_ADDRESS");
  const char* interface = std::getenv("KELU_MEDIA_INTERFACE");
  if (address == nullptr || interface == nullptr) return nullptr;
  unsetenv("KELU_MEDIA_SERVER");
  unsetenv("KELU_EVENT_PATHS");
  std::vector<std::string> arguments{"--demo", "--media-address", address, "--media-interface", interface};
  arguments.insert(arguments.end(), more.begin(), more.end());
  return std::make_unique<quro_test::TestService>(quro_test::TestService::Options{.arguments = std::move(arguments)});
}

std::unique_ptr<quro_test::TestService> start_service_at(const std::string& address, const std::string& interface,
                                                         const std::vector<std::string>& wrapper,
                                                         const std::vector<std::string>& more) {
  unsetenv("KELU_MEDIA_SERVER");
  unsetenv("KELU_EVENT_PATHS");
  std::vector<std::string> arguments{"--demo", "--listen", address, "--media-address", address, "--media-interface", interface};
  arguments.insert(arguments.end(), more.begin(), more.end());
  return std::make_unique<quro_test::TestService>(
      quro_test::TestService::Options{.arguments = std::move(arguments), .wrapper = wrapper});
}

}  // namespace demo_class
