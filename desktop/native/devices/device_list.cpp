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

}  // namespace

std::vector<Device> list_devices(DeviceKind kind) {
  std::vector<Device> found;
  if (!native::gst::start()) return found;
  // Without a sound server the sound client would try to start one.
  if (kind != DeviceKind::Camera && !native::gst::sound_server_present()) return found;
  native::gst::ObjectPtr<GstDeviceMonitor> monitor(gst_device_monitor_new());
  gst_device_monitor_add_filter(monitor.get(), monitor_class(kind), nullptr);
  if (!gst_device_monitor_start(monitor.get())) return found;
  DeviceListPtr devices(gst_device_monitor_get_devices(monitor.get()));
  gst_device_monitor_stop(monitor.get());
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
