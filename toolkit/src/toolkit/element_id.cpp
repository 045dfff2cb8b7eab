#include "toolkit/element_id.h"

namespace toolkit {

std::string ElementId::to_string() const {
  std::string text = name.str();
  if (index) {
    // Appended in place: `"[" + number` would insert the bracket in front of
    // the number's own buffer, a shift GCC 12 takes for an overlapping copy
    // (-Wrestrict) once optimised.
    text += '[';
    text += std::to_string(*index);
    text += ']';
  }
  return text;
}

std::uint64_t ElementId::hash() const {
  // FNV-1a over the name, then the index.
  std::uint64_t h = 1469598103934665603ull;
  for (const char c : name.view()) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  h ^= index ? *index + 0x9E3779B97F4A7C15ull : 0x51ED270B27ull;
  h *= 1099511628211ull;
  return h;
}

}  // namespace toolkit
