#include "media/demo_class_service.h"

#include <cstdlib>

namespace demo_class {

std::unique_ptr<quro_test::TestService> start_service() {
  const char* address = std::getenv("KELU_MEDIA_ADDRESS");
  const char* interface = std::getenv("KELU_MEDIA_INTERFACE");
  if (address == nullptr || interface == nullptr) return nullptr;
  unsetenv("KELU_MEDIA_SERVER");
  unsetenv("KELU_EVENT_PATHS");
  return std::make_unique<quro_test::TestService>(quro_test::TestService::Options{
      .arguments = {"--demo", "--media-address", address, "--media-interface", interface}});
}

std::unique_ptr<quro_test::TestService> start_service_at(const std::string& address, const std::string& interface,
                                                         const std::vector<std::string>& wrapper) {
  unsetenv("KELU_MEDIA_SERVER");
  unsetenv("KELU_EVENT_PATHS");
  return std::make_unique<quro_test::TestService>(quro_test::TestService::Options{
      .arguments = {"--demo", "--listen", address, "--media-address", address, "--media-interface", interface},
      .wrapper = wrapper});
}

}  // namespace demo_class
