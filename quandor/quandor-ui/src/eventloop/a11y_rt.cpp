#include "a11y_rt.hpp"

#include <atomic>

#include "a11y.hpp"

namespace quandor_ui::eventloop {

namespace pa = platform::a11y;

std::unique_ptr<pa::Adaptador> adapter_for(const RuntimeOptions& options, const Handle& handle,
                                              std::uint64_t window_id) {
  pa::Sender sender = [h = handle.clone()](pa::Evento e) {
    AccessEvent ev;
    ev.kind = AccessEvent::Kind(std::uint8_t(e.kind));
    ev.action = e.action;
    ev.target = e.target;
    ev.data = std::move(e.data);
    (void)h.enviar(ue::Accessibility{std::move(ev)});
  };
  if (options.a11y) return options.a11y(std::move(sender), window_id);
  return pa::para_ventana(std::move(sender), window_id);
}

void push_a11y_tree(App& app, RuntimeState& st) {
  if (!st.render_cache || !st.a11y) return;
  const auto& main = st.render_cache->main;
  std::optional<std::size_t> focus;
  if (st.focus)
    for (std::size_t i = 0; i < main.mounted.nodes.size(); ++i)
      if (main.mounted.nodes[i].raro().focus_key == st.focus) {
        focus = i;
        break;
      }
  (void)st.modelo();  // the title is the application's, asked with a model in place
  auto pending = st.a11y->update_if_active([&] {
    return a11y::build_tree(main.mounted.nodes, main.layout, focus, app.title(), st.a11y_tree_id);
  });
  if (pending && pending->raise) pending->raise();
}

void serve_accessibility(Runtime& rt, App& app, const AccessEvent& e) {
  if (!rt.state) return;
  RuntimeState& st = *rt.state;
  switch (e.kind) {
    case AccessEvent::Kind::Deactivated: return;
    case AccessEvent::Kind::InitialTreeRequested:
      if (st.render_cache) push_a11y_tree(app, st);
      else st.window->request_redraw();
      return;
    case AccessEvent::Kind::ActionRequested: break;
  }
  if (!st.render_cache) return;
  // Ids come from another process: every index is checked against this frame's lists.
  Msg m;
  {
    const auto& main = st.render_cache->main;
    const auto& nodes = main.mounted.nodes;
    if (e.target >= a11y::kBaseItems) {
      m = a11y::action_item(nodes, main.layout, e.target, e.action);
    } else if (auto [ok, i] = a11y::mounted_idx_for(e.target); ok && i < nodes.size()) {
      if (e.action == std::uint32_t(pa::Accion::Focus)) {
        if (!nodes[i].raro().focus_key) return;
        st.focus = nodes[i].raro().focus_key;
        st.invalidar_render();
        st.window->request_redraw();
        return;
      }
      m = a11y::accion_propia(nodes, main.layout, i, e.action);
    }
  }
  if (m) rt.dispatch_model(std::move(m));
}

}  // namespace quandor_ui::eventloop
