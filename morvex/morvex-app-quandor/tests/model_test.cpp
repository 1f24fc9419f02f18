// The editor's state, tools, teeth, slider keys and messages.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <type_traits>

#include "arranque.hpp"
#include "herramientas.hpp"
#include "model.hpp"
#include "app.hpp"
#include "msg.hpp"
#include "quandor_theme/theme.hpp"
#include "vandu_localize/vandu_localize.hpp"

namespace {

using namespace morvex::model;
namespace filtro = morvex_core::filtro;
using H = Herramienta;
using D = Diente;

// Rows stand in the numeric order of `Herramienta`, so the table pins three things at once: each
// tool's value, its label and the tooth that holds it. A new tool needs its row at the matching
// position.
TEST(Herramientas, EtiquetaYDientePorHerramienta) {
  struct Fila {
    H h;
    const char* etiqueta;
    D diente;
  };
  const Fila filas[] = {
      {H::Mover, "mover", D::Lienzo},         {H::Cuentagotas, "cuentagotas", D::Pintura},
      {H::Marco, "marco", D::Seleccion},      {H::Balde, "balde", D::Pintura},
      {H::Pincel, "pincel", D::Pintura},      {H::Borrador, "borrador", D::Pintura},
      {H::Degrade, "degradé", D::Pintura},    {H::Varita, "varita", D::Seleccion},
      {H::Lazo, "lazo", D::Seleccion},        {H::LazoPoligonal, "lazo poligonal", D::Seleccion},
      {H::Texto, "texto", D::Formas},         {H::Clonar, "clonar", D::Pintura},
      {H::Sanar, "sanar", D::Pintura},        {H::Pluma, "pluma", D::Formas},
  };
  // This has to stop the test rather than just report, because the loop below indexes `filas` up
  // to `kHerramientas` and would read past the end of a shorter table.
  ASSERT_EQ(std::size(filas), kHerramientas);
  for (std::size_t i = 0; i < kHerramientas; ++i) {
    SCOPED_TRACE(i);
    // The row number must equal the enumerator's value: `Balde` is row 3, so it must be 3. Code
    // that casts a loop counter to `Herramienta`, as the next test does, depends on the values
    // running from zero without gaps.
    EXPECT_EQ(static_cast<std::size_t>(filas[i].h), i);
    EXPECT_EQ(etiqueta(filas[i].h), filas[i].etiqueta);
    EXPECT_EQ(diente(filas[i].h), filas[i].diente);
  }
  // `Ninguna` comes right after the last real tool, so its value equals the number of tools and
  // loops that stop at `kHerramientas` leave it out. It still has to be accepted by both lookups,
  // which answer with `Ninguno` and an empty label.
  EXPECT_EQ(static_cast<int>(H::Ninguna), 14);
  EXPECT_EQ(diente(H::Ninguna), D::Ninguno);
  EXPECT_EQ(etiqueta(H::Ninguna), "");
}

// Groups the tools by tooth, the reverse of the lookup tested above. The loop stops before
// `Ninguna`, so the tooth `Ninguno` is never used as an index into the array of `kDientes` sets.
TEST(Herramientas, CadaDienteTieneSusHerramientas) {
  std::array<std::set<H>, kDientes> por_diente;
  for (std::size_t i = 0; i < kHerramientas; ++i) {
    const auto h = static_cast<H>(i);
    por_diente[id(diente(h))].insert(h);
  }
  // Comparing whole sets catches a tool that is missing as well as one that strayed in from
  // another tooth, whatever order they were inserted in.
  EXPECT_EQ(por_diente[id(D::Seleccion)], (std::set<H>{H::Marco, H::Varita, H::Lazo, H::LazoPoligonal}));
  // These four teeth have sections but no tool of their own, so code that looks for a tooth's
  // tools must cope with an empty result.
  for (D d : {D::Ajustes, D::Locales, D::Ia, D::Salida}) EXPECT_TRUE(por_diente[id(d)].empty()) << int(id(d));
}

// Bit i of the mask opens section i, and bits beyond the tooth's last section are ignored.
// `Lienzo` has three sections, so 0b1010 sets bits 1 and 3 but opens just section 1. `Salida` has
// one section, and 0xFFFE leaves bit 0 clear, so nothing opens.
TEST(Dientes, SeccionesAbiertasPorMascara) {
  struct Fila {
    D d;
    std::uint16_t mascara;
    std::vector<std::size_t> abiertas;
  };
  const Fila filas[] = {
      {D::Pintura, 0xFFFF, {0, 1}}, {D::Pintura, 2, {1}},       {D::Pintura, 0, {}},
      {D::Pintura, 4, {}},          {D::Seleccion, 0xFFFF, {0, 1, 2, 3, 4}},
      {D::Lienzo, 0b1010, {1}},     {D::Salida, 0xFFFE, {}},    {D::Ninguno, 0xFFFF, {}},
  };
  for (const auto& f : filas) EXPECT_EQ(abiertas(f.d, f.mascara), f.abiertas) << int(id(f.d)) << " " << f.mascara;
  // The defaults open every section, with one bit for each: 7 is three sections, 31 is five, 3 is
  // two and 1 is one. Adding a section to a tooth means widening its mask here, or the new section
  // starts closed.
  EXPECT_EQ(secciones_por_defecto(), (std::array<std::uint16_t, kDientes>{7, 31, 3, 31, 3, 1, 1, 1}));
  for (std::size_t i = 0; i < kDientes; ++i) EXPECT_EQ(id(static_cast<D>(i)), i);
}

// `secciones` takes no language argument and reads the current locale, so each `set_locale` must
// come before the call it is meant to affect. The same tooth is asked again after every change,
// which also shows that titles are not kept from the previous language.
TEST(Dientes, TitulosLocalizados) {
  struct Fila {
    D d;
    std::vector<std::string> es, en;
  };
  const Fila filas[] = {
      {D::Lienzo, {"herramienta", "documento", "histograma"}, {"tool", "document", "histogram"}},
      {D::Seleccion,
       {"herramientas", "la selección", "portapapeles", "píxeles", "máscara"},
       {"tools", "the selection", "clipboard", "pixels", "mask"}},
      {D::Pintura, {"herramientas", "el pincel"}, {"tools", "the brush"}},
      {D::Formas,
       {"herramientas", "agregar", "texto", "vector", "precisión"},
       {"tools", "add", "text", "vector", "precision"}},
      {D::Ajustes, {"parámetros", "curva"}, {"parameters", "curve"}},
      {D::Locales, {"aplicar"}, {"apply"}},
      {D::Ia, {"aplicar"}, {"apply"}},
      {D::Salida, {"exportar"}, {"export"}},
  };
  for (const auto& f : filas) {
    ASSERT_TRUE(vandu_localize::set_locale("es-PE"));
    EXPECT_EQ(secciones(f.d), f.es);
    ASSERT_TRUE(vandu_localize::set_locale("en-US"));
    EXPECT_EQ(secciones(f.d), f.en);
    // Quechua has its own words: every title resolves to a text of the catalogue.
    ASSERT_TRUE(vandu_localize::set_locale("qu-PE"));
    const auto qu = secciones(f.d);
    const auto ids = ids_secciones(f.d);
    // The loop below walks the titles and uses the same index on the ids, so the two lists must
    // have equal length before it starts.
    ASSERT_EQ(qu.size(), ids.size());
    for (std::size_t i = 0; i < qu.size(); ++i) {
      EXPECT_NE(qu[i], ids[i]);
      EXPECT_FALSE(qu[i].empty());
    }
  }
  // The locale outlives this test, so Spanish is put back for whatever runs next in the same
  // process.
  ASSERT_TRUE(vandu_localize::set_locale("es-PE"));
}

// Wraps a class in a primitive and leaves the other members at their defaults, so the table rows
// need to spell out just the part that decides the fields.
filtro::Primitiva prim(filtro::Clase c) {
  filtro::Primitiva p;
  p.clase = std::move(c);
  return p;
}

TEST(CamposFiltro, PorClaseDePrimitiva) {
  using C = CampoFiltro;
  using K = filtro::Clase;
  using V = std::vector<std::pair<C, float>>;
  K::Matriz sat;
  sat.matriz = filtro::MatrizColor::Saturar{0.25f};
  K::Matriz tono;
  tono.matriz = filtro::MatrizColor::RotarTono{90.0f};
  K::Matriz valores;
  // `Saturar` and `RotarTono` each carry one number that a slider can move. `Valores` and
  // `LuminanciaAAlfa` are also matrices but offer no field, so the answer depends on the kind of
  // matrix inside the class, not on the class alone.
  valores.matriz = filtro::MatrizColor::Valores{{1, 0, 0}};
  K::Matriz lum;
  lum.matriz = filtro::MatrizColor::LuminanciaAAlfa{};
  K::Desenfoque des;
  des.desviacion_x = 1;
  des.desviacion_y = 2;
  K::Correr cor;
  cor.dx = 3;
  cor.dy = -4;
  K::Morfologia mor;
  mor.radio_x = 5;
  mor.radio_y = 6;
  K::Sombra som;
  // The four numbers differ from each other, so a field wired to the wrong member, such as x
  // swapped with y, changes a value in the expected list.
  som.dx = 1;
  som.dy = 2;
  som.desviacion_x = 3;
  som.desviacion_y = 4;
  K::Desplazar dsp;
  dsp.escala = 7;
  K::Ruido rui;
  rui.frecuencia_x = 0.1f;
  rui.frecuencia_y = 0.2f;
  K::LuzDifusa ld;
  ld.escala_superficie = 2;
  ld.constante_difusa = 3;
  K::LuzEspecular le;
  le.escala_superficie = 4;
  le.constante_especular = 5;
  le.exponente_especular = 6;
  struct Fila {
    const char* nombre;
    K clase;
    V campos;
  };
  const Fila filas[] = {
      {"desenfoque", des, {{C::BlurX, 1}, {C::BlurY, 2}}},
      {"correr", cor, {{C::OffsetX, 3}, {C::OffsetY, -4}}},
      {"morfologia", mor, {{C::MorphX, 5}, {C::MorphY, 6}}},
      {"sombra", som, {{C::ShadowDx, 1}, {C::ShadowDy, 2}, {C::ShadowSx, 3}, {C::ShadowSy, 4}}},
      {"desplazar", dsp, {{C::Displace, 7}}},
      {"ruido", rui, {{C::NoiseX, 0.1f}, {C::NoiseY, 0.2f}}},
      {"luz difusa", ld, {{C::LightSurface, 2}, {C::LightK, 3}}},
      {"luz especular", le, {{C::LightSurface, 4}, {C::LightK, 5}, {C::LightExp, 6}}},
      {"matriz saturar", sat, {{C::Saturate, 0.25f}}},
      {"matriz tono", tono, {{C::Hue, 90.0f}}},
      {"matriz valores", valores, {}},
      {"matriz luminancia", lum, {}},
      {"inundar", K::Inundar{}, {}},
      {"embaldosar", K::Embaldosar{}, {}},
      {"apilar", K::Apilar{}, {}},
      {"mezclar", K::Mezclar{}, {}},
      {"componer", K::Componer{}, {}},
      {"transferir", K::Transferir{}, {}},
      {"convolucion", K::Convolucion{}, {}},
  };
  // The vectors are compared in order, so the sequence of the fields counts as well as their
  // values. Exact float comparison works even for 0.1f, since the value is stored and read back
  // without arithmetic.
  for (const auto& f : filas) EXPECT_EQ(campos_de_primitiva(prim(f.clase)), f.campos) << f.nombre;

  // The field is the primitive's own parameter: writing through it changes the primitive.
  auto p = prim(le);
  *campo_en(p, C::LightK) = 9;
  // The value is read from the variant itself, not through the returned pointer, so a pointer to a
  // copy would fail here. The constant goes from 5 to 9. A field the class lacks gives a null
  // pointer, which callers must check before writing.
  EXPECT_EQ(std::get<K::LuzEspecular>(p.clase).constante_especular, 9);
  EXPECT_EQ(campo_en(p, C::BlurX), nullptr);
}

// The key names the field but leaves out the primitive's index: `BlurX` gives "p:f:blur_x" for
// index 0 and index 7 alike. Comparing two parameters does take the index into account, so equal
// keys do not mean equal parameters.
TEST(ParametrosSlider, ClavesDeFusion) {
  using P = ParametroSlider;
  using C = P::Caso;
  struct Fila {
    P p;
    const char* clave;
  };
  const Fila filas[] = {
      {P::de(C::Brillo), "p:brillo"},
      {P::de(C::Contraste), "p:contraste"},
      {P::de(C::Saturacion), "p:saturacion"},
      {P::de(C::Tonalidad), "p:tonalidad"},
      {P::de(C::Blur), "p:blur"},
      {P::de(C::Opacidad), "p:opacidad"},
      {P::de(C::NivelesMin), "p:niveles_min"},
      {P::de(C::NivelesMax), "p:niveles_max"},
      {P::de(C::NivelesGamma), "p:niveles_gamma"},
      {P::filtro(CampoFiltro::BlurX, 0), "p:f:blur_x"},
      {P::filtro(CampoFiltro::BlurX, 7), "p:f:blur_x"},
      {P::filtro(CampoFiltro::BlurY, 7), "p:f:blur_y"},
      {P::filtro(CampoFiltro::ShadowSx, 1), "p:f:shadow_sx"},
      {P::filtro(CampoFiltro::Hue, 65535), "p:f:hue"},
  };
  for (const auto& f : filas) EXPECT_EQ(f.p.clave_coalesce(), f.clave) << f.clave;
  // Two primitives of one filter: the same key, yet different parameters.
  EXPECT_NE(P::filtro(CampoFiltro::BlurX, 0), P::filtro(CampoFiltro::BlurX, 1));

  // Labels follow the numeric order of `CampoFiltro`. The array has a fixed size, so an extra
  // label fails to compile, while a forgotten one leaves a null pointer in the last place.
  const char* etiquetas[kCamposFiltro] = {
      "morvex-filter-blur-x",       "morvex-filter-blur-y",        "morvex-filter-offset-x",
      "morvex-filter-offset-y",     "morvex-filter-morph-x",       "morvex-filter-morph-y",
      "morvex-filter-shadow-dx",    "morvex-filter-shadow-dy",     "morvex-filter-shadow-blur-x",
      "morvex-filter-shadow-blur-y", "morvex-filter-displace-scale", "morvex-filter-noise-freq-x",
      "morvex-filter-noise-freq-y", "morvex-filter-light-surface", "morvex-filter-light-constant",
      "morvex-filter-light-exponent", "morvex-filter-saturate",    "morvex-filter-hue",
  };
  ASSERT_TRUE(vandu_localize::set_locale("es-PE"));
  for (std::size_t i = 0; i < kCamposFiltro; ++i) {
    EXPECT_EQ(id_etiqueta(static_cast<CampoFiltro>(i)), etiquetas[i]);
    // A text equal to its own id is treated as having no translation.
    EXPECT_NE(vandu_localize::t(etiquetas[i]), etiquetas[i]);
  }
  EXPECT_EQ(vandu_localize::t("morvex-filter-light-exponent"), "brillo especular");
}

// The checks run at compile time, so breaking one stops the build. The model can only be moved,
// which is why it is handed over with `std::move` and taken back as a result. Messages, by
// contrast, must stay copyable.
TEST(Modelo, NoSeCopia) {
  static_assert(!std::is_copy_constructible_v<Model>);
  static_assert(!std::is_copy_assignable_v<Model>);
  static_assert(std::is_nothrow_move_constructible_v<Model>);
  static_assert(std::is_copy_constructible_v<Msg>);
  SUCCEED();
}

TEST(Modelo, ValoresInicialesSobreLaDemo) {
  auto d = morvex::arranque::demo();
  // Copied before the move on the next line, because many rows below compare the model with the
  // original canvas.
  const auto lienzo = d.lienzo;
  Model m = modelo_inicial(std::move(d.lienzo), std::move(d.almacen), d.activa, "listo",
                           DocAbierto{"sin título", std::nullopt, std::nullopt});
  // Written out in full because an array initialised with empty braces would hold the value zero,
  // which is `Mover`, not `Ninguna`.
  const auto huecas = std::array<Herramienta, kDientes>{H::Ninguna, H::Ninguna, H::Ninguna, H::Ninguna,
                                                       H::Ninguna, H::Ninguna, H::Ninguna, H::Ninguna};
  struct Fila {
    const char* campo;
    bool cumple;
  };
  // Each condition is evaluated while the table is built and the loop reports it by field name, so
  // one run lists every wrong default instead of stopping at the first. A new field of the model
  // needs a row here to have its start value checked.
  const Fila filas[] = {
      // The active document.
      {"pasos", m.pasos.nodos().size() == 1 && m.pasos.registro.base == lienzo && m.pasos.limite == 64 &&
                    !m.pasos.abierto},
      {"lienzo", m.lienzo == lienzo},
      {"almacen", m.almacen.obtener(lienzo.capas[0].hash).has_value()},
      {"grupos_plegados", m.grupos_plegados.empty()},
      {"seleccion", !m.seleccion},
      {"mascara_seleccion", !m.mascara_seleccion},
      {"zoom", m.zoom == 1.0f},
      {"pan", m.pan == std::pair{0.0f, 0.0f}},
      {"capa_activa", m.capa_activa == lienzo.capas[0].id},
      // Derived images (start-up composes them).
      {"compuesto", !m.compuesto},
      {"overlay_seleccion", !m.overlay_seleccion},
      {"histograma", !m.histograma},
      {"miniaturas", m.miniaturas.empty()},
      {"miniaturas_mascara", m.miniaturas_mascara.empty()},
      // Open documents.
      {"docs", m.docs.size() == 1 && m.docs[0].titulo == "sin título" && !m.docs[0].ruta && !m.docs[0].estado},
      {"doc_activo", m.doc_activo == 0},
      {"cajon_docs_abierto", m.cajon_docs_abierto},
      // Tools.
      {"herramienta", m.herramienta == H::Mover},
      {"herramienta_por_diente", m.herramienta_por_diente == huecas},
      {"diente_abierto", m.diente_abierto == D::Lienzo},
      {"secciones_abiertas", m.secciones_abiertas == (std::array<std::uint16_t, kDientes>{7, 31, 3, 31, 3, 1, 1, 1})},
      {"radio_pincel", m.radio_pincel == 3},
      {"dureza_pincel", m.dureza_pincel == 1.0f},
      {"simetria", m.simetria == 0},
      {"color", !m.color},
      {"valor_mascara", m.valor_mascara == 255},
      {"editando_mascara", !m.editando_mascara},
      {"varita_contigua", m.varita_contigua},
      {"booleana_viva", !m.booleana_viva},
      {"rejilla", !m.rejilla},
      // Interactions.
      {"transformacion", m.transformacion.fase == FaseTransform::Ninguna && !m.transformacion.abierta()},
      {"arrastre_marco", !m.arrastre_marco},
      {"mover_seleccion", !m.mover_seleccion},
      {"trazo", !m.trazo},
      {"origen_clon", !m.origen_clon},
      {"desplazamiento_clon", !m.desplazamiento_clon},
      {"ultimo_punto", !m.ultimo_punto},
      {"degradado", !m.degradado},
      {"lazo", !m.lazo},
      {"lazo_poligonal", !m.lazo_poligonal},
      {"pluma_nodo", !m.pluma_nodo},
      {"pluma_asa", !m.pluma_asa},
      {"pluma_vista", !m.pluma_vista},
      {"capa_pluma", !m.capa_pluma},
      {"curva_punto", !m.curva_punto},
      {"mayus_pulsada", !m.mayus_pulsada},
      {"alt_pulsado", !m.alt_pulsado},
      {"renombrar", !m.renombrar},
      {"edicion_texto", !m.edicion_texto},
      // Menus.
      {"menu_abierto", !m.menu_abierto},
      {"menu_resaltado", m.menu_resaltado == SIZE_MAX},
      {"anim_menu", m.anim_menu.from == 1.0f && m.anim_menu.to == 1.0f &&
                        m.anim_menu.duration == std::chrono::milliseconds(1) &&
                        m.anim_menu.easing == &quandor_theme::motion::linear && m.anim_menu.progress() == 1.0f},
      {"menu_contexto", !m.menu_contexto},
      {"menu_edicion", !m.menu_edicion},
      {"contexto_resaltado", m.contexto_resaltado == SIZE_MAX},
      {"anim_contexto", m.anim_contexto.from == 1.0f && m.anim_contexto.to == 1.0f &&
                            m.anim_contexto.easing == &quandor_theme::motion::linear &&
                            m.anim_contexto.progress() == 1.0f},
      // Rails.
      {"sidebar_derecho", m.sidebar_derecho.width == 460.0f && !m.sidebar_derecho.selected},
      {"sidebar_izquierdo", m.sidebar_izquierdo.width == 300.0f && !m.sidebar_izquierdo.selected},
      {"scroll_panel", m.scroll_panel == 0.0f},
      {"scroll_docs", m.scroll_docs == 0.0f},
      {"secciones_doc", m.secciones_doc == 3},
      // Picker, status, services.
      {"picker", !m.picker},
      {"archivos_picker", m.archivos_picker.empty()},
      {"picker_abre_documento", !m.picker_abre_documento},
      {"estado", m.estado == "listo"},
      {"toasts", m.toasts.empty()},
      {"siguiente_toast", m.siguiente_toast == 0},
      {"proveedor", m.proveedor && m.proveedor->model_id().texto() == "pixel-drano-mock-v0"},
      {"etiqueta_proveedor", m.etiqueta_proveedor == "mock pixel-drano-mock-v0"},
      {"portapapeles", !m.portapapeles},
      {"portapapeles_sistema", m.portapapeles_sistema != nullptr},
  };
  for (const auto& f : filas) EXPECT_TRUE(f.cumple) << f.campo;
}

TEST(Modelo, UnIdSinCapaNoEsCapa) {
  auto d = morvex::arranque::demo();
  Model m = modelo_inicial(std::move(d.lienzo), std::move(d.almacen), d.activa, "", DocAbierto{});
  ASSERT_NE(capa_activa(m), nullptr);
  EXPECT_EQ(capa_activa(m)->nombre, "fondo");
  // Dereferencing is fine here because the assertion above has shown that an active layer exists.
  // The id is copied so that it can be altered without touching the layer.
  Id otro = *m.capa_activa;
  // Flipping all eight bits changes the byte whatever it held, for example 0x12 becomes 0xED, so
  // the id is certain to differ from the active layer's.
  otro[0] ^= 0xFF;
  m.capa_activa = otro;
  // A stale id is an ordinary state, not an error: the layer lookups answer with a null pointer
  // and `indice_de` with an empty result. Callers must test for that before using the layer.
  EXPECT_EQ(capa_activa(m), nullptr);
  EXPECT_EQ(capa_por_id(m, std::nullopt), nullptr);
  EXPECT_FALSE(indice_de(m.lienzo, otro));
  // The clipboard behind the text fields is replaceable by an in-memory one.
  auto mem = std::make_unique<quandor_widget_text_editor_core::MemClipboard>();
  m.portapapeles_sistema = std::move(mem);
  EXPECT_TRUE(m.portapapeles_sistema->set("hola"));
  EXPECT_EQ(m.portapapeles_sistema->get(), "hola");
}

// The watchdog's report names a slow message by its case, as the code spells it.
TEST(Mensajes, CadaCasoTieneSuNombre) {
  EXPECT_STREQ(nombre_caso(Msg(msg::ExportarImagen{1, 90}).index()), "ExportarImagen");
  EXPECT_STREQ(nombre_caso(Msg(msg::PincelArrastrar{}).index()), "PincelArrastrar");
  EXPECT_STREQ(nombre_caso(0), "SeleccionarCapa");
  // These three are counted from the end of the variant, so a case appended later shifts them and
  // has to be added here too.
  EXPECT_STREQ(nombre_caso(std::variant_size_v<MsgVariante> - 3), "ComposicionLista");
  EXPECT_STREQ(nombre_caso(std::variant_size_v<MsgVariante> - 2), "ExportacionAvance");
  EXPECT_STREQ(nombre_caso(std::variant_size_v<MsgVariante> - 1), "AvanceCarga");
  // An index one past the last case gives an empty string rather than a read outside the table.
  EXPECT_STREQ(nombre_caso(std::variant_size_v<MsgVariante>), "");
  std::set<std::string> vistos;
  // A repeated name would collapse in the set and make its size fall short of the number of cases.
  for (std::size_t i = 0; i < std::variant_size_v<MsgVariante>; ++i) vistos.insert(nombre_caso(i));
  EXPECT_EQ(vistos.size(), std::variant_size_v<MsgVariante>);  // every name its own
  morvex::Morvex app({"morvex"});
  EXPECT_STREQ(app.message_name(quandor_ui::Msg(Msg(msg::Deshacer{}))), "Deshacer");
  // The application receives messages in a generic wrapper. One that holds something other than an
  // editor message, here an int, gives a null pointer, unlike `nombre_caso`, which gives an empty
  // string.
  EXPECT_EQ(app.message_name(quandor_ui::Msg(7)), nullptr);
}

TEST(Mensajes, LaCopiaEsProfunda) {
  Msg a = msg::ExportacionLista{std::string("💾 PSD → x.psd"), 7, {}, {}};
  Msg b = msg::ComandoMenu{"capa.duplicar"};
  Msg c = msg::AgregarDesdeArchivo{"/tmp/a.png"};
  morvex_core::OpLocal::Curvas curvas{{{0, 0}, {0.5f, 0.7f}, {1, 1}}};
  Msg d = msg::AgregarDerivada{morvex_core::OpLocal{curvas}};
  {
    // The copies are changed and then destroyed at the closing brace before the originals are
    // read. Storage shared between a copy and its original would show up as an altered text or a
    // curve without its three points.
    Msg ca = a, cb = b, cc = c, cd = d;
    std::get<msg::ExportacionLista>(ca).resultado->assign("otro");
    std::get<msg::ComandoMenu>(cb).id.clear();
    std::get<msg::AgregarDesdeArchivo>(cc).ruta = "/";
    std::get<morvex_core::OpLocal::Curvas>(std::get<msg::AgregarDerivada>(cd).op).puntos.clear();
  }
  EXPECT_EQ(*std::get<msg::ExportacionLista>(a).resultado, "💾 PSD → x.psd");
  EXPECT_EQ(std::get<msg::ExportacionLista>(a).toast, 7u);
  EXPECT_EQ(std::get<msg::ComandoMenu>(b).id, "capa.duplicar");
  EXPECT_EQ(std::get<msg::AgregarDesdeArchivo>(c).ruta, "/tmp/a.png");
  EXPECT_EQ(std::get<morvex_core::OpLocal::Curvas>(std::get<msg::AgregarDerivada>(d).op).puntos.size(), 3u);
}

// One message of every case, default-built, in case order.
template <std::size_t... I>
std::array<Msg, sizeof...(I)> un_mensaje_por_caso(std::index_sequence<I...>) {
  // The indices expand in order and fill the array from zero, so element i holds case i. Every
  // case must be default-constructible, or this line does not compile.
  return {Msg(std::variant_alternative_t<I, MsgVariante>{})...};
}

TEST(Mensajes, CadaCasoEnSuLugar) {
  // Every case survives a copy and a move as the same case.
  const auto todos = un_mensaje_por_caso(std::make_index_sequence<std::variant_size_v<MsgVariante>>{});
  for (std::size_t i = 0; i < todos.size(); ++i) {
    Msg copia = todos[i];
    Msg movido = std::move(copia);
    // The index is read from the target of the move, so both the copy and the move must have kept
    // the case for it to match.
    EXPECT_EQ(movido.index(), i);
  }
  // These positions are fixed numbers, so inserting or removing a case earlier in the variant
  // shifts them and fails here. Cases added at the end leave them alone.
  EXPECT_EQ(Msg(msg::ExportarImagen{1, 90}).index(), 16u);
  EXPECT_EQ(Msg(msg::ToastExpire{3}).index(), 136u);
  EXPECT_EQ(Msg(msg::IrAPaso{2}).index(), 154u);
}

TEST(Mensajes, ConstructoresParaLosWidgets) {
  // The widgets want a function from their own payload to a message. Taking the address works only
  // while `Sidebar` and `MenuOpen` can be called without an object and are not overloaded.
  std::function<Msg(quandor_widget_rag_sidebar::RagSidebarMsg)> rail = &Msg::Sidebar;
  std::function<Msg(std::optional<std::size_t>)> menu = &Msg::MenuOpen;
  const Msg a = rail({quandor_widget_rag_sidebar::RagSidebarMsg::ToothClicked{3}});
  ASSERT_TRUE(std::holds_alternative<msg::Sidebar>(a));
  EXPECT_EQ(std::get<quandor_widget_rag_sidebar::RagSidebarMsg::ToothClicked>(std::get<msg::Sidebar>(a).msg.v).tooth,
            3u);
  const Msg b = menu(2);
  ASSERT_TRUE(std::holds_alternative<msg::MenuOpen>(b));
  EXPECT_EQ(std::get<msg::MenuOpen>(b).menu, 2u);
  // An empty argument still makes a `MenuOpen` message, with no menu inside, so its handler has to
  // deal with the empty case.
  EXPECT_FALSE(std::get<msg::MenuOpen>(menu(std::nullopt)).menu);
}

}  // namespace
