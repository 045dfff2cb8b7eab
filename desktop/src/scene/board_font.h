// The font of each kind of board text. Three of them ship inside the
// program (registered at launch); sans is the system's.
#pragma once

#include "scene/model/board_object.h"
#include "toolkit/font.h"

namespace scene::text {

inline constexpr char kSansFamily[] = "PingFang SC";
inline constexpr char kKaiFamily[] = "LXGW WenKai GB Lite";
inline constexpr char kSongFamily[] = "Noto Serif SC";
inline constexpr char kRoundFamily[] = "ZCOOL KuaiLe";

// Sans at weight 700 when bold, else 400; the other three always 400
// (bold has no effect on them); normal style.
toolkit::Font board_font(quro_core::scene::model::TextFont kind, bool bold);

}  // namespace scene::text
