#pragma once
// The runtime's side of the accessibility bridge: pushing the tree of the last hit cache and
// executing what assistive technology asks for.
#include "runtime.hpp"

namespace quandor_ui::eventloop {
// The adapter of a new primary window; its requests come back as Accessibility user events.
std::unique_ptr<platform::a11y::Adaptador> adapter_for(const RuntimeOptions& options, const Handle& handle,
                                                          std::uint64_t window_id);
void push_a11y_tree(App& app, RuntimeState& st);
void serve_accessibility(Runtime& rt, App& app, const AccessEvent& e);
}  // namespace quandor_ui::eventloop
