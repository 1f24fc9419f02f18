#pragma once
// A list of children from views given by value.
#include <utility>
#include <vector>

#include "quandor_compositor/view.hpp"

template <class... V>
std::vector<quandor_compositor::View> kids(V&&... v) {
  std::vector<quandor_compositor::View> out;
  (out.push_back(std::move(v)), ...);
  return out;
}
