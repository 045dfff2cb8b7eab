// One visitor made of several lambdas, for `std::visit` over a variant:
//   std::visit(Overloaded{[](const A&) {...}, [](const B&) {...}}, value);
#pragma once

namespace quro_core::kit {

template <class... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};

}  // namespace quro_core::kit
