// Writes seeds that only our own encoders can make: canvases of every layer kind and origin in
// the compact encoding, and their storage objects (fuzz_lienzo); the app files the editor seeds
// into an empty apps folder (fuzz_app_entry). Usage: semillas_modelo LIENZO_DIR APP_DIR.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "app_bus/app_files.hpp"
#include "morvex_core/lienzo.hpp"

namespace {

using namespace morvex_core;
namespace fm = morvex_core::filtro;

bool escribir(const std::filesystem::path& p, std::span<const std::uint8_t> bytes) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

Digest digest(std::uint8_t k) {
  Digest d{};
  d[0] = k;
  d[31] = 0x5a;
  return d;
}

Id id(std::uint8_t k) {
  Id i{};
  i[0] = k;
  i[15] = 0xa5;
  return i;
}

Capa con_id(Capa c, std::uint8_t k) {
  c.id = id(k);
  return c;
}

std::vector<std::pair<std::string, Lienzo>> lienzos() {
  std::vector<std::pair<std::string, Lienzo>> v;

  Lienzo vacio{64, 48, {}};
  v.emplace_back("vacio", vacio);

  Lienzo capas{320, 240, {}};
  capas.apilar(con_id(Capa::raster("Fondo", digest(1)), 1));
  Capa r = con_id(Capa::raster("Pincel ñandú", digest(2)), 2);
  r.modo = ModoFusion::Multiplicar;
  r.opacidad = 0.5f;
  r.mascara = digest(3);
  capas.apilar(r);
  Capa clip = con_id(Capa::raster("Recortada", digest(4)), 3);
  clip.clipping = true;
  clip.visible = false;
  clip.modo = static_cast<ModoFusion>(kModosFusion - 1);
  capas.apilar(clip);
  v.emplace_back("raster_mascara_recorte", capas);

  Lienzo grupos{100, 100, {}};
  grupos.apilar(con_id(Capa::grupo("Grupo"), 1));
  Capa hijo = con_id(Capa::raster("Hijo", digest(5)), 2);
  hijo.padre = id(1);
  grupos.apilar(hijo);
  Capa sub = con_id(Capa::grupo("Subgrupo"), 3);
  sub.padre = id(1);
  grupos.apilar(sub);
  Capa nieto = con_id(Capa::raster("Nieto", digest(6)), 4);
  nieto.padre = id(3);
  grupos.apilar(nieto);
  v.emplace_back("grupos_anidados", grupos);

  Lienzo ajustes{16, 16, {}};
  ajustes.apilar(con_id(Capa::raster("Base", digest(1)), 1));
  const OpLocal ops[] = {OpLocal::Invertir{}, OpLocal::Brillo{0.25f}, OpLocal::Contraste{-0.5f},
                         OpLocal::Niveles{0.1f, 0.9f, 1.2f}, OpLocal::Blur{2.5f},
                         OpLocal::Opacidad{0.75f}, OpLocal::Saturacion{1.5f},
                         OpLocal::Tonalidad{120.0f}, OpLocal::EspejarH{}, OpLocal::EspejarV{},
                         OpLocal::Curvas{{{0, 0}, {0.3f, 0.6f}, {1, 1}}}};
  std::uint8_t k = 2;
  for (const OpLocal& op : ops) ajustes.apilar(con_id(Capa::ajuste("Ajuste", op), k++));
  v.emplace_back("cada_ajuste", ajustes);

  Lienzo derivadas{32, 24, {}};
  derivadas.apilar(con_id(Capa::raster("Madre", digest(1)), 1));
  derivadas.apilar(con_id(Capa::derivada("Brillo", id(1), TransformacionPixel::Local{OpLocal::Brillo{0.2f}}, digest(2)), 2));
  derivadas.apilar(con_id(Capa::derivada("IA", id(1), TransformacionPixel::Ia{"mock", "un gato", {1, 2}}, digest(3)), 3));
  derivadas.apilar(con_id(Capa::derivada("IA atestada", id(2), TransformacionPixel::IaAtestada{"mock", std::nullopt, {4}, digest(9)}, digest(4)), 4));
  fm::Filtro f{{0, 0, 32, 24}, {}};
  f.primitivas.push_back(fm::Primitiva{std::nullopt, "a", false, fm::Clase::Desenfoque{fm::Entrada::FuenteGrafica{}, 2, 2}});
  f.primitivas.push_back(fm::Primitiva{std::nullopt, "", true, fm::Clase::Correr{fm::Entrada::FuenteGrafica{}, 3, -1}});
  derivadas.apilar(con_id(Capa::derivada("Filtro", id(1), TransformacionPixel::Filtro{f}, digest(5)), 5));
  derivadas.apilar(con_id(Capa::compuesta("Unión", {id(1), id(2), id(3)}, OpCompuesta::Booleano{OpBooleano::Union}, digest(6)), 6));
  derivadas.apilar(con_id(Capa::compuesta("Diferencia", {id(6), id(6)}, OpCompuesta::Booleano{OpBooleano::Diferencia}, digest(7)), 7));
  derivadas.apilar(con_id(Capa::derivada("Madre ausente", id(99), TransformacionPixel::Local{OpLocal::Invertir{}}, digest(8)), 8));
  v.emplace_back("derivadas_y_compuestas", derivadas);

  Lienzo vectores{200, 120, {}};
  ParamsVector pv;
  pv.comandos = {ComandoPath::MoverA{10, 10}, ComandoPath::LineaA{100, 10},
                 ComandoPath::CurvaA{120, 20, 120, 80, 100, 100}, ComandoPath::Cerrar{}};
  pv.relleno = Color{200, 30, 30, 255};
  pv.trazo = Color{0, 0, 0, 128};
  pv.ancho_trazo = 3;
  vectores.apilar(con_id(Capa::vector("Forma", digest(1), pv), 1));
  pv.gradiente = Gradiente::lineal(0, 0, 200, 0, Color{255, 0, 0, 255}, Color{0, 0, 255, 0});
  pv.regla = ReglaRelleno::ParImpar;
  pv.estilo = EstiloTrazo{};
  pv.estilo->guiones = {4, 2};
  vectores.apilar(con_id(Capa::vector("Degradado", digest(2), pv), 2));
  vectores.apilar(con_id(Capa::texto("Texto", digest(3), ParamsTexto{"Hola\nmundo €", 24, {10, 20, 30, 255}, 5, 40}), 3));
  v.emplace_back("vector_y_texto", vectores);

  Lienzo raros{1, 0xffffffffu, {}};
  Capa nan = con_id(Capa::raster("", digest(1)), 1);
  nan.opacidad = std::numeric_limits<float>::quiet_NaN();
  nan.padre = id(1);  // its own parent
  raros.apilar(nan);
  raros.apilar(con_id(Capa::raster("Mismo id", digest(1)), 1));
  v.emplace_back("bordes", raros);
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "uso: semillas_modelo LIENZO_DIR APP_DIR\n");
    return 2;
  }
  const std::filesystem::path dir_lienzo = argv[1], dir_app = argv[2];
  for (const auto& [nombre, l] : lienzos()) {
    if (!escribir(dir_lienzo / nombre, lienzo::codificar(l))) return 1;
    const auto o = lienzo::lienzo_a_objeto(l);
    if (!o) return 1;
    const auto bytes = o->serializar();
    if (!bytes || !escribir(dir_lienzo / (nombre + ".objeto"), *bytes)) return 1;
  }
  const auto escritos = app_bus::seed_default_apps_en(
      dir_app, [](const std::filesystem::path& target, std::string_view text) -> std::expected<void, platform::sys::Error> {
        std::ofstream f(target, std::ios::binary);
        f << text;
        return {};
      });
  return escritos && *escritos > 0 ? 0 : 1;
}
