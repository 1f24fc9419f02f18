// The multi-line area: wrapping into rows, the row of a position, and the two-dimensional
// pointer and key operations of the state, also over CR LF, lone CR, NEL and LS lines.
#include "quandor_widget_text_input/area.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace quandor_widget_text_input;
using quandor_entrada::Modifiers;
using quandor_entrada::NamedKey;
using quandor_widget_text_editor::core::MemClipboard;
using quandor_widget_text_editor::core::Pos;
using Rows = std::vector<VisualRow>;

namespace {

const Metricas kMono = Metricas::mono(13);

float cell() {
  static const float w = medir_crudo("0", kMono);
  return w;
}

// A box whose available width holds `chars` monospace cells.
float caja(float chars) { return chars * cell() + kMono.relleno_izq + kMono.relleno_der; }

KeyEvent tecla(NamedKey k, Modifiers m = {}) {
  KeyEvent e;
  e.key = k;
  e.modifiers = m;
  return e;
}

KeyEvent texto(const char* t) {
  KeyEvent e;
  e.key = std::string(t);
  e.text = std::string(t);
  return e;
}

constexpr Modifiers kShift{true, false, false, false};
constexpr Modifiers kCtrl{false, true, false, false};
constexpr Modifiers kAlt{false, false, true, false};

// A multi-line state in the monospace family with room for `chars` cells per row.
TextInputState area(std::string_view text, float chars) {
  TextInputState s = TextInputState::multiline();
  s.set_metricas(kMono);
  s.fijar_ancho_caja(caja(chars));
  s.set_text(text);
  return s;
}

// The x of column c of a row that starts at column 0.
float x_of(std::size_t c) { return kMono.relleno_izq + static_cast<float>(c) * cell(); }
// The y of the middle of row r.
float y_de(std::size_t r) { return kMono.relleno_sup + (static_cast<float>(r) + 0.5f) * kMono.alto_linea; }

}  // namespace

TEST(AreaLayout, MonospaceRows) {
  struct Case {
    const char* text;
    float chars;  // available width in cells (NaN and <= 1 px keep lines whole)
    Rows rows;
  };
  const float kNothing = 1.0f / 100.0f;  // a width above 0 but below one pixel
  const Case cases[] = {
      {"", 10, {{0, 0, 0}}},
      {"a\n", 10, {{0, 0, 1}, {1, 0, 0}}},
      {"hello world", 6.5f, {{0, 0, 6}, {0, 6, 11}}},
      {"hello world", 11.5f, {{0, 0, 11}}},
      {"abcdefghij", 4.5f, {{0, 0, 4}, {0, 4, 8}, {0, 8, 10}}},
      {"abc", 0.5f, {{0, 0, 1}, {0, 1, 2}, {0, 2, 3}}},  // no char fits: one per row
      {"a b c d", 4.5f, {{0, 0, 4}, {0, 4, 7}}},
      {"aaa bbbbbbb", 5.5f, {{0, 0, 4}, {0, 4, 9}, {0, 9, 11}}},
      {"aaa\xc2\xa0" "bbbbbbb", 5.5f, {{0, 0, 5}, {0, 5, 10}, {0, 10, 11}}},  // only U+0020 breaks
      {"\xc3\xb1\xc3\xb1\xc3\xb1\xc3\xb1\xc3\xb1", 2.5f, {{0, 0, 2}, {0, 2, 4}, {0, 4, 5}}},
      {"hello world\nx", kNothing, {{0, 0, 11}, {1, 0, 1}}},
      {"ab\r\ncd\ref\xc2\x85gh\xe2\x80\xa8ij\xe2\x80\xa9\x0bk\x0c", 10,
       {{0, 0, 2}, {1, 0, 2}, {2, 0, 2}, {3, 0, 2}, {4, 0, 2}, {5, 0, 0}, {6, 0, 1}, {7, 0, 0}}},
      {"\n\n", 3, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}},
  };
  for (const auto& c : cases) {
    const float w = c.chars == kNothing ? kNothing : c.chars * cell();
    EXPECT_EQ(visual_layout(c.text, w, kMono), c.rows) << c.text << " / " << c.chars;
  }
  for (float w : {0.0f, 1.0f, -5.0f, std::nanf("")})
    EXPECT_EQ(visual_layout("hello world\nx", w, kMono), (Rows{{0, 0, 11}, {1, 0, 1}})) << w;
  EXPECT_EQ(visual_layout("hello world", INFINITY, kMono), (Rows{{0, 0, 11}}));
}

TEST(AreaLayout, DefaultFamilyBreaksAfterTheSpace) {
  const Metricas m;
  const std::string t = "hello world";
  const float six = seg_width(t, 0, 6, m), seven = seg_width(t, 0, 7, m);
  ASSERT_LT(six, seven);
  EXPECT_EQ(visual_layout(t, (six + seven) / 2, m), (Rows{{0, 0, 6}, {0, 6, 11}}));
  // A word wider than the box is cut at its longest fitting prefix.
  const std::string w = "supercalifragilistico";
  const Rows cut = visual_layout(w, seg_width(w, 0, 5, m) + 0.01f, m);
  ASSERT_GE(cut.size(), 2u);
  EXPECT_EQ(cut[0], (VisualRow{0, 0, 5}));
  EXPECT_EQ(cut.back().fin, 21u);
}

TEST(AreaLayout, SizesOfNoUseStillGiveRows) {
  // Whatever the font size measures to, every char lands on a row and nothing loops.
  for (float size : {std::nanf(""), -13.0f, 0.0f, 1e30f, INFINITY}) {
    Metricas m = kMono;
    m.tamano = size;
    const Rows rows = visual_layout("hola mundo\nab", 50.0f, m);
    ASSERT_FALSE(rows.empty()) << size;
    EXPECT_EQ(rows.back(), (VisualRow{1, rows.back().inicio, 2})) << size;
    TextInputState s = TextInputState::multiline();
    s.set_metricas(m);
    s.fijar_ancho_caja(80);
    s.set_text("hola mundo");
    s.move_vertical_visual(-1, false);
    s.move_horizontal_visual(true, false);
    (void)s.line_col_at(30, 30);
    (void)s.avance_en_renglon();
  }
}

TEST(AreaLayout, MeasuringHelpers) {
  const Metricas m;
  EXPECT_EQ(seg_width("hola", 2, 2, m), 0.0f);
  EXPECT_EQ(seg_width("hola", 3, 1, m), 0.0f);
  EXPECT_EQ(seg_width("hola", 5, 9, m), 0.0f);
  EXPECT_EQ(seg_width("hola", 1, 99, m), medir_crudo("ola", m));
  EXPECT_FLOAT_EQ(seg_width("hello world", 0, 11, kMono), 11 * cell());
  EXPECT_EQ(nth_line("a\nb\r\nc", 1), "b");
  EXPECT_EQ(nth_line("a\nb\r\nc", 2), "c");
  EXPECT_EQ(nth_line("a\nb", 7), "");
  EXPECT_EQ(nth_line("", 0), "");
  EXPECT_EQ(available_width(1.0f, kMono), 0.0f);
  EXPECT_EQ(available_width(10.0f, kMono), 0.0f);  // less than the paddings
  EXPECT_EQ(available_width(114.0f, kMono), 100.0f);
  EXPECT_EQ(available_width(std::nanf(""), kMono), 0.0f);
  Metricas rare = kMono;
  rare.relleno_izq = std::nanf("");
  EXPECT_EQ(available_width(200.0f, rare), 0.0f);
}

TEST(AreaLayout, RowOfAPosition) {
  const Rows rows{{0, 0, 6}, {0, 6, 11}, {1, 0, 0}, {2, 0, 3}};
  struct Case {
    std::size_t line, col, row;
  };
  const Case cases[] = {
      {0, 0, 0}, {0, 5, 0}, {0, 6, 1},  // the end of a wrapped row belongs to the next row
      {0, 11, 1}, {0, 12, 1},           // the line's end, and past it (inside its break)
      {1, 0, 2}, {1, 3, 2}, {2, 3, 3}, {7, 0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(caret_vrow(rows, c.line, c.col), c.row) << c.line << "," << c.col;
  EXPECT_EQ(caret_vrow({}, 3, 3), 0u);
}

TEST(Area, EmptyTextAndCounters) {
  TextInputState s = area("", 10.5f);
  EXPECT_TRUE(s.en_primer_renglon_visual());
  EXPECT_TRUE(s.en_ultimo_renglon_visual());
  EXPECT_EQ(s.renglones_visuales(), 1u);
  EXPECT_EQ(s.avance_en_renglon(), (std::pair<std::size_t, std::size_t>{0, 10}));
  EXPECT_FLOAT_EQ(s.ancho_caracter(), cell());
  s.set_text("hello world");
  s.fijar_ancho_caja(caja(6.5f));
  EXPECT_EQ(s.renglones_visuales(), 2u);
  EXPECT_EQ(s.avance_en_renglon(), (std::pair<std::size_t, std::size_t>{6, 6}));
  EXPECT_EQ(s.renglones_visuales_de("a\nb\nc"), 3u);
  EXPECT_EQ(s.vrow_del_caret(), 1u);
  EXPECT_TRUE(s.en_ultimo_renglon_visual());
  s.fijar_ancho_caja(caja(20.5f));
  EXPECT_EQ(s.avance_en_renglon(), (std::pair<std::size_t, std::size_t>{11, 20}));

  for (float w : {-5.0f, 0.0f, std::nanf("")}) {
    s.fijar_ancho_caja(w);
    EXPECT_EQ(s.ancho_caja->get(), 0.0f) << w;
    EXPECT_EQ(s.renglones_visuales(), 1u);  // one row per line until the host sets a width
    EXPECT_EQ(s.avance_en_renglon().second, 1u);
  }
}

TEST(Area, RowStartAndEnd) {
  TextInputState s = area("hello world", 6.5f);
  MemClipboard cb;
  s.editor.set_caret_at(0, 2);
  EXPECT_TRUE(s.handle_area_at(evento::KeyInput{tecla(NamedKey::End)}, cb, 0));
  EXPECT_EQ(s.editor.cursor.caret, (Pos{0, 5}));  // before the wrap space
  EXPECT_EQ(s.vrow_del_caret(), 0u);
  s.editor.set_caret_at(0, 6);
  EXPECT_EQ(s.vrow_del_caret(), 1u);
  s.editor.set_caret_at(0, 8);
  s.handle_area_at(evento::KeyInput{tecla(NamedKey::Home)}, cb, 0);
  EXPECT_EQ(s.editor.cursor.caret, (Pos{0, 6}));
  s.handle_area_at(evento::KeyInput{tecla(NamedKey::End, kShift)}, cb, 0);
  EXPECT_EQ(s.editor.selected_text(), "world");  // the last row ends at the line's end
  // A hard-broken row keeps its last char.
  TextInputState h = area("abcdefghij", 4.5f);
  h.editor.set_caret_at(0, 1);
  h.move_horizontal_visual(true, false);
  EXPECT_EQ(h.editor.cursor.caret, (Pos{0, 4}));
}

TEST(Area, VerticalMovesKeepTheGoal) {
  TextInputState s = area("0123456789abcdef\nxyz\n0123456789abcdef", 40);
  MemClipboard cb;
  s.editor.set_caret_at(0, 10);
  ASSERT_TRUE(s.handle_area_at(evento::KeyInput{tecla(NamedKey::ArrowDown)}, cb, 0));
  EXPECT_EQ(s.editor.cursor.caret, (Pos{1, 3}));
  ASSERT_TRUE(s.x_objetivo.has_value());
  EXPECT_FLOAT_EQ(*s.x_objetivo, 10 * cell());
  s.handle_area_at(evento::KeyInput{tecla(NamedKey::ArrowDown)}, cb, 0);
  EXPECT_EQ(s.editor.cursor.caret, (Pos{2, 10}));
  s.handle_area_at(evento::KeyInput{tecla(NamedKey::ArrowUp, kShift)}, cb, 0);
  EXPECT_EQ(s.editor.selected_text(), "\n0123456789");

  // Every other move or edit clears the goal.
  struct Case {
    const char* nombre;
    TextInputEvent ev;
  };
  const Case otros[] = {
      {"ArrowLeft", evento::KeyInput{tecla(NamedKey::ArrowLeft)}},
      {"Home", evento::KeyInput{tecla(NamedKey::Home)}},
      {"typing", evento::KeyInput{texto("q")}},
      {"ime", evento::Ime{ImeEvent{ImeEvent::Kind::Commit, "w", {}}}},
      {"press", evento::PointerDown{x_of(2), y_de(0)}},
      {"drag", evento::Drag{x_of(2), y_de(0), 3, 0}},
  };
  for (const auto& c : otros) {
    s.editor.set_caret_at(0, 10);
    s.arrastrando = false;
    s.handle_area_at(evento::KeyInput{tecla(NamedKey::ArrowDown)}, cb, 0);
    ASSERT_TRUE(s.x_objetivo.has_value());
    s.handle_area_at(c.ev, cb, 5'000'000'000);
    EXPECT_FALSE(s.x_objetivo.has_value()) << c.nombre;
  }
}

TEST(Area, FirstAndLastRowMoves) {
  TextInputState s = area("hello world\nab", 6.5f);
  MemClipboard cb;
  s.editor.set_caret_at(0, 3);
  s.handle_area_at(evento::KeyInput{tecla(NamedKey::ArrowUp)}, cb, 0);
  EXPECT_EQ(s.editor.cursor.caret, (Pos{0, 0}));
  EXPECT_FALSE(s.x_objetivo.has_value());
  s.editor.set_caret_at(1, 1);
  s.x_objetivo = 3.0f;
  s.handle_area_at(evento::KeyInput{tecla(NamedKey::ArrowDown)}, cb, 0);
  EXPECT_EQ(s.editor.cursor.caret, (Pos{1, 2}));  // the end of the text
  EXPECT_FALSE(s.x_objetivo.has_value());
  // From the first row, down into the wrapped second row of the same line.
  s.editor.set_caret_at(0, 2);
  s.handle_area_at(evento::KeyInput{tecla(NamedKey::ArrowDown)}, cb, 0);
  EXPECT_EQ(s.editor.cursor.caret, (Pos{0, 8}));
}

TEST(Area, ModifiedArrowsGoToTheKeyMap) {
  MemClipboard cb;
  for (const KeyEvent& k : {tecla(NamedKey::ArrowUp, kCtrl), tecla(NamedKey::ArrowDown, kAlt),
                            tecla(NamedKey::End, kCtrl)}) {
    TextInputState s = area("uno\ndos\ntres", 40);
    s.editor.set_caret_at(1, 1);
    s.x_objetivo = 5.0f;
    TextInputState esperado = s;
    quandor_widget_text_editor::core::MemClipboard cb2;
    quandor_widget_text_editor::apply_key_with_clipboard(esperado.editor, k, cb2);
    s.handle_area_at(evento::KeyInput{k}, cb, 0);
    EXPECT_EQ(s.text(), esperado.text());
    EXPECT_EQ(s.editor.cursor, esperado.editor.cursor);
    EXPECT_FALSE(s.x_objetivo.has_value());
  }
  // A released key is no visual move either.
  TextInputState s = area("uno\ndos", 40);
  s.editor.set_caret_at(0, 1);
  KeyEvent up = tecla(NamedKey::ArrowDown);
  up.state = quandor_entrada::KeyState::Released;
  s.handle_area_at(evento::KeyInput{up}, cb, 0);
  EXPECT_EQ(s.editor.cursor.caret, (Pos{0, 1}));
}

TEST(Area, PointToPosition) {
  TextInputState s = area("hello world\nab", 6.5f);  // rows (0,0,6) (0,6,11) (1,0,2)
  struct Case {
    float x, y, scroll;
    Pos pos;
  };
  const Case cases[] = {
      {x_of(2), y_de(0), 0, {0, 2}},
      {x_of(2), y_de(1), 0, {0, 8}},
      {x_of(9), y_de(0), 0, {0, 6}},     // past the row's end: its end
      {x_of(9), y_de(2), 0, {1, 2}},
      {x_of(1), -100, 0, {0, 1}},        // above the first row
      {x_of(1), 5000, 0, {1, 1}},        // below the last row
      {x_of(1), y_de(0), kMono.alto_linea, {0, 7}},
      {-20, y_de(1), 0, {0, 6}},
      {std::nanf(""), std::nanf(""), 0, {0, 0}},
      {x_of(1), y_de(1), std::nanf(""), {0, 1}},
      {x_of(1), y_de(0), -1000, {0, 1}},
  };
  for (const auto& c : cases) {
    s.scroll_vertical->set(c.scroll);
    EXPECT_EQ(s.line_col_at(c.x, c.y), c.pos) << c.x << "," << c.y << " scroll " << c.scroll;
  }
  s.scroll_vertical->set(0);
  // Row heights of no use: 0 puts every point below the top on the last row, NaN on the first.
  Metricas m = kMono;
  m.alto_linea = 0;
  s.set_metricas(m);
  EXPECT_EQ(s.line_col_at(x_of(1), y_de(0)), (Pos{1, 1}));
  EXPECT_EQ(s.line_col_at(x_of(1), 0), (Pos{0, 1}));
  m.alto_linea = std::nanf("");
  s.set_metricas(m);
  EXPECT_EQ(s.line_col_at(x_of(1), y_de(1)), (Pos{0, 1}));
  m.alto_linea = -18;
  s.set_metricas(m);
  EXPECT_EQ(s.line_col_at(x_of(1), y_de(1)), (Pos{0, 1}));
}

TEST(Area, PressDragAndRelease) {
  TextInputState s = area("hello world\nab", 6.5f);
  MemClipboard cb;
  EXPECT_TRUE(s.handle_area_at(evento::PointerDown{x_of(1), y_de(0)}, cb, 0));
  EXPECT_EQ(s.editor.cursor.caret, (Pos{0, 1}));
  EXPECT_EQ(s.punto_arrastre, (std::pair<float, float>{x_of(1), y_de(0)}));
  // One step down a row and two cells right, then back up.
  EXPECT_TRUE(s.handle_area_at(evento::Drag{x_of(1), y_de(0), 2 * cell(), kMono.alto_linea}, cb, 0));
  EXPECT_TRUE(s.arrastrando);
  EXPECT_EQ(s.editor.selected_text(), "ello wor");
  EXPECT_TRUE(s.handle_area_at(evento::Drag{x_of(1), y_de(0), 0, -kMono.alto_linea}, cb, 0));
  EXPECT_EQ(s.editor.selected_text(), "el");
  EXPECT_FALSE(s.handle_area_at(evento::DragEnd{}, cb, 0));
  EXPECT_FALSE(s.arrastrando);
  EXPECT_FALSE(s.handle_area_at(evento::RightClick{1, 1}, cb, 0));
  EXPECT_EQ(s.editor.selected_text(), "el");
  // Two quick presses select the word under them.
  s.handle_area_at(evento::PointerDown{x_of(2), y_de(1)}, cb, 10'000'000'000);
  s.handle_area_at(evento::PointerDown{x_of(2), y_de(1)}, cb, 10'100'000'000);
  EXPECT_EQ(s.editor.selected_text(), "world");
  // The direct forms.
  s.set_caret_2d(x_of(0), y_de(2));
  s.extend_sel_2d(x_of(2), y_de(2));
  EXPECT_EQ(s.editor.selected_text(), "ab");
  s.place_caret_2d_at(x_of(3), y_de(0), 20'000'000'000);
  EXPECT_EQ(s.editor.cursor.caret, (Pos{0, 3}));
}

// Lines that end in a break other than LF: the caret never sits inside a break, and typing
// lands on the line the caret is drawn on.
TEST(Area, LinesWithOtherBreaks) {
  const char* breaks[] = {"\r\n", "\r", "\xc2\x85", "\xe2\x80\xa8", "\x0b"};
  MemClipboard cb;
  for (const char* br : breaks) {
    SCOPED_TRACE(testing::PrintToString(std::string(br)));
    const std::string t = std::string("ab") + br + "cd";
    TextInputState s = area(t, 20);
    EXPECT_EQ(visual_layout(s.editor.buffer, 20 * cell(), kMono), (Rows{{0, 0, 2}, {1, 0, 2}}));
    auto key = [&](NamedKey k, Modifiers m = {}) { s.handle_area_at(evento::KeyInput{tecla(k, m)}, cb, 0); };

    s.editor.set_caret_at(0, 2);
    key(NamedKey::ArrowRight);
    EXPECT_EQ(s.editor.cursor.caret, (Pos{1, 0}));
    key(NamedKey::ArrowLeft);
    EXPECT_EQ(s.editor.cursor.caret, (Pos{0, 2}));
    key(NamedKey::ArrowDown);
    EXPECT_EQ(s.editor.cursor.caret, (Pos{1, 2}));
    key(NamedKey::ArrowUp);
    EXPECT_EQ(s.editor.cursor.caret, (Pos{0, 2}));
    key(NamedKey::ArrowRight, kShift);  // the selection takes the whole break
    EXPECT_EQ(s.editor.selected_text(), br);
    key(NamedKey::ArrowLeft);

    // A click past the end of line 0, then typing there.
    s.handle_area_at(evento::PointerDown{x_of(15), y_de(0)}, cb, 0);
    EXPECT_EQ(s.editor.cursor.caret, (Pos{0, 2}));
    s.handle_area_at(evento::KeyInput{texto("X")}, cb, 0);
    s.handle_area_at(evento::PointerDown{x_of(1), y_de(1)}, cb, 5'000'000'000);
    s.handle_area_at(evento::KeyInput{texto("Y")}, cb, 0);
    EXPECT_EQ(s.text(), std::string("abX") + br + "cYd");
    EXPECT_EQ(s.editor.cursor.caret, (Pos{1, 2}));
    key(NamedKey::Home);
    key(NamedKey::ArrowLeft);
    s.handle_area_at(evento::KeyInput{texto("Z")}, cb, 0);
    EXPECT_EQ(s.text(), std::string("abXZ") + br + "cYd");
    key(NamedKey::End);
    EXPECT_EQ(s.editor.cursor.caret, (Pos{0, 4}));
    key(NamedKey::ArrowRight);
    key(NamedKey::ArrowRight);
    EXPECT_EQ(s.editor.cursor.caret, (Pos{1, 1}));
    EXPECT_EQ(s.editor.line_count(), 2u);
  }
}

TEST(Area, CaretBetweenCrAndLfIsMovedOut) {
  MemClipboard cb;
  TextInputState s = area("ab\r\ncd", 20);
  // A word move to the end of line 0 and the end of a paragraph selection stop at the pair.
  s.editor.set_caret_at(0, 0);
  s.handle_area_at(evento::KeyInput{tecla(NamedKey::ArrowRight, kCtrl)}, cb, 0);
  EXPECT_LE(s.editor.cursor.caret.col, 2u);
  s.handle_area_at(evento::KeyInput{texto("!")}, cb, 0);
  EXPECT_EQ(s.editor.line_count(), 2u);
  EXPECT_NE(s.text().find("\r\n"), std::string::npos);
  // A caret placed between CR and LF from outside is moved before the CR by the next event.
  s.editor.cursor.caret = Pos{0, s.editor.buffer.line_len_chars(0)};
  s.handle_area_at(evento::RightClick{0, 0}, cb, 0);
  EXPECT_EQ(s.editor.cursor.caret, (Pos{0, s.editor.buffer.line_len_chars(0) - 1}));
}

// For random texts and widths the rows cover every char of every buffer line exactly once,
// in order, with at least one row per line, and each position has a row that holds it.
TEST(AreaLayout, RandomTextsAreCoveredExactly) {
  const char* pieces[] = {"a", "b", " ", "  ", "\xc3\xb1", "mmm", "\n", "\r\n", "\r", "\xc2\x85", "\xe2\x80\xa8", "\t"};
  const Metricas families[] = {kMono, Metricas{}};
  std::mt19937 rng(44);
  for (int iter = 0; iter < 150; ++iter) {
    std::string t;
    const int n = static_cast<int>(rng() % 40);
    for (int i = 0; i < n; ++i) t += pieces[rng() % std::size(pieces)];
    const Metricas& m = families[iter % 2];
    const float anchos[] = {0.0f, 0.5f, 3.0f, 17.0f, 60.0f, 400.0f};
    const float w = anchos[rng() % std::size(anchos)];
    SCOPED_TRACE(testing::PrintToString(t) + " width " + std::to_string(w));
    const auto b = quandor_widget_text_editor::Buffer::from_str(t);
    const Rows rows = visual_layout(t, w, m);
    ASSERT_FALSE(rows.empty());
    std::size_t r = 0;
    for (std::size_t l = 0; l < b.len_lines(); ++l) {
      const std::string line(without_break(b.line(l)));
      const std::size_t len = quandor_widget_text_editor::core::Buffer::from_str(line).len_chars();
      std::size_t col = 0;
      ASSERT_LT(r, rows.size());
      ASSERT_EQ(rows[r].linea, l);
      do {
        ASSERT_LT(r, rows.size());
        EXPECT_EQ(rows[r].linea, l);
        EXPECT_EQ(rows[r].inicio, col);
        EXPECT_TRUE(rows[r].fin > col || (len == 0 && rows[r].fin == 0));
        // A row that is not the line's last fits, unless it is one char.
        if (rows[r].fin < len && rows[r].fin - rows[r].inicio > 1 && w > 1.0f) {
          EXPECT_LE(seg_width(line, rows[r].inicio, rows[r].fin, m), w);
        }
        col = rows[r].fin;
        ++r;
      } while (col < len);
      EXPECT_EQ(col, len);
      for (std::size_t c = 0; c <= len; ++c) {
        const VisualRow& h = rows[caret_vrow(rows, l, c)];
        EXPECT_EQ(h.linea, l);
        EXPECT_TRUE(h.inicio <= c && c <= h.fin);
      }
    }
    EXPECT_EQ(r, rows.size());
  }
}
