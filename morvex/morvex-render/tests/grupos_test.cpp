// The walk's steps over groups and layers that cannot touch the window it composes, against the
// walk that blends every visible layer and group over every window, byte for byte.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstring>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "doc.hpp"
#include "interno.hpp"
#include "paseo_completo.hpp"
#include "morvex_render/componer.hpp"
#include "morvex_render/recomponer.hpp"

using namespace morvex_render;
using namespace prueba;
using M = morvex_core::ModoFusion;
using morvex_core::CajaPx;
using morvex_core::OpLocal;

namespace {

// An opaque background of noise.
void fondo_opaco(Doc& doc, std::uint64_t semilla) {
  auto b = ruido(doc.pixeles() * 4, semilla);
  for (std::size_t i = 3; i < b.size(); i += 4) b[i] = 255;
  doc.raster(std::move(b));
}

// A patch of noise at a fraction of the canvas, so that it lands in the same place on every size.
std::vector<std::uint8_t> parche(const Doc& doc, float fx, float fy, float fw, float fh, std::uint64_t semilla) {
  const std::uint32_t w = doc.lienzo.ancho, h = doc.lienzo.alto;
  const auto x0 = static_cast<std::uint32_t>(fx * float(w)), y0 = static_cast<std::uint32_t>(fy * float(h));
  const auto x1 = std::max(x0 + 1, static_cast<std::uint32_t>((fx + fw) * float(w)));
  const auto y1 = std::max(y0 + 1, static_cast<std::uint32_t>((fy + fh) * float(h)));
  return mancha(w, h, x0, y0, x1, y1, semilla);
}

// A mask of `valor` inside the fraction of the canvas given, 0 elsewhere (255 − that when
// `invertida`).
std::vector<std::uint8_t> mascara_en(const Doc& doc, float fx, float fy, float fw, float fh, std::uint8_t valor,
                                     bool invertida = false) {
  const std::uint32_t w = doc.lienzo.ancho, h = doc.lienzo.alto;
  std::vector<std::uint8_t> m(doc.pixeles(), invertida ? 255 : 0);
  const auto x0 = static_cast<std::uint32_t>(fx * float(w)), y0 = static_cast<std::uint32_t>(fy * float(h));
  const auto x1 = static_cast<std::uint32_t>((fx + fw) * float(w)), y1 = static_cast<std::uint32_t>((fy + fh) * float(h));
  for (std::uint32_t y = y0; y < std::min(y1, h); ++y)
    for (std::uint32_t x = x0; x < std::min(x1, w); ++x)
      m[std::size_t{y} * w + x] = invertida ? static_cast<std::uint8_t>(255 - valor) : valor;
  return m;
}

Capa& en(Capa& c, const Id& padre) {
  c.padre = padre;
  return c;
}

// A fan-out of nested groups, each leaf a small patch, as an SVG's `use` tree imports: most
// groups paint far from most windows.
Doc abanico(std::uint32_t w, std::uint32_t h) {
  Doc doc(w, h);
  fondo_opaco(doc, 1);
  std::uint64_t semilla = 10;
  std::function<void(const std::optional<Id>&, int, float, float, float)> rama = [&](const std::optional<Id>& padre,
                                                                                     int nivel, float x, float y,
                                                                                     float lado) {
    Capa& g = doc.grupo(nivel % 2 ? 0.9f : 1.0f);
    g.padre = padre;
    const Id id = g.id;
    if (nivel == 0) {
      doc.raster(parche(doc, x, y, lado, lado, ++semilla)).padre = id;
      return;
    }
    const float mitad = lado / 2;
    rama(id, nivel - 1, x, y, mitad);
    rama(id, nivel - 1, x + mitad, y + mitad, mitad);
    if (nivel % 2) rama(id, nivel - 1, x + mitad, y, mitad);
  };
  rama(std::nullopt, 5, 0.02f, 0.02f, 0.9f);
  return doc;
}

// A group in every mode, each holding a patch of its own, over an opaque background; the
// second half over a backdrop a partly clear layer leaves unsteady.
Doc modos(std::uint32_t w, std::uint32_t h) {
  Doc doc(w, h);
  fondo_opaco(doc, 2);
  for (std::uint32_t m = 0; m < morvex_core::kModosFusion; ++m) {
    if (m == morvex_core::kModosFusion / 2) {
      auto velo = ruido(doc.pixeles() * 4, 3);
      for (std::size_t i = 3; i < velo.size(); i += 4) velo[i] = static_cast<std::uint8_t>(velo[i] / 2);
      doc.raster(std::move(velo), M::Normal, 0.6f);
    }
    Capa& g = doc.grupo(m % 3 ? 0.7f : 1.0f);
    g.modo = static_cast<M>(m);
    g.id = id_fijo(700 + m);
    const Id id = g.id;
    const float fx = float(m % 6) / 6.0f, fy = float(m / 6) / 5.0f;
    doc.raster(parche(doc, fx, fy, 0.12f, 0.1f, 40 + m), static_cast<M>((m * 7) % morvex_core::kModosFusion)).padre =
        id;
  }
  return doc;
}

// Groups in every mode over a backdrop neither opaque nor clear anywhere, where a clear source
// blended still changes the accumulator's last bits: nothing may be stepped over there.
Doc velado(std::uint32_t w, std::uint32_t h) {
  Doc doc(w, h);
    for (std::uint64_t semilla : {8, 9}) {
    auto velo = ruido(doc.pixeles() * 4, semilla);
    for (std::size_t i = 3; i < velo.size(); i += 4) velo[i] = static_cast<std::uint8_t>(1 + velo[i] % 200);
    doc.raster(std::move(velo), semilla == 8 ? M::Normal : M::Pantalla, 0.7f);
  }
  // An adjustment mixes colours without dividing by alpha: some a clear source moves.
  doc.ajuste(OpLocal::Brillo{20.0f}, 0.45f);
  for (std::uint32_t m = 0; m < morvex_core::kModosFusion; ++m) {
    Capa& g = doc.grupo(0.8f);
    g.modo = static_cast<M>(m);
    g.id = id_fijo(600 + m);
    const Id id = g.id;
    Capa& dentro = en(doc.grupo(), id);
    const Id did = dentro.id;
    doc.raster(parche(doc, float(m % 4) / 4.0f, float(m / 4) / 7.0f, 0.1f, 0.08f, 60 + m)).padre = did;
  }
  return doc;
}

// Every mode again, over a canvas with nothing under the groups (the walk's clear start), and
// layers in every mode outside groups, small and clear over most windows.
Doc modos_sin_fondo(std::uint32_t w, std::uint32_t h) {
  Doc doc(w, h);
  for (std::uint32_t m = 0; m < morvex_core::kModosFusion; ++m) {
    const float fx = float(m % 5) / 5.0f, fy = float(m / 5) / 6.0f;
    Capa& g = doc.grupo();
    g.modo = static_cast<M>((m * 11) % morvex_core::kModosFusion);
    g.id = id_fijo(800 + m);
    const Id id = g.id;
    doc.raster(parche(doc, fx, fy, 0.15f, 0.12f, 80 + m)).padre = id;
    Capa& c = doc.raster(parche(doc, 1.0f - fx - 0.1f, fy, 0.1f, 0.1f, 120 + m), static_cast<M>(m), 0.8f);
    c.id = id_fijo(900 + m);
  }
  return doc;
}

// Masks on groups and members: one that lets the group through only far from its members,
// one clear over the members (hiding the group), an inverted one (255 outside a hole) and a
// partly open one, a mask on a member that opens outside the member's box.
Doc mascaras(std::uint32_t w, std::uint32_t h) {
  Doc doc(w, h);
  fondo_opaco(doc, 4);
  struct Caso {
    float fx, fy;                // the members' patch
    float mx, my, mw, mh;        // where the group's mask opens
    std::uint8_t valor;
    bool invertida;
  };
  const Caso casos[] = {{0.1f, 0.1f, 0.6f, 0.6f, 0.3f, 0.3f, 255, false},
                        {0.5f, 0.1f, 0.5f, 0.1f, 0.2f, 0.2f, 0, false},
                        {0.1f, 0.6f, 0.12f, 0.62f, 0.05f, 0.05f, 200, true},
                        {0.6f, 0.6f, 0.55f, 0.5f, 0.3f, 0.5f, 90, false}};
  std::uint64_t s = 200;
  for (const Caso& c : casos) {
    Capa& g = doc.grupo(0.85f);
    g.mascara = doc.mascara(mascara_en(doc, c.mx, c.my, c.mw, c.mh, c.valor, c.invertida));
    const Id id = g.id;
    doc.raster(parche(doc, c.fx, c.fy, 0.2f, 0.2f, ++s)).padre = id;
    Capa& m = en(doc.raster(parche(doc, c.fx + 0.05f, c.fy, 0.1f, 0.3f, ++s), M::Pantalla), id);
    m.mascara = doc.mascara(mascara_en(doc, 0.0f, 0.0f, 1.0f, 0.5f, 180));
  }
  return doc;
}

// Clipping chains: layers and groups clipped to a group (whose coverage is their base far from
// its members too), a clipped group with no base below it, a group clipped to a layer.
Doc recortes(std::uint32_t w, std::uint32_t h) {
  Doc doc(w, h);
  Capa& suelto = doc.grupo();
  suelto.clipping = true;  // nothing below: drawn unclipped
  const Id id_suelto = suelto.id;  // before the new layer can move the stack
  doc.raster(parche(doc, 0.7f, 0.7f, 0.2f, 0.2f, 300)).padre = id_suelto;
  fondo_opaco(doc, 5);
  Capa& g = doc.grupo(0.9f);
  const Id gid = g.id;
  doc.raster(parche(doc, 0.1f, 0.1f, 0.25f, 0.25f, 301)).padre = gid;
  doc.solido({200, 30, 60, 255}).clipping = true;
  Capa& gc = doc.grupo();
  gc.clipping = true;
  gc.modo = M::Multiplicar;
  const Id id_gc = gc.id;  // before the new layer can move the stack
  doc.raster(parche(doc, 0.0f, 0.0f, 1.0f, 0.5f, 302)).padre = id_gc;
  doc.raster(parche(doc, 0.2f, 0.6f, 0.3f, 0.3f, 303)).clipping = true;
  doc.raster(parche(doc, 0.5f, 0.5f, 0.3f, 0.3f, 304), M::Normal, 0.8f);
  Capa& gl = doc.grupo();
  gl.clipping = true;  // clipped to the layer under it
  const Id glid = gl.id;
  doc.raster(parche(doc, 0.4f, 0.4f, 0.5f, 0.5f, 305)).padre = glid;
  Capa& interno = en(doc.grupo(), glid);
  interno.clipping = true;
  const Id id_interno = interno.id;  // before the new layer can move the stack
  doc.raster(parche(doc, 0.45f, 0.05f, 0.1f, 0.1f, 306)).padre = id_interno;
  return doc;
}

// Empty groups, groups whose members are hidden or clear, a hidden group, and an adjustment
// inside a group (it colours clear pixels: the group's box is unknown) and above one.
Doc vacios(std::uint32_t w, std::uint32_t h) {
  Doc doc(w, h);
  fondo_opaco(doc, 6);
  doc.grupo();
  Capa& g = doc.grupo();
  const Id gid = g.id;
  en(doc.grupo(), gid);
  Capa& oculta = en(doc.raster(parche(doc, 0.1f, 0.1f, 0.5f, 0.5f, 400)), gid);
  oculta.visible = false;
  en(doc.raster(std::vector<std::uint8_t>(doc.pixeles() * 4, 0)), gid);
  Capa& escondido = doc.grupo();
  escondido.visible = false;
  const Id id_escondido = escondido.id;  // before the new layer can move the stack
  doc.raster(parche(doc, 0.2f, 0.2f, 0.4f, 0.4f, 401)).padre = id_escondido;
  Capa& con_ajuste = doc.grupo(0.7f);
  const Id aid = con_ajuste.id;
  doc.raster(parche(doc, 0.6f, 0.1f, 0.2f, 0.2f, 402)).padre = aid;
  en(doc.ajuste(OpLocal::Invertir{}), aid);
  Capa& g2 = doc.grupo();
  g2.modo = M::Diferencia;
  const Id id_g2 = g2.id;  // before the new layer can move the stack
  doc.raster(parche(doc, 0.1f, 0.7f, 0.2f, 0.2f, 403)).padre = id_g2;
  doc.ajuste(OpLocal::Brillo{30.0f}, 0.6f);
  Capa& g3 = doc.grupo();
  const Id id_g3 = g3.id;  // before the new layer can move the stack
  doc.raster(parche(doc, 0.7f, 0.7f, 0.2f, 0.2f, 404)).padre = id_g3;
  return doc;
}

// Derived layers whose output reaches past their mother's pixels (a blur, a shadow), inside
// groups; a partly clear backdrop under all of it, and a dissolving group.
Doc derivadas(std::uint32_t w, std::uint32_t h) {
  Doc doc(w, h);
  auto velo = ruido(doc.pixeles() * 4, 7);
  for (std::size_t i = 3; i < velo.size(); i += 4) velo[i] = static_cast<std::uint8_t>(i % 3 ? 255 : velo[i]);
  doc.raster(std::move(velo));
  Capa& g = doc.grupo();
  const Id gid = g.id;
  Capa& madre = en(doc.raster(parche(doc, 0.4f, 0.4f, 0.1f, 0.1f, 500)), gid);
  const Id mid = madre.id;
  Capa d = Capa::derivada("sombra", mid, morvex_core::TransformacionPixel::Local{OpLocal::Blur{4.0f}},
                          doc.store.insertar(parche(doc, 0.3f, 0.3f, 0.4f, 0.4f, 501)));
  d.padre = gid;
  doc.lienzo.apilar(std::move(d));
  Capa& dis = doc.grupo(0.6f);
  dis.modo = M::Disolver;
  dis.id = id_fijo(42);
  const Id id_dis = dis.id;  // before the new layer can move the stack
  doc.raster(parche(doc, 0.05f, 0.7f, 0.3f, 0.2f, 502)).padre = id_dis;
  return doc;
}

struct Documento {
  const char* nombre;
  Doc (*hacer)(std::uint32_t, std::uint32_t);
};
const Documento kDocumentos[] = {{"abanico", abanico},   {"modos", modos},       {"velado", velado},
                                 {"modos sin fondo", modos_sin_fondo}, {"mascaras", mascaras},
                                 {"recortes", recortes}, {"vacios", vacios}, {"derivadas", derivadas}};

struct Tamano {
  std::uint32_t w, h;
  Reparto reparto;
};
// Sides that divide into neither tiles nor windows, windows of whole rows and of pieces of one.
const Tamano kTamanos[] = {{301, 157, {1, 0}}, {301, 157, {8, 997}}, {257, 259, {3, 255}},
                           {513, 67, {4, 4096}}, {1, 300, {2, 7}},    {300, 2, {2, 37}}};

std::string rastro(const Documento& d, const Tamano& t) {
  return std::string(d.nombre) + " " + std::to_string(t.w) + "x" + std::to_string(t.h) + ", " +
         std::to_string(t.reparto.hilos) + " threads, " + std::to_string(t.reparto.pixeles_ventana) + " pixels a window";
}

}  // namespace

// The bytes a walk that steps over what cannot reach a window gives are those of the walk that
// blends everything: whole canvases, bands of rows and small areas, read from tiles (which tell
// the walk each buffer's box) and from whole buffers (which do not); and the unquantised
// accumulators of single windows, bit for bit, where a last bit lost would not show in a byte.
TEST(GruposLejos, TheWalkThatStepsOverGroupsMatchesTheFullWalk) {
  for (const Documento& d : kDocumentos)
    for (const Tamano& t : kTamanos) {
      SCOPED_TRACE(rastro(d, t));
      Doc doc = d.hacer(t.w, t.h);
      for (const bool baldosas : {false, true}) {
        SCOPED_TRACE(baldosas ? "tiled" : "whole buffers");
        if (baldosas) doc.solo_baldosas();
        platform::codecs::RgbaImage completa;
        std::vector<platform::codecs::RgbaImage> filas_completas;
        const std::uint32_t y0 = t.h / 3, y1 = t.h / 3 + t.h / 4 + 1;
        const CajaPx areas[] = {{t.w / 2, 0, t.w, t.h / 5 + 1}, {0, t.h - t.h / 6 - 1, t.w / 7 + 1, t.h}};
        platform::codecs::RgbaImage parcheada_completa;
        {
          const PaseoCompleto todo;
          completa = doc.componer(t.reparto);
          auto f = componer_filas(doc.lienzo, doc.store, y0, y1, t.reparto);
          ASSERT_TRUE(f);
          filas_completas.push_back(std::move(*f));
          parcheada_completa = platform::codecs::RgbaImage{t.w, t.h, std::vector<std::uint8_t>(doc.pixeles() * 4, 7)};
          ASSERT_TRUE(componer_areas(doc.lienzo, doc.store, areas, parcheada_completa, t.reparto));
        }
        EXPECT_TRUE(doc.componer(t.reparto) == completa);
        auto f = componer_filas(doc.lienzo, doc.store, y0, y1, t.reparto);
        ASSERT_TRUE(f);
        EXPECT_TRUE(*f == filas_completas[0]) << "rows " << y0 << "–" << y1;
        platform::codecs::RgbaImage parcheada{t.w, t.h, std::vector<std::uint8_t>(doc.pixeles() * 4, 7)};
        ASSERT_TRUE(componer_areas(doc.lienzo, doc.store, areas, parcheada, t.reparto));
        EXPECT_TRUE(parcheada == parcheada_completa) << "areas";
        const Ventana vs[] = {{{0, t.h / 2, t.w, std::min(t.h, t.h / 2 + 9)}, t.w, t.h},
                              {{t.w / 3, t.h / 4, t.w / 3 + std::min(t.w, 40u) / 2 + 1, t.h / 4 + 1}, t.w, t.h}};
        for (const Ventana& v : vs) {
          std::expected<std::vector<float>, Error> completo;
          {
            const PaseoCompleto todo;
            completo = componer_lista(doc.lienzo, std::nullopt, doc.store, v);
          }
          const auto rapido = componer_lista(doc.lienzo, std::nullopt, doc.store, v);
          ASSERT_TRUE(completo && rapido);
          ASSERT_EQ(rapido->size(), completo->size());
          EXPECT_EQ(std::memcmp(rapido->data(), completo->data(), rapido->size() * sizeof(float)), 0)
              << "window " << v.x0 << "," << v.y0 << "–" << v.x1 << "," << v.y1;
        }
      }
    }
}

// The kept accumulators below a layer inside the fan-out, made and resumed by both walks.
TEST(GruposLejos, ResumedWalksStepOverGroupsAsTheFullWalkDoesNot) {
  for (const Tamano& t : {kTamanos[0], kTamanos[2]}) {
    Doc doc = abanico(t.w, t.h);
    doc.solo_baldosas();
    const std::size_t n = doc.lienzo.capas.size();
    for (std::size_t i : {n - 1, n / 2, n / 3, std::size_t{5}}) {
      SCOPED_TRACE(rastro(kDocumentos[0], t) + ", below layer " + std::to_string(i));
      const Id id = doc.lienzo.capas[i].id;
      auto acumulado = AcumuladoBajo::nuevo(doc.lienzo, doc.store, id, t.reparto);
      ASSERT_TRUE(acumulado && *acumulado);
      Doc cambiado = doc;
      cambiado.lienzo.capas[i].opacidad = 0.5f;
      platform::codecs::RgbaImage img{t.w, t.h, std::vector<std::uint8_t>(doc.pixeles() * 4)};
      ASSERT_TRUE((*acumulado)->componer_en(cambiado.lienzo, cambiado.store, img, t.reparto));
      platform::codecs::RgbaImage completa;
      {
        const PaseoCompleto todo;
        completa = cambiado.componer(t.reparto);
      }
      EXPECT_TRUE(img == completa);
    }
  }
}

// A buffer or mask missing inside a group far from every window the walk composes is still
// met: the walk cannot tell such a group's box and walks it.
TEST(GruposLejos, AMissingBufferInAGroupFarFromTheAreaIsStillAnError) {
  constexpr std::uint32_t w = 300, h = 200;
  struct Caso {
    const char* nombre;
    bool mascara_del_grupo, mascara_del_miembro;
  };
  for (const Caso c : {Caso{"buffer", false, false}, Caso{"member's mask", false, true},
                       Caso{"group's mask", true, false}}) {
    SCOPED_TRACE(c.nombre);
    Doc doc(w, h);
    fondo_opaco(doc, 9);
    Capa& g = doc.grupo();
    const Id gid = g.id;
    Capa& sano = doc.raster(parche(doc, 0.8f, 0.8f, 0.1f, 0.1f, 600));
    sano.padre = gid;
    Digest falta{};
    falta[0] = 0x5a;
    if (c.mascara_del_grupo) {
      doc.lienzo.capas[1].mascara = falta;
    } else if (c.mascara_del_miembro) {
      doc.lienzo.capas.back().mascara = falta;
    } else {
      Capa perdida = Capa::raster("perdida", falta);
      perdida.padre = gid;
      doc.lienzo.apilar(std::move(perdida));
    }
    doc.solo_baldosas();
    platform::codecs::RgbaImage img{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
    const CajaPx lejos{0, 0, 20, 20};
    std::string completo;
    {
      const PaseoCompleto todo;
      const auto r = componer_area(doc.lienzo, doc.store, lejos, img);
      ASSERT_FALSE(r);
      completo = r.error().mensaje();
    }
    const auto r = componer_area(doc.lienzo, doc.store, lejos, img);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().mensaje(), completo);
  }
}

namespace {

// Counts the window reads a walk makes, over a tiled store.
class Contadora final : public morvex_tiles::FuenteBuffers {
 public:
  explicit Contadora(const AlmacenEnMemoria& s) : s_(s) {}
  mutable std::atomic<std::size_t> lecturas{0};
  std::optional<std::span<const std::uint8_t>> obtener(const Digest& h) const override { return s_.obtener(h); }
  bool region_en(const Digest& h, const Ventana& v, std::uint8_t bpp, std::vector<std::uint8_t>& out) const override {
    ++lecturas;
    return s_.region_en(h, v, bpp, out);
  }
  std::optional<Ventana> caja_en(const Digest& h, const Ventana& v, std::uint8_t bpp) const override {
    return s_.caja_en(h, v, bpp);
  }

 private:
  const AlmacenEnMemoria& s_;
};

}  // namespace

// An area none of the fan-out's groups paints reads no member of any group: only the background.
// (Were groups walked wherever they are, every leaf's window would be looked at.)
TEST(GruposLejos, AnAreaNoGroupPaintsReadsNoMember) {
  Doc doc = abanico(400, 300);
  doc.solo_baldosas();
  const Contadora fuente(doc.store);
  platform::codecs::RgbaImage img{400, 300, std::vector<std::uint8_t>(std::size_t{400} * 300 * 4)};
  // The fan-out starts at 2 % of the sides: the top left corner is the background alone.
  ASSERT_TRUE(componer_area(doc.lienzo, fuente, CajaPx{0, 0, 6, 5}, img, Reparto{1, 0}));
  EXPECT_EQ(fuente.lecturas.load(), 1u);
  fuente.lecturas = 0;
  {
    const PaseoCompleto todo;
    ASSERT_TRUE(componer_area(doc.lienzo, fuente, CajaPx{0, 0, 6, 5}, img, Reparto{1, 0}));
  }
  EXPECT_GT(fuente.lecturas.load(), 1u) << "the full walk reads every member";
}

// What the steps rest on: in every mode, a clear source over a backdrop `quedan_iguales` calls
// steady leaves every bit of it and covers nothing, whatever the opacity, mask and clip.
TEST(GruposLejos, AClearSourceLeavesASteadyBackdropInEveryMode) {
  constexpr std::uint32_t w = 37, h = 3;
  constexpr std::size_t n = std::size_t{w} * h;
  std::vector<float> fondo(n * 4);
  for (std::size_t i = 0; i < n; ++i) {
    float* p = &fondo[4 * i];
    if (i % 5 == 4) {
      p[0] = p[1] = p[2] = 0.0f, p[3] = i % 2 ? 0.0f : 1e-8f;  // empty
    } else {
      for (int c = 0; c < 3; ++c) p[c] = float((i * 37 + std::size_t(c) * 101) % 1001) / 1000.0f;
      p[3] = 1.0f;
    }
  }
  ASSERT_TRUE(interno::quedan_iguales(fondo.data(), w, 0, 0, w, h));
  const std::vector<std::uint8_t> claro8(n * 4, 0);
  const std::vector<float> clarof(n * 4, 0.0f);
  const std::vector<std::uint8_t> mascara = ruido(n, 3);
  std::vector<float> clip(n);
  for (std::size_t i = 0; i < n; ++i) clip[i] = float(i % 7) / 6.0f;
  const Ventana v{{0, 0, w, h}, w, h};
  for (std::uint32_t m = 0; m < morvex_core::kModosFusion; ++m)
    for (const float op : {1.0f, 0.35f, 0.0f})
      for (const bool con_mascara : {false, true})
        for (const bool bytes : {false, true}) {
          SCOPED_TRACE(std::string(morvex_core::nombre_depuracion(static_cast<M>(m))) + " " + std::to_string(op) +
                       (con_mascara ? " masked" : "") + (bytes ? " bytes" : " floats"));
          Capa capa = Capa::raster("c", Digest{});
          capa.modo = static_cast<M>(m);
          capa.opacidad = op;
          std::vector<float> acc = fondo, cob(n, 1.0f);
          interno::fundir_referencia(acc, v, bytes ? claro8.data() : nullptr, bytes ? nullptr : clarof.data(), capa,
                                     con_mascara ? mascara.data() : nullptr, con_mascara ? clip.data() : nullptr,
                                     cob.data());
          EXPECT_EQ(std::memcmp(acc.data(), fondo.data(), acc.size() * sizeof(float)), 0);
          for (float c : cob) ASSERT_EQ(std::bit_cast<std::uint32_t>(c), 0u);
        }
}

namespace {

// Counts the box questions a walk asks its source.
class CuentaCajas final : public morvex_tiles::FuenteBuffers {
 public:
  explicit CuentaCajas(const AlmacenEnMemoria& s) : s_(s) {}
  mutable std::atomic<std::size_t> cajas{0};
  std::optional<std::span<const std::uint8_t>> obtener(const Digest& h) const override { return s_.obtener(h); }
  bool region_en(const Digest& h, const Ventana& v, std::uint8_t bpp, std::vector<std::uint8_t>& out) const override {
    return s_.region_en(h, v, bpp, out);
  }
  std::optional<Ventana> caja_en(const Digest& h, const Ventana& v, std::uint8_t bpp) const override {
    ++cajas;
    return s_.caja_en(h, v, bpp);
  }

 private:
  const AlmacenEnMemoria& s_;
};

}  // namespace

// Many small shapes, each a layer, over a canvas of many windows: each layer's box is asked once
// for the whole composition, not once a window, and the picture is the full walk's.
TEST(GruposLejos, ManySmallLayersAreMeasuredOncePerComposition) {
  constexpr std::uint32_t w = 600, h = 400;
  Doc doc(w, h);
  fondo_opaco(doc, 4);
  constexpr std::uint32_t kCapas = 120;
  for (std::uint32_t i = 0; i < kCapas; ++i) {
    const std::uint32_t x = (i * 37) % (w - 12), y = (i * 101) % (h - 12);
    Capa& c = doc.raster(mancha(w, h, x, y, x + 10, y + 8, 100 + i), static_cast<M>(i % morvex_core::kModosFusion),
                         i % 3 ? 1.0f : 0.6f);
    c.clipping = i % 7 == 3;
  }
  doc.solo_baldosas();
  platform::codecs::RgbaImage completa;
  {
    const PaseoCompleto todo;
    completa = doc.componer(Reparto{3, 997});
  }
  const CuentaCajas fuente(doc.store);
  const auto img = componer(doc.lienzo, fuente, Reparto{3, 997});
  ASSERT_TRUE(img);
  EXPECT_TRUE(*img == completa);
  // 400 windows of one row: a question a layer and a window would be 48,400.
  EXPECT_LE(fuente.cajas.load(), kCapas + 1);
}
