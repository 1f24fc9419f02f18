#pragma once
// The runtime's side of the accessibility bridge: pushing the tree of the last hit cache and
// executing what assistive technology asks for.
#include "runtime.hpp"

namespace quandor_ui::eventloop {
// The adapter of a new primary window; its requests come back as Accessibility user events.
std::unique_ptr<platform::a11y::Adaptador> adaptador_para(const RuntimeOptions& options, const Handle& handle,
                                                          std::uint64_t window_id);
void push_a11y_tree(App& app, RuntimeState& st);
void atender_accesibilidad(Runtime& rt, App& app, const AccesEvento& e);
}  // namespace quandor_ui::eventloop
