// The media lab's web page, the web engine's half of LabWeb (see
// native/media/lab.h): a WebKit view on the lab window's stage whose
// results land in the lab's state record. Reached through the engine table.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>

namespace toolkit {
class App;
}

namespace kelu_media {
struct Placement;
}

namespace kelu::web {

void* lab_page_create(toolkit::App* app, std::uint64_t window_id, nlohmann::json* state);
void lab_page_release(void* page);
void lab_page_load(void* page, const char* text, bool html);
void lab_page_browser_action(void* page, std::int32_t action);
void lab_page_evaluate(void* page, const char* script, const char* key);
void lab_page_place(void* page, const kelu_media::Placement* placement);

}  // namespace kelu::web
