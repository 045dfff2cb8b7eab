#include "native/devices/device_list.h"

#include <gst/gst.h>

#include <memory>

#include "native/gst_kit.h"

namespace native::devices {
namespace {

const char* monitor_class(DeviceKind kind) {
  switch (kind) {
    case DeviceKind::Microphone: return "Audio/Source";
    case DeviceKind::Speaker: return "Audio/Sink";
    case DeviceKind::Camera: return "Video/Source";
  }
  return "";
}

struct GstStringFree {
  void operator()(gchar* text) const { g_free(text); }
};
using GString = std::unique_ptr<gchar, GstStringFree>;

struct StructureFree {
  void operator()(GstStructure* structure) const {
    if (structure != nullptr) gst_structure_free(structure);
  }
};
using StructurePtr = std::unique_ptr<GstStructure, StructureFree>;

struct DeviceListFree {
  void operator()(GList* list) const { g_list_free_full(list, gst_object_unref); }
};
using DeviceListPtr = std::unique_ptr<GList, DeviceListFree>;

std::string string_property(const GstStructure* properties, const char* key) {
  if (properties == nullptr) return {};
  const gchar* value = gst_structure_get_string(properties, key);
  return value != nullptr ? value : "";
}

// PulseAudio's devices carry their server name as "internal-name"; cameras
// their node as "device.path" (or PipeWire's and V4L2's own keys).
std::string device_id(GstDevice* device, const GstStructure* properties) {
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(device), "internal-name") != nullptr) {
    gchar* name = nullptr;
    g_object_get(device, "internal-name", &name, nullptr);
    GString owned(name);
    if (owned && *owned != '\0') return owned.get();
  }
  for (const char* key : {"device.path", "api.v4l2.path", "object.path"}) {
    std::string value = string_property(properties, key);
    if (!value.empty()) return value;
  }
  return {};
}

bool is_default(const GstStructure* properties) {
  gboolean value = FALSE;
  return properties != nullptr && gst_structure_get_boolean(properties, "is-default", &value) && value;
}

// The monitor's devices of the kind as the host names them.
std::vector<Device> read_devices(GstDeviceMonitor* monitor, DeviceKind kind) {
  std::vector<Device> found;
  DeviceListPtr devices(gst_device_monitor_get_devices(monitor));
  for (GList* item = devices.get(); item != nullptr; item = item->next) {
    auto* device = GST_DEVICE(item->data);
    StructurePtr properties(gst_device_get_properties(device));
    // What a speaker plays is offered as a source too; it is no microphone.
    if (kind == DeviceKind::Microphone && string_property(properties.get(), "device.class") == "monitor") continue;
    GString name(gst_device_get_display_name(device));
    found.push_back(Device{.id = device_id(device, properties.get()),
                           .name = name ? name.get() : "",
                           .system_default = is_default(properties.get())});
  }
  return found;
}

// Whether the kind can be listed here at all.
bool listable(DeviceKind kind) {
  if (!native::gst::start()) return false;
  // Without a sound server the sound client would try to start one.
  return kind == DeviceKind::Camera || native::gst::sound_server_present();
}

// A monitor of the kind, started; null when it does not start. Nobody reads
// what it posts (a device added, removed or changed, from its start on):
// unread, every message would stay queued on its bus while it is kept.
GstDeviceMonitor* start_monitor(DeviceKind kind) {
  GstDeviceMonitor* monitor = gst_device_monitor_new();
  native::gst::ObjectPtr<GstBus> bus(gst_device_monitor_get_bus(monitor));
  native::gst::drop_messages(bus.get());
  gst_device_monitor_add_filter(monitor, monitor_class(kind), nullptr);
  if (!gst_device_monitor_start(monitor)) {
    gst_object_unref(monitor);
    return nullptr;
  }
  return monitor;
}

}  // namespace

std::vector<Device> list_devices(DeviceKind kind) {
  if (!listable(kind)) return {};
  native::gst::ObjectPtr<GstDeviceMonitor> monitor(start_monitor(kind));
  if (!monitor) return {};
  auto found = read_devices(monitor.get(), kind);
  gst_device_monitor_stop(monitor.get());
  return found;
}

DeviceMonitors::~DeviceMonitors() {
  for (GstDeviceMonitor* monitor : started_) {
    if (monitor == nullptr) continue;
    gst_device_monitor_stop(monitor);
    gst_object_unref(monitor);
  }
}

std::vector<Device> DeviceMonitors::list(DeviceKind kind) {
  if (!listable(kind)) return {};
  GstDeviceMonitor* monitor = nullptr;
  {
    const std::lock_guard guard(mutex_);
    auto& kept = started_[static_cast<std::size_t>(kind)];
    if (kept == nullptr) {
      kept = start_monitor(kind);
      if (kept == nullptr) return {};
    }
    monitor = kept;
  }
  // The monitor takes its own lock for the list; it lives as long as this.
  return read_devices(monitor, kind);
}

GstElement* make_device_element(DeviceKind kind, std::string_view id) {
  if (!native::gst::start()) return nullptr;
  const char* factory = kind == DeviceKind::Microphone ? "pulsesrc"
                        : kind == DeviceKind::Speaker  ? "pulsesink"
                                                       : "v4l2src";
  GstElement* element = gst_element_factory_make(factory, nullptr);
  if (element != nullptr && !id.empty()) g_object_set(element, "device", std::string(id).c_str(), nullptr);
  return element;
}

}  // namespace native::devices
