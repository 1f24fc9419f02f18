// The export tooth as data: three full-width format buttons and what each exports, in both
// languages, and the literal shortcut note.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "banco.hpp"
#include "vandu_localize/vandu_localize.hpp"
#include "vista_datos.hpp"
#include "vistas/ops_panel.hpp"

namespace {

using namespace morvex;
using namespace vista_datos;
using model::Diente;
namespace ops = morvex::view::ops_panel;
namespace lay = platform::layout;

// Builds the export section's view from one fixed document in each language and reads labels,
// sizes and click messages off the tree, without a window. The locale set inside a test outlives
// it, so TearDown restores es-PE even when an ASSERT returns early.
class DientesSalida : public testing::Test {
 protected:
  void TearDown() override { (void)vandu_localize::set_locale("es-PE"); }
};

TEST_F(DientesSalida, TresFormatosYLaNota) {
  struct Idioma {
    std::string locale;
    std::vector<std::string> etiquetas;
  };
  banco::Lienzo l(8, 8);
  l.raster("r", model::Color{10, 20, 30, 255});
  const model::Model m = std::move(l).modelo();
  // Indexed like etiquetas, so entry i belongs to button i: {1, 90} goes with "JPEG q90", and the
  // two lossless formats carry 0.
  const std::vector<msg::ExportarImagen> mensajes = {{0, 0}, {1, 90}, {2, 0}};
  for (const Idioma& idioma : {
           Idioma{"es-PE", {"PNG · sin pérdida, con alfa", "JPEG q90 · sin alfa", "WebP · sin pérdida, con alfa"}},
           Idioma{"en-US", {"PNG · lossless, with alpha", "JPEG q90 · no alpha", "WebP · lossless, with alpha"}},
       }) {
    ASSERT_TRUE(vandu_localize::set_locale(idioma.locale));
    const View s = ops::seccion_view(tema(), m, Diente::Salida, 0);
    // Fatal on purpose: the lines below index kids[0] to kids[3].
    ASSERT_EQ(s.kids.size(), 4u);
    for (std::size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(idioma.etiquetas[i]);
      ASSERT_EQ(s.kids[i].kids.size(), 1u);
      const View& b = s.kids[i].kids[0];
      EXPECT_EQ(texto(b), idioma.etiquetas[i]);
      EXPECT_EQ(b.style.size.width, lay::Dimension::percent(100));
      // A height that isn't fixed in pixels becomes -1 and fails the comparison.
      EXPECT_EQ(b.style.size.height.fixed_px().value_or(-1), 30);
      EXPECT_TRUE(envia_a(b, envia(mensajes[i])));
    }
    EXPECT_EQ(texto(s.kids[3]), "Ctrl+S · Ctrl+Shift+S");
  }
  // Section 0 is the tooth's only one; the next index yields an empty view.
  EXPECT_TRUE(ops::seccion_view(tema(), m, Diente::Salida, 1).kids.empty());
}

}  // namespace
