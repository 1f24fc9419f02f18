// What the AT-SPI2 adapter's thread does with each tree update while a client listens, without
// the bus: index the update and compare it with the last one. The tree has the window's shape
// for a 1,000-layer document (rows of a few labelled children, about 7,600 nodes in all); the
// two updates differ as two frames with another active layer do.
#include <benchmark/benchmark.h>

#include <string>

#include "atspi_arbol.hpp"

namespace {

using namespace platform::a11y;
using namespace platform::a11y::atspi;

TreeUpdate ventana(std::size_t activa) {
  TreeUpdate u;
  auto almacen = std::make_shared<Almacen>();
  std::uint64_t siguiente = 1001;
  std::vector<std::uint64_t> filas;
  std::vector<Nodo> cuerpo;
  for (std::size_t f = 0; f < 1000; ++f) {
    Nodo fila;
    fila.id = siguiente++;
    fila.rol = Rol::ListItem;
    fila.bounds = Bounds{0, double(f) * 24, 240, double(f) * 24 + 24};
    fila.label = almacen->texto("Capa " + std::to_string(f) + " · normal · 100 %");
    fila.toggled = f == activa;
    fila.add_action(Accion::Click);
    std::uint64_t* h = almacen->hijos(6);
    for (std::size_t k = 0; k < 6; ++k) {
      Nodo n;
      n.id = siguiente++;
      n.rol = k == 0 ? Rol::Button : Rol::GenericContainer;
      n.bounds = Bounds{double(k) * 40, double(f) * 24, double(k) * 40 + 40, double(f) * 24 + 24};
      n.label = almacen->texto(k == 0 ? "Visible" : "Capa " + std::to_string(f));
      if (k == 0) n.add_action(Accion::Click);
      h[k] = n.id;
      cuerpo.push_back(std::move(n));
    }
    fila.children = Hijos::vista(h, 6);
    filas.push_back(fila.id);
    cuerpo.push_back(std::move(fila));
  }
  Nodo raiz;
  raiz.id = 1;
  raiz.rol = Rol::Window;
  raiz.label = almacen->texto("morvex · editor de imágenes por capas");
  std::uint64_t* h = almacen->hijos(1);
  h[0] = 1000;
  raiz.children = Hijos::vista(h, 1);
  Nodo lista;
  lista.id = 1000;
  lista.rol = Rol::List;
  std::uint64_t* hf = almacen->hijos(filas.size());
  std::copy(filas.begin(), filas.end(), hf);
  lista.children = Hijos::vista(hf, std::uint32_t(filas.size()));
  u.nodes.push_back(std::move(raiz));
  u.nodes.push_back(std::move(lista));
  for (auto& n : cuerpo) u.nodes.push_back(std::move(n));
  u.almacen = std::move(almacen);
  return u;
}

void BM_PuenteIndexarYComparar(benchmark::State& st) {
  const auto a = std::make_shared<const TreeUpdate>(ventana(998));
  const auto b = std::make_shared<const TreeUpdate>(ventana(997));
  auto actual = indexar(a);
  bool segundo = true;
  std::size_t cambios = 0;
  for (auto _ : st) {
    auto nueva = indexar(segundo ? b : a);
    cambios = diferencias(*actual, *nueva).size();
    actual = std::move(nueva);
    segundo = !segundo;
  }
  st.counters["nodos"] = double(a->nodes.size());
  st.counters["eventos"] = double(cambios);
}
BENCHMARK(BM_PuenteIndexarYComparar)->Unit(benchmark::kMicrosecond);

}  // namespace
