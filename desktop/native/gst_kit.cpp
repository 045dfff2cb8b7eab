#include "native/gst_kit.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace native::gst {

bool start() {
  static std::once_flag once;
  static bool started = false;
  std::call_once(once, [] { started = gst_init_check(nullptr, nullptr, nullptr) != FALSE; });
  return started;
}

MessagePtr Pipeline::pop(GstMessageType types, std::chrono::milliseconds wait) const {
  if (!pipeline_) return nullptr;
  ObjectPtr<GstBus> bus(gst_element_get_bus(pipeline_.get()));
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
  return MessagePtr(gst_bus_timed_pop_filtered(bus.get(), static_cast<GstClockTime>(nanoseconds), types));
}

GstElement* make(const char* factory, const char* name) { return gst_element_factory_make(factory, name); }

CapsPtr pad_caps(GstPad* pad) {
  GstCaps* caps = gst_pad_get_current_caps(pad);
  if (caps == nullptr) caps = gst_pad_query_caps(pad, nullptr);
  return CapsPtr(caps);
}

std::string media_type(const GstCaps* caps) {
  if (caps == nullptr || gst_caps_get_size(caps) == 0) return {};
  return gst_structure_get_name(gst_caps_get_structure(caps, 0));
}

void drop_messages(GstBus* bus) {
  if (bus == nullptr) return;
  // A sync handler that drops a message owns it: the bus does not unref it.
  gst_bus_set_sync_handler(
      bus,
      [](GstBus*, GstMessage* message, gpointer) {
        gst_message_unref(message);
        return GST_BUS_DROP;
      },
      nullptr, nullptr);
}

bool sound_server_present() {
  if (const char* server = std::getenv("PULSE_SERVER"); server != nullptr && *server != '\0') return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return false;
  std::error_code error;
  return std::filesystem::exists(std::filesystem::path(runtime) / "pulse" / "native", error);
}

}  // namespace native::gst
