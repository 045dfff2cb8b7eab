// The program's start to its first drawn window, beside the plainest GTK 3
// window (start_window_gtk) started the same way, in interleaved rounds on a
// private Xvfb: from the spawn to the first picture of a newly mapped
// top-level window that is not one colour, read from the X server whenever
// it reports drawing. Each program has a home of its own, kept from its
// first start (not measured) on, so later starts are ordinary ones. The
// counters are medians of the rounds; "ratio" is the median of each round's
// product time over its GTK time; "libraries" counts the shared objects each
// had mapped when its window was first drawn.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// A child in a process group of its own, so that whatever it starts goes
// with it.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], nullptr, &attributes, args.data(), envp.data()) != 0) pid = -1;
  posix_spawnattr_destroy(&attributes);
  return pid;
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(-pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

// The environment with these entries replaced.
std::vector<std::string> environment(const std::vector<std::pair<std::string, std::string>>& replaced) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const bool replace = std::ranges::any_of(replaced, [&](const auto& pair) { return text.starts_with(pair.first + "="); });
    if (!replace) env.push_back(text);
  }
  for (const auto& [name, value] : replaced) env.push_back(name + "=" + value);
  return env;
}

std::size_t mapped_libraries(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::set<std::string> paths;
  std::string line;
  while (std::getline(maps, line)) {
    const auto slash = line.find('/');
    if (slash == std::string::npos) continue;
    const std::string path = line.substr(slash);
    if (path.find(".so") != std::string::npos) paths.insert(path);
  }
  return paths.size();
}

struct Xserver {
  Xserver() {
    // A window may go between an event and the request that reads it; such
    // an error must not end the benchmark.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return;
    // Only the write end reaches Xvfb, which writes its display number there.
    ::fcntl(pipe_fds[0], F_SETFD, FD_CLOEXEC);
    pid = spawn({"Xvfb", "-displayfd", std::to_string(pipe_fds[1]), "-screen", "0", "1920x1200x24", "-nolisten", "tcp"},
                environment({}));
    ::close(pipe_fds[1]);
    std::string number;
    char c = 0;
    while (::read(pipe_fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    ::close(pipe_fds[0]);
    if (number.empty()) return;
    name = ":" + number;
    display = XOpenDisplay(name.c_str());
    if (display == nullptr) return;
    int error_base = 0;
    if (!XDamageQueryExtension(display, &damage_event, &error_base)) return;
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    has_damage = true;
  }
  ~Xserver() {
    if (display != nullptr) XCloseDisplay(display);
    stop(pid);
  }
  Xserver(const Xserver&) = delete;
  Xserver& operator=(const Xserver&) = delete;

  bool ready() const { return display != nullptr && has_damage; }

  // Whether the window shows more than one colour.
  bool drawn(Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return false;
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width), static_cast<unsigned>(attributes.height),
                              AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    const unsigned long first = XGetPixel(image, 0, 0);
    bool varied = false;
    for (int y = 0; y < attributes.height && !varied; y += 2) {
      for (int x = 0; x < attributes.width && !varied; x += 2) varied = XGetPixel(image, x, y) != first;
    }
    XDestroyImage(image);
    return varied;
  }

  struct Start {
    double seconds = 0;
    std::size_t libraries = 0;
  };

  // Spawns `program` and waits until a window it mapped is drawn.
  std::optional<Start> start(const std::string& program, const std::filesystem::path& home) {
    std::filesystem::create_directories(home / "runtime");
    std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
    // Nothing of an earlier start may count.
    XSync(display, False);
    while (XPending(display) > 0) {
      XEvent dropped;
      XNextEvent(display, &dropped);
    }
    const auto env = environment({{"DISPLAY", name},
                                  {"HOME", home.string()},
                                  {"XDG_RUNTIME_DIR", (home / "runtime").string()},
                                  {"XDG_CONFIG_HOME", (home / "config").string()},
                                  {"XDG_DATA_HOME", (home / "data").string()},
                                  {"XDG_STATE_HOME", (home / "state").string()},
                                  {"XDG_CACHE_HOME", (home / "cache").string()}});
    const auto began = Clock::now();
    const pid_t pid = spawn({program}, env);
    if (pid <= 0) return std::nullopt;
    std::vector<Window> mapped;
    std::vector<Damage> watched;
    std::optional<Start> result;
    const auto limit = began + std::chrono::seconds(60);
    bool look = false;
    while (!result && Clock::now() < limit) {
      while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify && !event.xmap.override_redirect && event.xmap.event == DefaultRootWindow(display)) {
          // Drawing into a window is told to a damage object of its own.
          mapped.push_back(event.xmap.window);
          watched.push_back(XDamageCreate(display, event.xmap.window, XDamageReportNonEmpty));
          look = true;
        } else if (event.type == damage_event + XDamageNotify) {
          XDamageSubtract(display, reinterpret_cast<XDamageNotifyEvent*>(&event)->damage, None, None);
          look = true;
        }
      }
      if (look) {
        for (Window window : mapped) {
          if (!drawn(window)) continue;
          result = Start{std::chrono::duration<double>(Clock::now() - began).count(), mapped_libraries(pid)};
          break;
        }
        look = false;
        continue;
      }
      // The X server tells of every map and every drawing; the wait only
      // bounds a start that never draws, and a quiet second looks again.
      pollfd connection{ConnectionNumber(display), POLLIN, 0};
      look = ::poll(&connection, 1, 1000) == 0;
    }
    for (Damage gone : watched) XDamageDestroy(display, gone);
    stop(pid);
    return result;
  }

  pid_t pid = -1;
  std::string name;
  Display* display = nullptr;
  int damage_event = 0;
  bool has_damage = false;
};

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::ranges::sort(values);
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

void BM_StartToFirstDrawnWindow(benchmark::State& state) {
  Xserver server;
  if (!server.ready()) {
    state.SkipWithError("no Xvfb with the damage extension");
    return;
  }
  const std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("quro-start-bench-" + std::to_string(::getpid()));
  // One start of each first, so both find their files in the page cache.
  const std::filesystem::path gtk_home = home / "gtk";
  const std::filesystem::path product_home = home / "product";
  if (!server.start(QURO_BENCH_GTK_WINDOW, gtk_home) || !server.start(QURO_BENCH_PRODUCT, product_home)) {
    std::filesystem::remove_all(home);
    state.SkipWithError("a window was not drawn");
    return;
  }
  std::vector<double> gtk;
  std::vector<double> product;
  std::vector<double> ratios;
  std::size_t gtk_libraries = 0;
  std::size_t product_libraries = 0;
  int round = 0;
  for (auto _ : state) {
    // Each goes first in every other round.
    const bool product_first = round++ % 2 == 1;
    std::optional<Xserver::Start> plain;
    std::optional<Xserver::Start> own;
    if (product_first) own = server.start(QURO_BENCH_PRODUCT, product_home);
    plain = server.start(QURO_BENCH_GTK_WINDOW, gtk_home);
    if (!product_first) own = server.start(QURO_BENCH_PRODUCT, product_home);
    if (!plain || !own) {
      state.SkipWithError("a window was not drawn");
      break;
    }
    state.SetIterationTime(own->seconds);
    gtk.push_back(plain->seconds * 1000);
    product.push_back(own->seconds * 1000);
    ratios.push_back(own->seconds / plain->seconds);
    gtk_libraries = plain->libraries;
    product_libraries = own->libraries;
  }
  std::filesystem::remove_all(home);
  state.counters["gtk_ms"] = median(gtk);
  state.counters["product_ms"] = median(product);
  state.counters["ratio"] = median(ratios);
  state.counters["gtk_libraries"] = static_cast<double>(gtk_libraries);
  state.counters["product_libraries"] = static_cast<double>(product_libraries);
}
BENCHMARK(BM_StartToFirstDrawnWindow)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);

}  // namespace
