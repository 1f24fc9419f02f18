// The model-setting operations of the AI section.
#include <gtest/gtest.h>

#include "zett_config/config.hpp"

using namespace zett_config;

namespace {

// Starts from the default section and gives each entry the backend "b-" plus its name, so a test
// can tell from the backend which entry an operation used.
AiConfig con(std::initializer_list<const char*> nombres) {
  AiConfig ai = ZettConfig::ai_por_defecto();
  for (const char* n : nombres) ai.ias.push_back(NamedLlm{n, LlmSettings{std::string("b-") + n, "", "", "", ""}});
  return ai;
}

// Reads the list directly, without the main model's name that AiConfig::nombres() includes.
std::vector<std::string> nombres_de(const AiConfig& ai) {
  std::vector<std::string> v;
  for (const NamedLlm& e : ai.ias) v.push_back(e.nombre);
  return v;
}

TEST(Ai, Defaults) {
  AiConfig ai = ZettConfig{}.ai;
  EXPECT_EQ(ai.principal_label(), "principal");
  EXPECT_EQ(ai.nombres(), std::vector<std::string>{"principal"});
  // Comparing addresses shows that resolve returns the stored settings themselves, not a copy.
  EXPECT_EQ(&ai.resolve("chat", "mail"), &ai.llm);
  EXPECT_TRUE(ai.llm.is_set());
  // An "ai" object that is present but empty differs from a default configuration: its main model
  // is unset, though it still has the label "principal".
  AiConfig vacia = ZettConfig::de_json(R"({"ai": {}})")->ai;
  EXPECT_FALSE(vacia.llm.is_set());
  EXPECT_EQ(vacia.nombres(), std::vector<std::string>{"principal"});
  LlmSettings blanco;
  blanco.backend = " \t";
  EXPECT_FALSE(blanco.is_set());
}

TEST(Ai, UniqueNames) {
  AiConfig ai = ZettConfig::ai_por_defecto();
  EXPECT_EQ(ai.agregar_ia(), "IA");
  EXPECT_EQ(ai.agregar_ia(), "IA 2");
  EXPECT_EQ(ai.agregar_ia(), "IA 3");
  EXPECT_EQ(ai.ias.back().llm, LlmSettings{});
  // A blank request falls back to "IA", which by now is taken along with 2 and 3, so the next free
  // number is 4.
  EXPECT_EQ(ai.nombre_ia_unico("  "), "IA 4");
  EXPECT_EQ(ai.nombre_ia_unico(" Otro "), "Otro");

  AiConfig p = ZettConfig::ai_por_defecto();
  // The main model's name counts as taken too, even though the list is empty.
  p.principal_nombre = "IA";
  EXPECT_EQ(p.agregar_ia(), "IA 2");
}

TEST(Ai, Duplicate) {
  AiConfig ai = ZettConfig::ai_por_defecto();
  EXPECT_EQ(ai.duplicar_ia("principal"), "principal copia");
  EXPECT_EQ(ai.ias.back().llm.backend, "deepseek");
  // The first copy gets no number; numbering starts at 2 with the second.
  EXPECT_EQ(ai.duplicar_ia("principal"), "principal copia 2");
  auto antes = ai.ias;
  EXPECT_EQ(ai.duplicar_ia("nadie"), std::nullopt);
  EXPECT_EQ(ai.ias, antes);
  // The source's settings are copied even when the list grows under them.
  AiConfig b = con({"A"});
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(b.duplicar_ia("A"));
  EXPECT_EQ(b.ias.back().llm.backend, "b-A");
}

TEST(Ai, Delete) {
  // One listed entry shares the main model's name. Deleting by that name is refused, and the
  // listed entry stays as well.
  AiConfig ai = con({"A", "B", "principal"});
  EXPECT_FALSE(ai.eliminar_ia("principal"));
  EXPECT_EQ(ai.ias.size(), 3u);
  ai.por_rol = {{"chat", "A"}, {"code", "B"}};
  ai.por_app = {{"mail", "A"}};
  EXPECT_TRUE(ai.eliminar_ia("A"));
  EXPECT_EQ(nombres_de(ai), (std::vector<std::string>{"B", "principal"}));
  // Assignments to the deleted entry go with it, by role and by app, while "code" keeps pointing
  // at B.
  EXPECT_EQ(ai.por_rol, (std::map<std::string, std::string>{{"code", "B"}}));
  EXPECT_TRUE(ai.por_app.empty());
  // A map left empty is not written at all.
  EXPECT_EQ(ai.a_json().find("por_app"), nullptr);
  EXPECT_FALSE(ai.eliminar_ia("A"));
}

TEST(Ai, Rename) {
  AiConfig ai = con({"A", "X"});
  // The second pair has "A" as its role key. Renaming must rewrite only the values that name the
  // model, so this key has to survive.
  ai.por_rol = {{"chat", "A"}, {"A", "X"}};
  ai.por_app = {{"mail", "A"}};
  EXPECT_TRUE(ai.renombrar_ia("A", "  B "));
  EXPECT_EQ(nombres_de(ai), (std::vector<std::string>{"B", "X"}));
  EXPECT_EQ(ai.por_rol, (std::map<std::string, std::string>{{"chat", "B"}, {"A", "X"}}));
  EXPECT_EQ(ai.por_app.at("mail"), "B");

  // Four refusals that change nothing: the main model's name, another entry's name, a blank name
  // and an unknown source. Keeping one's own name is no clash and succeeds.
  EXPECT_FALSE(ai.renombrar_ia("B", "principal"));
  EXPECT_FALSE(ai.renombrar_ia("B", "X"));
  EXPECT_FALSE(ai.renombrar_ia("B", "   "));
  EXPECT_FALSE(ai.renombrar_ia("nadie", "Z"));
  EXPECT_EQ(nombres_de(ai), (std::vector<std::string>{"B", "X"}));
  EXPECT_TRUE(ai.renombrar_ia("B", "B"));

  ai.por_rol["r"] = "principal";
  // The main model is renamed through its label, and roles that point to it follow.
  EXPECT_TRUE(ai.renombrar_ia("principal", "C"));
  EXPECT_EQ(ai.principal_nombre, "C");
  EXPECT_EQ(ai.por_rol.at("r"), "C");

  // The old name may be a view into the name being replaced.
  EXPECT_TRUE(ai.renombrar_ia(ai.ias[1].nombre, "Y"));
  // Role "A" pointed at X, the entry just renamed, so its value is now Y.
  EXPECT_EQ(ai.por_rol.at("A"), "Y");
}

TEST(Ai, SetField) {
  AiConfig ai = con({"A"});
  // Refused for an unknown field, for a field in the wrong case and for an unknown entry.
  EXPECT_FALSE(ai.set_ia_campo("A", "alcance", "x"));
  EXPECT_FALSE(ai.set_ia_campo("A", "Model", "x"));
  EXPECT_FALSE(ai.set_ia_campo("nadie", "model", "x"));
  // api_key was already empty, so true means that the field was found, not that its value changed.
  EXPECT_TRUE(ai.set_ia_campo("A", "api_key", ""));
  EXPECT_TRUE(ai.set_ia_campo("A", "model", "  m "));
  // Values are stored as given, blanks included, unlike names, which are trimmed.
  EXPECT_EQ(ai.ias[0].llm.model, "  m ");
  EXPECT_TRUE(ai.set_ia_campo("principal", "endpoint", "e"));
  EXPECT_EQ(ai.llm.endpoint, "e");
}

TEST(Ai, Promote) {
  AiConfig ai = con({"A", "B", "C"});
  LlmSettings viejo = ai.llm;
  EXPECT_FALSE(ai.hacer_principal("principal"));
  EXPECT_FALSE(ai.hacer_principal("nadie"));
  EXPECT_TRUE(ai.hacer_principal("B"));
  EXPECT_EQ(ai.principal_nombre, "B");
  EXPECT_EQ(ai.llm.backend, "b-B");
  // Promotion is a swap: the old main model takes B's place in the list under its own label, so
  // the order holds and no settings are lost.
  EXPECT_EQ(nombres_de(ai), (std::vector<std::string>{"A", "principal", "C"}));
  EXPECT_EQ(ai.ias[1].llm, viejo);
}

TEST(Ai, Resolve) {
  AiConfig ai = con({"A"});
  ai.por_app = {{"mail", "ghost"}, {"blank", "  "}};
  ai.por_rol = {{"chat", "A"}, {"self", "principal"}};
  // The app's assignment comes before the role's even when it names a missing entry: "ghost" leads
  // to the main model, not to the role's A.
  EXPECT_EQ(&ai.resolve("chat", "mail"), &ai.llm);
  EXPECT_EQ(&ai.resolve("chat", std::nullopt), &ai.ias[0].llm);
  // An app with no assignment leaves the choice to the role.
  EXPECT_EQ(&ai.resolve("chat", "otra"), &ai.ias[0].llm);
  EXPECT_EQ(&ai.resolve(std::nullopt, "blank"), &ai.llm);
  EXPECT_EQ(&ai.resolve("self", std::nullopt), &ai.llm);
  EXPECT_EQ(&ai.resolve(std::nullopt, std::nullopt), &ai.llm);
}

TEST(Ai, RepeatedNamesActOnTheFirst) {
  // Names can repeat when entries are pushed directly. The differing backend shows which of the
  // two each call reaches.
  AiConfig ai = con({"A", "A"});
  ai.ias[1].llm.backend = "segundo";
  EXPECT_EQ(ai.por_nombre("A")->backend, "b-A");
  ai.por_rol = {{"r", "A"}};
  EXPECT_EQ(ai.resolve("r", std::nullopt).backend, "b-A");
  EXPECT_TRUE(ai.set_ia_campo("A", "model", "m"));
  EXPECT_EQ(ai.ias[0].llm.model, "m");
  EXPECT_EQ(ai.ias[1].llm.model, "");
  EXPECT_TRUE(ai.hacer_principal("A"));
  EXPECT_EQ(ai.llm.backend, "b-A");
  // Only the first A was swapped out; the second keeps its place and settings.
  EXPECT_EQ(ai.ias[1].llm.backend, "segundo");
}

TEST(Ai, WrittenForm) {
  AiConfig ai;
  auto v = ai.a_json();
  EXPECT_EQ(v.find("ias"), nullptr);
  EXPECT_EQ(v.find("por_rol"), nullptr);
  ASSERT_NE(v.find("principal_nombre"), nullptr);
  ai.ias.push_back(NamedLlm{"A", {}});
  // e is a copy of the element, taken before the temporary JSON value it came from is destroyed.
  auto e = ai.a_json().find("ias")->if_array()->at(0);
  // The name plus five settings: empty settings are written too, unlike empty lists and maps.
  EXPECT_EQ(e.if_object()->size(), 6u);
  EXPECT_NE(e.find("api_key"), nullptr);

  // The unknown key "otra" is skipped without an error, and the key after it is still read.
  auto r = ZettConfig::de_json(R"({"ai": {"ias": [{"nombre": "A", "otra": [1], "model": "m"}]}})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->ai.ias[0].llm.model, "m");
}

}  // namespace
