// How a picture fills an element's box: stretched to it (Fill), whole inside
// it with its proportions kept (Contain), or covering it with its proportions
// kept and its centre shown (Cover).
#pragma once

namespace toolkit {

enum class ObjectFit { Fill, Contain, Cover };

}  // namespace toolkit
