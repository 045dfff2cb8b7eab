// The application's entry. The full start-up (flags, logger, windows) comes
// with the application shell; for now it records its version and says where
// it would connect, so `scripts/run` shows a working chain end to end.
#include <cstdio>
#include <cstdlib>

#include "app.h"

int main(int argc, char** argv) {
  quro_core::app::set_version("0.36.4");
  const char* service = std::getenv("KELU_CLASSROOM_URL");
  std::fprintf(stderr, "QuroClass · 库罗中文 %s\n", quro_core::app::version().c_str());
  std::fprintf(stderr, "service: %s\n", service ? service : "(none)");
  (void)argc;
  (void)argv;
  return 0;
}
