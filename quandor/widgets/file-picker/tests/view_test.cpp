// The quick-open panel: header texts, the row window around the selection, row labels,
// message copies and the query field's events, and its pixels against a committed picture.
#include "quandor_module_file_picker/view.hpp"

#include <gtest/gtest.h>

#include "golden.hpp"
#include "quandor_icons/paint.hpp"
#include "sidebar_harness.hpp"

namespace qfp = quandor_module_file_picker;
namespace fs = std::filesystem;
namespace qc = quandor_compositor;
namespace ti = quandor_widget_text_input;

namespace {

std::vector<fs::path> numbered(std::size_t n) {
  std::vector<fs::path> out;
  for (std::size_t i = 0; i < n; ++i)
    out.emplace_back(i % 3 == 2 ? "/home/ana/fotos/viaje/img_" + std::to_string(i) + ".png"
                                : "/home/ana/fotos/img_" + std::to_string(i) + ".png");
  return out;
}

qfp::PickerState estado(std::span<const fs::path> e, std::size_t selected) {
  qfp::PickerState s = qfp::PickerState::new_(e, "/home/ana/fotos");
  s.selected = selected;
  return s;
}

struct Wrapped {
  qfp::PickerMsg m;
};

qc::View panel(const qfp::PickerState& s, std::span<const fs::path> e) {
  return qfp::view(s, e, "/home/ana/fotos", qfp::PickerStyle::from_theme(quandor_theme::Theme::default_()),
                   [](qfp::PickerMsg m) { return qc::Message(Wrapped{std::move(m)}); });
}

// The rows' labels, top to bottom, and the highlighted one's position among them.
struct Filas {
  std::vector<std::string> labels;
  std::optional<std::size_t> highlighted_row;
};
Filas filas(const qc::View& v, const qfp::PickerStyle& st) {
  Filas f;
  for (std::size_t k = 2; k < v.kids.size(); ++k) {
    const qc::View& row = v.kids[k];
    f.labels.push_back(row.kids.at(0).text_spec->text);
    if (row.background_v == quandor_icons::to_scene(st.selected)) f.highlighted_row = k - 2;
  }
  return f;
}

}  // namespace

TEST(FilePickerView, HeaderAndRowWindow) {
  const auto st = qfp::PickerStyle::from_theme(quandor_theme::Theme::default_());
  struct Case {
    std::size_t entries, selected;
    const char* header;
    std::size_t first_row, rows, highlighted;
  };
  const Case cases[] = {
      {30, 0, "file picker \xc2\xb7 1 / 30 \xc2\xb7 \xe2\x86\x93\xe2\x86\x91 navega \xc2\xb7 Enter abre \xc2\xb7 Esc cierra",
       0, 9, 0},
      {30, 8, "file picker \xc2\xb7 9 / 30 \xc2\xb7 \xe2\x86\x93\xe2\x86\x91 navega \xc2\xb7 Enter abre \xc2\xb7 Esc cierra",
       0, 9, 8},
      {30, 9, "file picker \xc2\xb7 10 / 30 \xc2\xb7 \xe2\x86\x93\xe2\x86\x91 navega \xc2\xb7 Enter abre \xc2\xb7 Esc cierra",
       1, 9, 8},
      {30, 20, "file picker \xc2\xb7 21 / 30 \xc2\xb7 \xe2\x86\x93\xe2\x86\x91 navega \xc2\xb7 Enter abre \xc2\xb7 Esc cierra",
       12, 9, 8},
      {30, 29, "file picker \xc2\xb7 30 / 30 \xc2\xb7 \xe2\x86\x93\xe2\x86\x91 navega \xc2\xb7 Enter abre \xc2\xb7 Esc cierra",
       21, 9, 8},
      {5, 3, "file picker \xc2\xb7 4 / 5 \xc2\xb7 \xe2\x86\x93\xe2\x86\x91 navega \xc2\xb7 Enter abre \xc2\xb7 Esc cierra",
       0, 5, 3},
  };
  for (const Case& c : cases) {
    const auto e = numbered(c.entries);
    const auto s = estado(e, c.selected);
    const qc::View v = panel(s, e);
    EXPECT_EQ(v.kids.at(0).kids.at(0).text_spec->text, c.header) << c.entries << "/" << c.selected;
    const Filas f = filas(v, st);
    ASSERT_EQ(f.labels.size(), c.rows) << c.selected;
    EXPECT_EQ(f.labels[0], qfp::row_label("/home/ana/fotos", e[s.filtered[c.first_row]])) << c.selected;
    EXPECT_EQ(f.highlighted_row, c.highlighted) << c.selected;
  }

  // No entries at all: the no-match text, only the header and the query row.
  const std::vector<fs::path> none;
  const qc::View v = panel(estado(none, 0), none);
  EXPECT_EQ(v.kids.size(), 2u);
  EXPECT_EQ(v.kids[0].kids[0].text_spec->text, "file picker \xc2\xb7 sin matches \xc2\xb7 0 archivos \xc2\xb7 Esc cierra");
  // Entries but no match for the query: the count is of every entry.
  const auto e = numbered(12);
  auto s = estado(e, 0);
  s.filtered.clear();
  EXPECT_EQ(panel(s, e).kids[0].kids[0].text_spec->text,
            "file picker \xc2\xb7 sin matches \xc2\xb7 12 archivos \xc2\xb7 Esc cierra");
}

TEST(FilePickerView, StaleIndicesAreSkipped) {
  const auto e = numbered(3);
  auto s = estado(e, 1);
  s.filtered = {0, 7, 2, 99};
  const auto f = filas(panel(s, e), qfp::PickerStyle::from_theme(quandor_theme::Theme::default_()));
  EXPECT_EQ(f.labels, (std::vector<std::string>{"img_0.png", "img_2.png    viaje"}));
  EXPECT_FALSE(f.highlighted_row);  // the selected position held a stale index
}

TEST(FilePickerView, RowLabels) {
  struct Case {
    const char* root;
    std::string path;
    const char* label;
  };
  const Case cases[] = {
      {"/r", "/r/a.png", "a.png"},
      {"/r", "/r/sub/dir/a.png", "a.png    sub/dir"},
      {"/r/", "/r//sub//a.png", "a.png    sub"},
      {"/r", "/otro/sitio/a.png", "a.png    /otro/sitio"},
      {"", "rel/a.png", "a.png    rel"},
      {"/r", "/r/sub/\xff\xfe.png", "?"},
      {"/r", "/r/sub/", "?"},
      {"/r", "/r/caf\xc3\xa9/\xc3\xb1u.svg", "\xc3\xb1u.svg    caf\xc3\xa9"},
      {"/r", "/r/d\xff/a.png", "a.png    d\xef\xbf\xbd"},
  };
  for (const Case& c : cases) EXPECT_EQ(qfp::row_label(c.root, c.path), c.label) << c.path;
  // A name of any length is kept whole (the row's text clips, nothing is cut here).
  const std::string largo(5000, 'x');
  EXPECT_EQ(qfp::row_label("/r", "/r/" + largo), largo);
}

TEST(FilePickerView, QueryFieldSendsInputMessages) {
  const auto e = numbered(4);
  const auto s = estado(e, 0);
  vista::Marco f = vista::montar(panel(s, e), 400, 220, false);
  const auto campo = f.buscar("filtro: nombre o ruta\xe2\x80\xa6");
  ASSERT_TRUE(campo);
  // The field's press handler yields an Input message wrapped by the caller's constructor.
  qc::Message got;
  for (std::size_t i = *campo; i < f.m.nodes[*campo].subtree_end && !got; ++i)
    if (f.m.nodes[i].raro().on_click_at) got = (*f.m.nodes[i].raro().on_click_at)(5, 5, 100, 20);
  ASSERT_TRUE(got) << "no press handler in the query field";
  const auto* w = got.como<Wrapped>();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->m.tag(), 3);
  // Rows carry no click behaviour.
  for (std::size_t k = 0; k < f.m.nodes.size(); ++k)
    if (f.m.nodes[k].text && f.m.nodes[k].text->text.starts_with("img_")) {
      EXPECT_FALSE(f.m.nodes[k].on_click);
      EXPECT_FALSE(f.m.nodes[k].hover_background);
    }
  // The panel is 220 high and its children do not shrink: the ninth row overhangs by 4.
  EXPECT_EQ(f.caja(0).h, 220);
}

TEST(FilePickerView, CloneKeepsEveryCase) {
  quandor_entrada::KeyEvent k;
  k.key = std::string("\xc3\xb1");
  k.text = "\xc3\xb1";
  k.modifiers.shift = true;
  k.repeat = true;
  qfp::PickerMsg key{qfp::PickerMsg::Key{k}};
  qfp::PickerMsg named{qfp::PickerMsg::Key{quandor_entrada::KeyEvent{quandor_entrada::NamedKey::ArrowDown, std::nullopt, {}}}};
  qfp::PickerMsg input{qfp::PickerMsg::Input{ti::TextInputEvent{ti::evento::Ime{}}}};
  qfp::PickerMsg mover{qfp::PickerMsg::Move{-3}};

  const auto ck = key.clone();
  ASSERT_EQ(ck.tag(), 2);
  const auto& ke = std::get<qfp::PickerMsg::Key>(ck.v).event;
  EXPECT_EQ(std::get<std::string>(ke.key), "\xc3\xb1");
  EXPECT_EQ(ke.text, "\xc3\xb1");
  EXPECT_TRUE(ke.modifiers.shift);
  EXPECT_TRUE(ke.repeat);
  // A deep copy: changing the original leaves the copy.
  std::get<qfp::PickerMsg::Key>(key.v).event.text = "z";
  EXPECT_EQ(ke.text, "\xc3\xb1");
  EXPECT_EQ(std::get<quandor_entrada::NamedKey>(std::get<qfp::PickerMsg::Key>(named.clone().v).event.key),
            quandor_entrada::NamedKey::ArrowDown);
  EXPECT_EQ(input.clone().tag(), 3);
  EXPECT_TRUE(std::holds_alternative<ti::evento::Ime>(std::get<qfp::PickerMsg::Input>(input.clone().v).event));
  EXPECT_EQ(std::get<qfp::PickerMsg::Move>(mover.clone().v).step, -3);
  EXPECT_EQ(qfp::PickerMsg{qfp::PickerMsg::Accept{}}.clone().tag(), 5);

  // A message without a case copies as Nothing.
  struct Bomb {
    operator qfp::PickerMsg::Key() const { throw 1; }
  };
  qfp::PickerMsg broken{qfp::PickerMsg::Cancel{}};
  try {
    broken.v.emplace<qfp::PickerMsg::Key>(Bomb{});
  } catch (int) {
  }
  ASSERT_TRUE(broken.v.valueless_by_exception());
  EXPECT_EQ(broken.tag(), 255);
  EXPECT_EQ(broken.clone().tag(), 0);
}

TEST(FilePickerView, Golden) {
  const auto e = numbered(30);
  const auto s = estado(e, 20);
  vista::Marco f = vista::montar(panel(s, e), 420, 220);
  golden::compare(golden::render(f.scene, 420, 220, {0.05f, 0.06f, 0.08f, 1}),
                  fs::path(TEST_DATA_DIR) / "picker_30_at_20.png");
}
