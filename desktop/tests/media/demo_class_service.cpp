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

}  // namespace demo_class
