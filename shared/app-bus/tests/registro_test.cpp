#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "comun.hpp"
#include "app_bus/registry.hpp"

namespace app_bus {
namespace {
namespace fs = std::filesystem;
using namespace prueba;

AppEntry entrada_app(std::string id, std::string label, std::vector<std::string> handles = {},
                     std::optional<std::string> category = std::nullopt) {
  AppEntry e;
  e.id = std::move(id);
  e.label = std::move(label);
  e.launch.caso = Launch::Process{"p", {}};
  e.handles = std::move(handles);
  e.category = std::move(category);
  return e;
}

std::vector<std::string> etiquetas(const AppRegistry& r) {
  std::vector<std::string> out;
  for (const auto& e : r.entries) out.push_back(e.label);
  return out;
}

TEST(Registry, DefaultsAloneSorted) {
  auto r = with_defaults_de({}, {});
  ASSERT_EQ(r.entries.size(), 39u);
  EXPECT_TRUE(std::is_sorted(r.entries.begin(), r.entries.end(),
                             [](const AppEntry& a, const AppEntry& b) { return a.label < b.label; }));
}

TEST(Registry, AppFilesMergeById) {
  AppEntry sobre = entrada_app("morvex", "Morvex nuevo", {"image/", "image/x-foo"});
  sobre.launch.caso = Launch::Process{"morvex2", {"--x"}};
  AppEntry otra = entrada_app("nueva", "Nueva app");
  AppEntry otra2 = entrada_app("nueva", "Nueva app 2", {"text/plain"}, std::string("taller"));
  auto r = with_defaults_de({sobre, otra, otra2}, {});
  ASSERT_EQ(r.entries.size(), 40u);
  const AppEntry* m = r.get("morvex");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->handles, (std::vector<std::string>{"image/", "image/x-foo"}));
  EXPECT_EQ(m->label, "Morvex nuevo");
  EXPECT_EQ(m->launch, (Launch{Launch::Process{"morvex2", {"--x"}}}));
  EXPECT_EQ(m->icon, std::optional<std::string>("◧"));  // the app file had none
  EXPECT_EQ(m->category, std::optional<std::string>("estudio"));
  const AppEntry* n = r.get("nueva");
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->label, "Nueva app 2");
  EXPECT_EQ(n->handles, (std::vector<std::string>{"text/plain"}));
  EXPECT_EQ(n->category, std::optional<std::string>("taller"));
}

TEST(Registry, DesktopEntriesByLowercasedLabel) {
  auto r = with_defaults_de({entrada_app("x", "Éxito")},
                            {entrada_app("d1.desktop", "éxito"), entrada_app("d2.desktop", "AGENDA"),
                             entrada_app("d3.desktop", "Visor"), entrada_app("d4.desktop", "VISOR"),
                             entrada_app("d5.desktop", "Ωmega")});
  std::vector<std::string> ids;
  for (const auto& e : r.entries)
    if (e.id.ends_with(".desktop")) ids.push_back(e.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"d3.desktop", "d5.desktop"}));
  auto m = merged_de({entrada_app("x", "Éxito")},
                     {entrada_app("d1.desktop", "ÉXITO"), entrada_app("d2.desktop", "Otra")});
  EXPECT_EQ(etiquetas(m), (std::vector<std::string>{"Otra", "Éxito"}));
}

TEST(Registry, Lookups) {
  auto r = AppRegistry::nuevo({entrada_app("same", "b"), entrada_app("same", "a"),
                               entrada_app("x", "c", {"image/"}, std::string("")),
                               entrada_app("y", "ab", {}, std::string("taller"))});
  EXPECT_EQ(etiquetas(r), (std::vector<std::string>{"a", "ab", "b", "c"}));
  EXPECT_EQ(r.get("same")->label, "a");
  EXPECT_EQ(r.get("nadie"), nullptr);
  auto vacia = r.in_category("");
  ASSERT_EQ(vacia.size(), 1u);
  EXPECT_EQ(vacia[0]->id, "x");
  EXPECT_EQ(r.in_category("Taller").size(), 0u);
  EXPECT_EQ(r.handlers_for("image/png").size(), 1u);
}

TEST(Registry, DiscoverReadsOnlyTomlFilesAndReports) {
  Dir d;
  d.archivo("a.toml", "id=\"a\"\nlabel=\"Beta\"\n[launch]\nexec=\"p\"\n");
  d.archivo("b.TOML", "id=\"b\"\nlabel=\"B\"\n[launch]\nexec=\"p\"\n");
  d.archivo("c.toml.bak", "id=\"c\"\nlabel=\"C\"\n[launch]\nexec=\"p\"\n");
  d.archivo("roto.toml", "id = [\n");
  d.archivo("sin \"lanzar\"\t.toml", "id=\"s\"\nlabel=\"S\"\n");
  d.archivo("latin1.toml", "id=\"l\"\nlabel=\"\xe9\"\n[launch]\nexec=\"p\"\n");
  fs::create_directory(d.p / "carpeta.toml");
  fs::create_directory(d.p / "sub");
  d.archivo("sub/x.toml", "id=\"x\"\nlabel=\"X\"\n[launch]\nexec=\"p\"\n");
  testing::internal::CaptureStderr();
  auto r = discover_en(d.p);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(etiquetas(r), (std::vector<std::string>{"Beta"}));
  const std::string q = ruta_citada(d.p);
  auto cita = [&](const std::string& name) { return q.substr(0, q.size() - 1) + "/" + name + "\""; };
  EXPECT_NE(err.find("app-bus: " + cita("roto.toml") + " no declara una app válida\n"), std::string::npos) << err;
  EXPECT_NE(err.find("app-bus: " + q.substr(0, q.size() - 1) + "/sin \\\"lanzar\\\"\\t.toml\" no declara una app válida\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("app-bus: no se pudo leer " + cita("latin1.toml") + ": el archivo no es texto UTF-8 válido\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 3);
  EXPECT_TRUE(discover_en(d.p / "no-existe").entries.empty());
  EXPECT_TRUE(discover_en(std::nullopt).entries.empty());
}

TEST(Registry, QuotedPaths) {
  EXPECT_EQ(ruta_citada("/a\\b\"c\nd\re\tf\x01g\x7f"), "\"/a\\\\b\\\"c\\nd\\re\\tf\\u{01}g\\u{7f}\"");
  EXPECT_EQ(ruta_citada("/x\xff"), "\"/x\uFFFD\"");
}

}  // namespace
}  // namespace app_bus
