// A small coverage-guided fuzzing driver for the record decoders, built with
// GCC alone: the sources under test are compiled with
// -fsanitize-coverage=trace-pc, so GCC calls __sanitizer_cov_trace_pc at the
// start of every basic block; this driver (compiled without that flag) turns
// consecutive block addresses into edges of a 64 Ki-entry map, keeps every
// input that reaches an edge not seen before, and mutates the kept inputs.
// The system clang cannot build this code base (libstdc++ 12's <expected>),
// so libFuzzer is out of reach; the target keeps libFuzzer's entry point,
// LLVMFuzzerTestOneInput, so it would run under it unchanged.
//
//   TARGET --replay DIR...                   runs every file of the folders once
//   TARGET --fuzz DIR [--seconds N] [--seed S] [--max-len L]
//                                            mutates the inputs of DIR for N
//                                            seconds, saving new ones into DIR
//
// A crash (a sanitizer report, a failed check of the target, a signal) ends
// the run; in --fuzz mode the input is first written to DIR/../crash-<hash>.
#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

constexpr std::size_t kMapSize = 1 << 16;
std::array<std::uint8_t, kMapSize> run_map{};
std::array<std::uint8_t, kMapSize> seen_map{};
std::uintptr_t previous_block = 0;

// The input being run, for the crash file.
const std::string* current_input = nullptr;
std::filesystem::path crash_folder;

std::uint64_t fnv1a(std::string_view bytes) {
  std::uint64_t hash = 1469598103934665603ULL;
  for (const unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ULL;
  return hash;
}

std::string hex_name(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

void save_crash() {
  if (current_input == nullptr || crash_folder.empty()) return;
  const auto path = crash_folder / ("crash-" + hex_name(fnv1a(*current_input)));
  if (FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fwrite(current_input->data(), 1, current_input->size(), file);
    std::fclose(file);
    std::fprintf(stderr, "fuzz: crashing input written to %s\n", path.c_str());
  }
}

extern "C" void fuzz_on_signal(int signal) {
  save_crash();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs one input; true when it reached an edge no earlier input reached.
bool run_one(const std::string& input) {
  run_map.fill(0);
  previous_block = 0;
  current_input = &input;
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
  current_input = nullptr;
  bool fresh = false;
  for (std::size_t i = 0; i < kMapSize; ++i) {
    if (run_map[i] != 0 && seen_map[i] == 0) {
      seen_map[i] = 1;
      fresh = true;
    }
  }
  return fresh;
}

std::vector<std::filesystem::path> files_of(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  if (!std::filesystem::is_directory(folder)) return files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

int replay(int argc, char** argv) {
  std::size_t count = 0;
  for (int i = 2; i < argc; ++i) {
    for (const auto& path : files_of(argv[i])) {
      const auto input = read_file(path);
      run_one(input);
      ++count;
    }
  }
  std::fprintf(stderr, "fuzz: replayed %zu inputs\n", count);
  return count == 0 ? 1 : 0;
}

class Mutator {
 public:
  Mutator(std::uint64_t seed, std::size_t max_length) : random_(seed), max_length_(max_length) {}

  std::string mutate(const std::string& base, const std::vector<std::string>& pool) {
    std::string out = base;
    const int rounds = 1 + static_cast<int>(below(4));
    for (int r = 0; r < rounds; ++r) step(out, pool);
    if (out.size() > max_length_) out.resize(max_length_);
    return out;
  }

  std::size_t below(std::size_t bound) { return bound == 0 ? 0 : random_() % bound; }

 private:
  void step(std::string& out, const std::vector<std::string>& pool) {
    static constexpr std::array<std::uint8_t, 9> kInteresting{0, 1, 2, 3, 0x7f, 0x80, 0xff, 100, 101};
    switch (below(out.empty() ? 1 : 9)) {
      case 0: {  // insert a few random bytes
        const auto at = below(out.size() + 1);
        const auto count = 1 + below(8);
        std::string bytes;
        for (std::size_t i = 0; i < count; ++i) bytes.push_back(static_cast<char>(below(256)));
        out.insert(at, bytes);
        break;
      }
      case 1:  // flip one bit
        out[below(out.size())] ^= static_cast<char>(1u << below(8));
        break;
      case 2:  // set one byte at random
        out[below(out.size())] = static_cast<char>(below(256));
        break;
      case 3:  // an interesting byte
        out[below(out.size())] = static_cast<char>(kInteresting[below(kInteresting.size())]);
        break;
      case 4: {  // erase a run
        const auto at = below(out.size());
        out.erase(at, 1 + below(std::min<std::size_t>(16, out.size() - at)));
        break;
      }
      case 5: {  // zero or fill a run of up to 16 bytes (ids, counters, floats)
        const auto at = below(out.size());
        const auto count = std::min<std::size_t>(1 + below(16), out.size() - at);
        const char fill = below(2) ? '\0' : static_cast<char>(0xff);
        std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(at), count, fill);
        break;
      }
      case 6: {  // cut or grow by a multiple of 8 (a point's size)
        const auto count = 8 * (1 + below(4));
        if (below(2) && out.size() > count) {
          out.erase(out.size() - count);
        } else {
          out.append(count, static_cast<char>(below(256)));
        }
        break;
      }
      case 7: {  // splice in a piece of another kept input
        const auto& other = pool[below(pool.size())];
        if (other.empty()) break;
        const auto from = below(other.size());
        const auto count = 1 + below(other.size() - from);
        out.replace(below(out.size()), count, other.substr(from, count));
        break;
      }
      default: {  // a float in a 4-byte slot: specials that records refuse or take
        static constexpr std::array<std::uint32_t, 8> kFloats{0x7fc00000, 0x7f800000, 0xff800000, 0x00000001,
                                                              0x49742400, 0x49742410, 0x447a0000, 0x3f000000};
        if (out.size() < 4) break;
        const auto at = below(out.size() - 3);
        const auto value = kFloats[below(kFloats.size())];
        for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xff);
        break;
      }
    }
  }

  std::mt19937_64 random_;
  std::size_t max_length_;
};

int fuzz(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::filesystem::path folder = argv[2];
  double seconds = 60;
  std::uint64_t seed = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  std::size_t max_length = 4096;
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (flag == "--seconds") seconds = std::atof(argv[i + 1]);
    if (flag == "--seed") seed = std::strtoull(argv[i + 1], nullptr, 10);
    if (flag == "--max-len") max_length = std::strtoull(argv[i + 1], nullptr, 10);
  }
  std::filesystem::create_directories(folder);
  crash_folder = folder.parent_path().empty() ? std::filesystem::path(".") : folder.parent_path();

  std::vector<std::string> pool;
  for (const auto& path : files_of(folder)) {
    pool.push_back(read_file(path));
    run_one(pool.back());
  }
  if (pool.empty()) {
    pool.emplace_back();
    run_one(pool.back());
  }
  Mutator mutator(seed, max_length);
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::size_t runs = 0;
  std::size_t kept = 0;
  while (std::chrono::steady_clock::now() < end) {
    for (int batch = 0; batch < 256; ++batch) {
      const auto input = mutator.mutate(pool[mutator.below(pool.size())], pool);
      ++runs;
      if (run_one(input)) {
        pool.push_back(input);
        ++kept;
        std::ofstream(folder / hex_name(fnv1a(input)), std::ios::binary) << input;
      }
    }
  }
  std::size_t edges = 0;
  for (const auto bit : seen_map) edges += bit;
  std::fprintf(stderr, "fuzz: %zu runs in %.0f s, %zu edges, %zu new inputs kept (seed %llu)\n", runs, seconds,
               edges, kept, static_cast<unsigned long long>(seed));
  return 0;
}

}  // namespace

// Called by GCC's instrumentation at the start of every basic block of the
// code under test.
extern "C" void __sanitizer_cov_trace_pc() {
  const auto block = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  const auto edge = (block ^ (previous_block >> 1)) & (kMapSize - 1);
  run_map[edge] = 1;
  previous_block = block;
}

// Sanitizers call this before they end the process.
extern "C" void __sanitizer_set_death_callback(void (*callback)());

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "--replay") return replay(argc, argv);
  if (argc >= 2 && std::string_view(argv[1]) == "--fuzz") {
    std::signal(SIGABRT, fuzz_on_signal);
    std::signal(SIGSEGV, fuzz_on_signal);
    std::signal(SIGILL, fuzz_on_signal);
    std::signal(SIGFPE, fuzz_on_signal);
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_set_death_callback(save_crash);
#endif
    return fuzz(argc, argv);
  }
  std::fprintf(stderr, "usage: %s --replay DIR... | --fuzz DIR [--seconds N] [--seed S] [--max-len L]\n", argv[0]);
  return 2;
}
