// A stand-in engine module for the module loader's tests: one entry that
// gives its table, one that gives none.
#include <cstdint>

namespace {

struct Table {
  std::uint32_t marker;
  std::uint32_t (*twice)(std::uint32_t);
};

constexpr Table kTable{0x51524f43u, [](std::uint32_t value) { return value * 2; }};

}  // namespace

extern "C" const void* quro_test_engine() { return &kTable; }
extern "C" const void* quro_test_empty_engine() { return nullptr; }
