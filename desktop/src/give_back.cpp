/*
 * Runs a pass once per period on its own thread and hands the figures to the sink, until the
 * destructor stops and joins it.
 */
#include "give_back.h"

#include <pthread.h>

#include <array>
#include <string>
#include <utility>

namespace {

std::string thread_name() {
  std::array<char, 16> name{};
  if (pthread_getname_np(pthread_self(), name.data(), name.size()) != 0) return "unknown";
  return name.data();
}

}  // namespace

GiveBackThread::GiveBackThread(std::chrono::milliseconds period, Pass pass, Sink sink)
    : period_(period), pass_(std::move(pass)), sink_(std::move(sink)), thread_([this](std::stop_token stop) { run(stop); }) {}

GiveBackThread::~GiveBackThread() {
  thread_.request_stop();
  thread_.join();
}

void GiveBackThread::run(std::stop_token stop) {
  pthread_setname_np(pthread_self(), std::string(kGiveBackThreadName).c_str());
  // Read back from the system, so the records show the name the thread really carries.
  const std::string name = thread_name();
  while (true) {
    {
      std::unique_lock lock(mutex_);
      // Woken early only by the stop.
      if (wake_.wait_for(lock, stop, period_, [] { return false; }) || stop.stop_requested()) return;
    }
    const auto began = std::chrono::steady_clock::now();
    const GiveBackPass done = pass_();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - began;
    nlohmann::ordered_json data;
    data["thread"] = name;
    data["ms"] = took.count();
    data["tried"] = done.tried;
    data["released"] = done.released;
    data["free_kib"] = done.free_bytes / 1024;
    sink_("memory-given-back", std::move(data));
  }
}
