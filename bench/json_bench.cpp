// Strict reading against nlohmann's own parser on a catalog-like answer of
// about 1 MiB: course records with UUID-like ids, Chinese titles, numbers,
// flags and nested lesson lists. The strict reader does the same work plus
// duplicate and depth checks, so the two should stay close.

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kit/json.h"
#include "kit/json_number.h"

namespace {

// Two 64-bit draws fill the 32 hex digits. The upper one gives the groups of 8 and 4 and three
// digits after the literal 4, its bits 12 to 15 going unused; the lower one gives the last two
// groups, the OR keeping the first of those at 8000 or above. Zero padding holds the length at 36
// characters.
std::string uuid_like(std::mt19937_64& random) {
  const std::uint64_t high = random();
  const std::uint64_t low = random();
  return fmt::format("{:08x}-{:04x}-4{:03x}-{:04x}-{:012x}", high >> 32, (high >> 16) & 0xFFFF,
                     high & 0xFFF, (low >> 48) | 0x8000, low & 0xFFFFFFFFFFFF);
}

// A deterministic catalog of at least `target_bytes` bytes of compact JSON.
std::string make_catalog(std::size_t target_bytes) {
  static constexpr const char* kSubjects[] = {"高等数学", "大学物理", "汉语写作",
                                              "编程入门", "线性代数", "有机化学"};
  static constexpr const char* kLevels[] = {"入门", "进阶", "冲刺"};
  // The fixed seed repeats the same draws on each run, so timings compare on the same text. Adding
  // or removing a draw changes the records after it.
  std::mt19937_64 random(20240611);
  nlohmann::json courses = nlohmann::json::array();
  std::string text;
  // The size tested here is that of the last dump, not of the array as it stands, so the course
  // count ends as a multiple of 64.
  for (int course = 0; text.size() < target_bytes; ++course) {
    nlohmann::json lessons = nlohmann::json::array();
    const int lesson_count = 4 + static_cast<int>(random() % 8);
    for (int lesson = 0; lesson < lesson_count; ++lesson) {
      // In nlohmann's brace lists, pairs that each start with a string become an object, while the
      // two bare ids under materials become an array.
      lessons.push_back({
          {"id", uuid_like(random)},
          {"title", fmt::format("第{}讲：{}与练习", lesson + 1, kSubjects[random() % 6])},
          {"startsAt",
           fmt::format("2024-06-{:02}T{:02}:00:00+08:00", 1 + random() % 28, 8 + random() % 12)},
          {"durationMinutes", 45 + random() % 60},
          {"replayAvailable", random() % 2 == 0},
          {"materials", {uuid_like(random), uuid_like(random)}},
      });
    }
    // Prices run from 0 to 999.99 (a draw of 12345 gives 123.45) and ratings from 3.5 to 4.99, so
    // the text holds fractions as well as integers.
    courses.push_back({
        {"id", uuid_like(random)},
        {"title",
         fmt::format("{}（{}班）第{}期", kSubjects[random() % 6], kLevels[random() % 3], course)},
        {"teacher", {{"id", uuid_like(random)}, {"displayName", "王老师"}}},
        {"price", static_cast<double>(random() % 100000) / 100.0},
        {"rating", 3.5 + static_cast<double>(random() % 150) / 100.0},
        {"seats", random() % 200},
        {"published", random() % 3 != 0},
        {"revision", fmt::format("{}", random() % 1000)},
        {"lessons", std::move(lessons)},
    });
    // Dumping costs time in proportion to the whole array, so it is done after courses 64, 128 and
    // so on, not after each one.
    if (course % 64 == 63) text = courses.dump();
  }
  return courses.dump();
}

// Built on the first call and kept until the program ends. The benchmarks call it before their
// timed loops, which keeps the building out of the figures.
const std::string& catalog() {
  static const std::string text = make_catalog(1 << 20);
  return text;
}

void BM_NlohmannParse(benchmark::State& state) {
  const std::string& text = catalog();
  // The parsed tree is destroyed within each pass, so freeing it is timed too.
  for (auto _ : state) {
    nlohmann::json value = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

void BM_ParseStrict(benchmark::State& state) {
  const std::string& text = catalog();
  for (auto _ : state) {
    auto value = quro_core::kit::parse_strict(text);
    if (!value) {
      // SkipWithError does not leave the loop by itself, hence the break.
      state.SkipWithError(value.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseStrict)->Unit(benchmark::kMillisecond);

// The baseline for the ordered strict readers: ordered_json keeps members in insertion order
// instead of sorting them by key.
void BM_NlohmannParseOrdered(benchmark::State& state) {
  const std::string& text = catalog();
  for (auto _ : state) {
    nlohmann::ordered_json value = nlohmann::ordered_json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannParseOrdered)->Unit(benchmark::kMillisecond);

void BM_ParseStrictOrdered(benchmark::State& state) {
  const std::string& text = catalog();
  for (auto _ : state) {
    auto value = quro_core::kit::parse_strict_ordered(text);
    if (!value) {
      state.SkipWithError(value.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseStrictOrdered)->Unit(benchmark::kMillisecond);

// The quick strict reader that the realtime codec uses, same rules.
void BM_ReadStrictOrderedQuick(benchmark::State& state) {
  const std::string& text = catalog();
  for (auto _ : state) {
    auto value = quro_core::kit::read_strict_ordered(text);
    if (!value) {
      state.SkipWithError("refused");
      break;
    }
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadStrictOrderedQuick)->Unit(benchmark::kMillisecond);

void BM_CanonicalDump(benchmark::State& state) {
  // Parsed once outside the loop, so only the writing is timed.
  const nlohmann::json value = nlohmann::json::parse(catalog());
  for (auto _ : state) {
    auto text = quro_core::kit::canonical_dump(value);
    benchmark::DoNotOptimize(text);
  }
  // The rate counts the bytes of the catalog text, not of the dump produced.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * catalog().size()));
}
BENCHMARK(BM_CanonicalDump)->Unit(benchmark::kMillisecond);

void BM_JsonEqual(benchmark::State& state) {
  const nlohmann::json a = nlohmann::json::parse(catalog());
  // A deep copy has equal content in separate storage, so no difference can end the comparison
  // early.
  const nlohmann::json b = a;
  for (auto _ : state) {
    benchmark::DoNotOptimize(quro_core::kit::json_equal(a, b));
  }
}
BENCHMARK(BM_JsonEqual)->Unit(benchmark::kMillisecond);

}  // namespace
