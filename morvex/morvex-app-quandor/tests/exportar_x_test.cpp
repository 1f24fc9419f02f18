// A PSD export picked from the Archivo menu, and the window closed at once while its worker is
// still writing: the process ends only after the file is whole, and nothing else is left.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "banco.hpp"
#include "foreign_psd/importar.hpp"
#include "platform/codecs.hpp"
#include "platform/sys.hpp"
#include "ventana_x_base.hpp"

namespace {

using namespace morvex::prueba_x;
namespace fs = std::filesystem;

class ExportarVentana : public VentanaX {};

TEST_F(ExportarVentana, CerrarDuranteUnaExportacionPsdDejaElArchivoEntero) {
#ifdef X_HELPER
  morvex::banco::DirTemporal trabajo;
  // Big enough that composing and writing the PSD takes longer than the close request.
  constexpr std::uint32_t kLado = 4096;
  std::vector<std::uint8_t> rgba(std::size_t(kLado) * kLado * 4);
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 7 + i / 4093);
  auto png = platform::codecs::encode_png(rgba, kLado, kLado);
  ASSERT_TRUE(png);
  ASSERT_TRUE(platform::sys::write_atomic(trabajo.ruta() / "grande.png", *png));
  rgba = {};

  const auto antes_dir = fs::current_path();
  fs::current_path(trabajo.ruta());
  tk::Child app({MORVEX_EXE, "grande.png"}, env());
  fs::current_path(antes_dir);

  const Ventana w = buscar();
  ASSERT_NE(w.id, 0u);
  esperar([&](const auto& s) { return !(pixel(s, w.x + 590, w.y + 380) == Rgb{0, 0, 0}); });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_EQ(xdotool({"mousemove", "--sync", std::to_string(w.x + 30), std::to_string(w.y + 15), "click", "1"}), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  // Down to "Exportar PSD (capas)" (past "Abrir", the separator, PNG, JPEG and WebP), Enter.
  for (const char* k : {"Down", "Down", "Down", "Down", "Down"}) {
    ASSERT_EQ(xdotool({"key", k}), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
  }
  ASSERT_EQ(xdotool({"key", "Return"}), 0);
  EXPECT_EQ(cerrar(w, app), 0);

  std::vector<fs::path> exportados, otros;
  for (const auto& e : fs::directory_iterator(trabajo.ruta())) {
    const std::string n = e.path().filename().string();
    if (n == "grande.png") continue;
    (n.starts_with("morvex-export-") && n.ends_with(".psd") ? exportados : otros).push_back(e.path());
  }
  EXPECT_TRUE(otros.empty()) << otros.front();
  ASSERT_EQ(exportados.size(), 1u) << "the export wrote no file";
  auto bytes = platform::sys::read_file(exportados[0]);
  ASSERT_TRUE(bytes);
  auto doc = foreign_psd::importar_psd(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
  ASSERT_TRUE(doc) << doc.error().mensaje() << " (" << bytes->size() << " bytes)";
  EXPECT_EQ(doc->lienzo.ancho, kLado);
  EXPECT_EQ(doc->lienzo.capas.size(), 1u);
#endif
}

}  // namespace
