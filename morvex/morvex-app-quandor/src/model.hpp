#pragma once
// The editor's whole state. One `Model` lives from start-up to exit and moves through every
// update by value; it owns the active document's buffer store and the AI provider, so it can
// be moved but never copied (a copy of a large document must not happen by accident).
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "herramientas.hpp"
#include "morvex_core/caja_px.hpp"
#include "morvex_core/historial.hpp"
#include "morvex_core/lienzo.hpp"
#include "morvex_tiles/almacen.hpp"
#include "ops/exportar/filtros_fuera.hpp"
#include "pixel_drano_core/pixel_drano_core.hpp"
#include "platform/scene.hpp"
#include "quandor_module_file_picker/file_picker.hpp"
#include "quandor_motion/motion.hpp"
#include "quandor_widget_rag_sidebar/state.hpp"
#include "quandor_widget_text_editor_core/clipboard.hpp"
#include "quandor_widget_text_input/state.hpp"
#include "quandor_widget_toast/toast.hpp"

namespace morvex_render {
class AcumuladoBajo;
}

namespace morvex::model {

// What the last regeneration made of each derived layer (compose.cpp), so that the next one
// makes again only what an edit of the mother reaches.
struct MemoriaDerivadas;
// Messages held back while a composition runs on a worker (composicion_en_hilo.hpp).
struct MensajesEnEspera;

using morvex_core::Color;
using morvex_core::Digest;
using morvex_core::Id;

// An immutable RGBA8 image (straight alpha) shared by reference count with the renderer;
// null is no image. Every new buffer gets a new identity, so the renderer's caches see it.
using Imagen = std::shared_ptr<const platform::scene::ImageData>;
// The image over the bytes (moved in); null when the sides or the length do not fit.
Imagen imagen_de(std::uint32_t ancho, std::uint32_t alto, std::vector<std::uint8_t> rgba);

using Histograma = std::array<std::array<std::uint32_t, 256>, 3>;  // red, green, blue
using Miniaturas = std::unordered_map<Digest, Imagen, morvex_tiles::HashDigest>;
using HashesPendientes = std::unordered_set<Digest, morvex_tiles::HashDigest>;

// Pairs of image pixels and of view-local points.
using PuntoPx = std::array<std::int32_t, 2>;
using PuntoVista = std::array<float, 2>;

using morvex_core::CajaPx;

// The free-transform phases; the first word of `EstadoTransform`.
enum class FaseTransform : std::uint8_t { Mover = 0, Escalar = 1, Rotar = 2, Abierta = 3, Ninguna = 4 };

struct EstadoTransform {
  FaseTransform fase = FaseTransform::Ninguna;
  std::array<double, 2> inicio{};     // translation, grabbed handle (local frame) or angle
  double unidad = 1.0;                // image pixels per view pixel at the press
  std::array<double, 2> acumulado{};  // the drag so far, image pixels
  std::array<double, 2> punto{};      // the grabbed point, image pixels
  Id capa{};
  Digest hash_inicial{};  // the untransformed buffer, kept in the store while open
  std::array<double, 2> centro{};
  std::array<double, 4> caja{};  // x0, y0, x1, y1 (exclusive)
  std::array<double, 2> traslacion{};
  std::array<double, 2> escala{1.0, 1.0};
  double angulo = 0.0;  // radians
  // Boxes (x0, y0, x1, y1) outside which the untransformed buffer, and the last step's pixels
  // (stored under `hash_paso`), are all zero: a step redoes only these in place.
  std::optional<CajaPx> caja_fuente;
  Digest hash_paso{};
  CajaPx caja_paso{};
  bool abierta() const noexcept { return fase != FaseTransform::Ninguna; }
};

struct ArrastreMarco {
  PuntoPx inicio{};
  PuntoVista punto{};
  PuntoVista vista{};
};

struct MoverSeleccion {
  PuntoVista inicio{};
  PuntoVista punto{};
  PuntoVista vista{};
  PuntoPx aplicado{};
};

struct Trazo {
  PuntoVista punto{};
  PuntoVista vista{};
  PuntoPx ultimo{};
};

struct Degradado {
  std::array<float, 2> inicio{};  // image pixels
  PuntoVista punto{};
  PuntoVista vista{};
};

struct Lazo {
  std::vector<PuntoPx> puntos;
  PuntoVista punto{};
  PuntoVista vista{};
};

struct PlumaNodo {
  std::size_t indice = 0;
  std::array<float, 2> puntero{};
};

struct PlumaAsa {
  std::size_t indice = 0;
  std::uint8_t asa = 0;
  std::array<float, 2> puntero{};
};

struct CurvaPunto {
  std::size_t indice = 0;
  float ancho = 0, alto = 0;  // the editor's size at the press
};

// The internal pixel clipboard: a buffer in the store and where it was copied from.
struct Portapapeles {
  Digest hash{};
  std::uint32_t ancho = 0, alto = 0;
  std::int32_t x = 0, y = 0;
};

// A text field bound to a layer (rename, on-canvas text editing).
using CampoCapa = std::pair<Id, quandor_widget_text_input::TextInputState>;

// What a document showed when it was stowed: its composite with the canvas it shows (and
// whether the CPU compositor made it), the histogram and the thumbnails.
struct ComposicionGuardada {
  Imagen compuesto;
  morvex_core::Lienzo lienzo;
  bool cpu = false;
  std::optional<Histograma> histograma;
  Miniaturas miniaturas, miniaturas_mascara;
};

// The per-document part of `Model`, kept in `DocAbierto` while the document is not active.
struct EstadoDoc {
  morvex_core::Pasos pasos;
  morvex_core::Lienzo lienzo;
  morvex_tiles::AlmacenEnMemoria almacen;
  std::set<Id> grupos_plegados;
  std::optional<CajaPx> seleccion;
  float zoom = 1.0f;
  std::pair<float, float> pan{0.0f, 0.0f};
  std::optional<Id> capa_activa;
  std::optional<Digest> mascara_seleccion;
  std::optional<ComposicionGuardada> mostrado;  // shown again on return while still current
};

struct DocAbierto {
  std::string titulo;
  std::optional<std::filesystem::path> ruta;
  std::optional<EstadoDoc> estado;  // none for the active document
};

using MenuTween = quandor_motion::Tween<float>;
// Started one second ago, 1 ms long, linear from 1.0 to 1.0: already finished, fully open.
MenuTween tween_terminado();

inline constexpr std::size_t kSinResaltado = std::numeric_limits<std::size_t>::max();

struct Model {
  // Owned fields, in the order they are released.
  morvex_core::Lienzo lienzo;
  morvex_tiles::AlmacenEnMemoria almacen;
  // The filters the SVG files opened or added kept as source and did not apply, by their
  // layers (whichever document holds them), so the SVG export writes them back.
  exportar::FiltrosSvgFuera filtros_svg;
  Imagen compuesto;
  std::string estado;
  std::unique_ptr<pixel_drano_core::Proveedor> proveedor;
  std::string etiqueta_proveedor;
  Miniaturas miniaturas;
  std::filesystem::path raiz_picker;
  std::vector<std::filesystem::path> archivos_picker;
  std::optional<quandor_module_file_picker::PickerState> picker;
  std::optional<CampoCapa> renombrar;
  morvex_core::Pasos pasos;
  Imagen overlay_seleccion;
  std::optional<Lazo> lazo;
  std::optional<std::vector<PuntoPx>> lazo_poligonal;
  std::optional<CampoCapa> edicion_texto;
  Miniaturas miniaturas_mascara;
  std::vector<quandor_widget_toast::Toast> toasts;
  quandor_widget_rag_sidebar::RagSidebarState sidebar_derecho;
  quandor_widget_rag_sidebar::RagSidebarState sidebar_izquierdo;
  std::vector<DocAbierto> docs;
  std::set<Id> grupos_plegados;
  std::unique_ptr<quandor_widget_text_editor_core::Clipboard> portapapeles_sistema;

  // The active document.
  std::optional<CajaPx> seleccion;
  std::optional<Digest> mascara_seleccion;
  float zoom = 1.0f;
  std::pair<float, float> pan{0.0f, 0.0f};
  std::optional<Id> capa_activa;

  std::optional<Histograma> histograma;

  std::size_t doc_activo = 0;
  bool cajon_docs_abierto = true;

  // Tools and their settings.
  Herramienta herramienta = Herramienta::Mover;
  std::array<Herramienta, kDientes> herramienta_por_diente{
      Herramienta::Ninguna, Herramienta::Ninguna, Herramienta::Ninguna, Herramienta::Ninguna,
      Herramienta::Ninguna, Herramienta::Ninguna, Herramienta::Ninguna, Herramienta::Ninguna};
  Diente diente_abierto = Diente::Lienzo;
  std::array<std::uint16_t, kDientes> secciones_abiertas = secciones_por_defecto();
  std::int32_t radio_pincel = 3;   // 0..64
  float dureza_pincel = 1.0f;      // 0..1
  std::uint8_t simetria = 0;       // 0 none, 1 ↔, 2 ↕, 3 both
  std::optional<Color> color;      // none paints (128, 128, 128, 255)
  std::uint8_t valor_mascara = 255;
  bool editando_mascara = false;
  bool varita_contigua = true;
  bool booleana_viva = false;
  std::optional<float> rejilla;

  // Pointer interactions in progress.
  EstadoTransform transformacion;
  std::optional<ArrastreMarco> arrastre_marco;
  std::optional<MoverSeleccion> mover_seleccion;
  std::optional<Trazo> trazo;
  std::optional<PuntoPx> origen_clon;
  std::optional<PuntoPx> desplazamiento_clon;
  std::optional<PuntoPx> ultimo_punto;
  std::optional<Degradado> degradado;
  std::optional<PlumaNodo> pluma_nodo;
  std::optional<PlumaAsa> pluma_asa;
  std::optional<PuntoVista> pluma_vista;
  std::optional<Id> capa_pluma;
  std::optional<CurvaPunto> curva_punto;
  bool mayus_pulsada = false;
  bool alt_pulsado = false;

  // Menus and overlays.
  std::optional<std::size_t> menu_abierto;
  std::size_t menu_resaltado = kSinResaltado;
  MenuTween anim_menu = tween_terminado();
  std::optional<PuntoVista> menu_contexto;
  std::optional<PuntoVista> menu_edicion;
  std::size_t contexto_resaltado = kSinResaltado;
  MenuTween anim_contexto = tween_terminado();

  // Rails and panels.
  float scroll_panel = 0.0f;
  float scroll_docs = 0.0f;
  std::uint16_t secciones_doc = 3;
  bool picker_abre_documento = false;
  std::uint64_t siguiente_toast = 0;
  std::optional<Portapapeles> portapapeles;
  // The clipboard's pixels, carried along so that a paste into another open document can put
  // them into that document's store.
  std::vector<std::uint8_t> portapapeles_pixeles;

  // The switch of every fast way along the edit path: painting and free-transform steps made in
  // place in the store, and the kept composite patched or reused after a painting step, undo,
  // redo, a history jump, an insertion, a settings drag, a merge, a crop, a turn or a flatten
  // (off: the plain full pass after every edit). `hilos_pintura` threads compose a patch (0: the
  // hardware's).
  bool caminos_rapidos = true;
  unsigned hilos_pintura = 0;
  // What the fast ways keep from one edit to the next, under one rule: dropping it (`cache = {}`)
  // at any point changes no pixel, histogram, history or status line, nor any thumbnail once the
  // stroke in progress is released (a stroke's own wait for its release); the next edit then
  // only takes a slower way.
  struct Cache {
    // The composite patches go into: the id of the `compuesto` the CPU compositor made and the
    // canvas it shows. Any other composite (the GPU's, `cpu` false) is recomposed in full first.
    struct CompuestoCpu {
      std::uint64_t imagen = 0;
      morvex_core::Lienzo lienzo;
      bool cpu = true;
    };
    std::optional<CompuestoCpu> compuesto_cpu;
    // While one layer's settings are being changed (a drag), the accumulated stacks below it;
    // any other recomposition lets them go.
    std::shared_ptr<const morvex_render::AcumuladoBajo> acumulado_bajo;
    // Each entry is checked against the layer, its mother and the store before it is used, so a
    // copy of the model may share it.
    std::shared_ptr<MemoriaDerivadas> memoria_derivadas;
    // The shape whose drawing on a canvas of this size is the buffer under `hash`: the next
    // drawing of that buffer's layer is made over the two shapes' boxes only.
    struct RasterVector {
      Digest hash{};
      std::uint32_t ancho = 0, alto = 0;
      morvex_core::ParamsVector params;
    };
    std::optional<RasterVector> raster_vector;
    // The store's size after its last collection (buffers, bytes): a collection walks every
    // step kept, so it waits until the store has grown (compose's `recolectar_si_crecio`).
    struct Recogida {
      std::size_t buffers = 0;
      std::uint64_t bytes = 0;
    };
    std::optional<Recogida> recogida;
  };
  Cache cache;
  // The stale layers being regenerated on a worker (segundo_plano.hpp): the turn its result
  // carries, the canvas it was given (the result is taken only while the canvas is still that
  // one), whether start-up began it before the history had a step, and how many layers it does.
  struct RegeneracionEnCurso {
    std::uint64_t turno = 0;
    morvex_core::Lienzo lienzo;
    bool desde_inicio = false;
    std::size_t capas = 0;
    std::string estado_previo;  // the status line before it, shown again after a good pass from start-up
    std::size_t pasos = 0, cursor = 0;  // the history then: its result takes the base only if still so
  };
  std::optional<RegeneracionEnCurso> regeneracion;
  // Thumbnails a worker is making (miniaturas.hpp): its turn, the canvas size it was given, and
  // the content and mask hashes it makes them for, which `sincronizar_thumbs` leaves to it.
  struct MiniaturasEnCurso {
    std::uint64_t turno = 0;
    std::uint32_t ancho = 0, alto = 0;
    HashesPendientes pendientes;
  };
  std::optional<MiniaturasEnCurso> miniaturas_en_curso;
  // The start-up file a worker is opening (arranque.hpp): the turn its result carries and the
  // ignored-file warnings the first status line began with, which the document's status keeps.
  // Until it arrives the canvas is an empty stand-in, and messages that would edit it are dropped.
  struct CargaEnCurso {
    std::uint64_t turno = 0;
    std::string avisos;
    std::string texto;  // what the canvas view says meanwhile
    std::string avance;  // and under it, how far the load has got
  };
  std::optional<CargaEnCurso> carga;
  // A quarter turn of the canvas being made on a worker (ops/lienzo/giro.hpp): the turn its
  // result carries and the canvas it was given (the result is taken only while the canvas is
  // still that one). Until it lands, messages that would edit a document are dropped, as while
  // the start-up file opens.
  struct GiroEnCurso {
    std::uint64_t turno = 0;
    morvex_core::Lienzo lienzo;
    bool horario = true;
  };
  std::optional<GiroEnCurso> giro;
  // A whole-canvas composition being made on a worker (composicion_en_hilo.hpp): the turn its
  // result carries and the canvas it was given. The composite shown meanwhile is the one before
  // the edit; messages that would edit a document wait in `en_espera`, in their order, and run
  // once it lands.
  struct ComposicionEnCurso {
    std::uint64_t turno = 0;
    morvex_core::Lienzo lienzo;
    // A visibility toggle's: the composite shown before it, kept for toggling back once it lands.
    std::optional<ComposicionGuardada> otra_cara;
  };
  std::optional<ComposicionEnCurso> composicion;
  std::shared_ptr<MensajesEnEspera> en_espera;
  // Regenerations after a slider step still queued behind the steps that followed it: only the
  // last one regenerates and recomposes. Not a cache: it counts messages on their way.
  std::uint32_t regeneraciones_en_cola = 0;

  // Set when the history refused a command during the current update, so that a later
  // "listo" or "regeneradas N" does not hide the refusal; the message handler clears it.
  bool rechazo_en_update = false;

  // Moving and releasing touch every field: compiled once, in model.cpp, not in every user.
  Model() = default;
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;
  Model(Model&&) noexcept;
  Model& operator=(Model&&) noexcept;
  ~Model();
};

// Every field at its initial value around the given document: a history of capacity 64 over
// a copy of the canvas, the mock AI provider, a system clipboard, no composite, the working
// directory unset and no picker files (start-up fills those).
Model modelo_inicial(morvex_core::Lienzo lienzo, morvex_tiles::AlmacenEnMemoria almacen, std::optional<Id> activa,
                     std::string estado, DocAbierto doc);

// The layer a stored id names, or null when it names no layer of the canvas.
const morvex_core::Capa* capa_por_id(const Model& m, const std::optional<Id>& id);
morvex_core::Capa* capa_por_id(Model& m, const std::optional<Id>& id);
const morvex_core::Capa* capa_activa(const Model& m);
morvex_core::Capa* capa_activa(Model& m);
// The freshness of a derived or compound origin; null for a layer of its own.
morvex_core::Frescura* frescura_de(morvex_core::OrigenCapa& o) noexcept;
const morvex_core::Frescura* frescura_de(const morvex_core::OrigenCapa& o) noexcept;
// Stack index of the layer, or none.
std::optional<std::size_t> indice_de(const morvex_core::Lienzo& l, const Id& id);

}  // namespace morvex::model
