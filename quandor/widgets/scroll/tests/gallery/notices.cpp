// Toast cards with and without actions, and the stack in the corner of its own area.
#include "quandor_widget_toast/view.hpp"
#include "sections.hpp"

namespace gallery {

namespace lay = platform::layout;
using quandor_compositor::Message;
using quandor_widget_toast::Toast;
using quandor_widget_toast::ToastKind;

namespace {

Toast aviso(std::uint64_t id, ToastKind kind, std::string title, std::string body) {
  Toast t;
  t.id = id;
  t.kind = kind;
  t.title = std::move(title);
  t.body = std::move(body);
  return t;
}

}  // namespace

View notices_section(const Theme&) {
  std::vector<View> kids;
  std::vector<std::pair<std::string, Message>> one;
  one.emplace_back("Deshacer", Message(Pressed{1}));
  kids.push_back(quandor_widget_toast::single_toast_view(aviso(1, ToastKind::Info, "", "Capa eliminada"),
                                                         Message(Pressed{0}), std::move(one)));
  const std::vector<Toast> stack{aviso(2, ToastKind::Success, "", "Exportado a foto.png"),
                                aviso(3, ToastKind::Warning, "Memoria", "El lienzo supera 4 GB"),
                                aviso(4, ToastKind::Error, "", "No se pudo abrir el archivo")};
  std::vector<View> area;
  area.push_back(quandor_widget_toast::toast_stack_view(stack, 372, 204, [](std::uint64_t id) {
    return Message(Pressed{int(id)});
  }));
  // The stack places itself 16 from the right and bottom edges of this area.
  kids.push_back(View::new_().width_px(372).height_px(204).flex_shrink(0).children(std::move(area)));
  return View::new_()
      .flex_direction(lay::FlexDirection::column)
      .width(lay::Dimension::percent(100))
      .gap_px(4)
      .children(std::move(kids));
}

}  // namespace gallery
