#include "quandor_module_file_picker/file_picker.hpp"

#include <gtest/gtest.h>

#include <climits>

namespace qfp = quandor_module_file_picker;
namespace fs = std::filesystem;
using quandor_entrada::KeyEvent;
using quandor_entrada::KeyState;
using quandor_entrada::NamedKey;

namespace {

std::vector<fs::path> paths(std::initializer_list<const char*> ps) {
  std::vector<fs::path> out;
  for (const char* p : ps) out.emplace_back(p);
  return out;
}

KeyEvent chr(std::string s, bool ctrl = false, bool shift = false) {
  KeyEvent ev;
  ev.key = s;
  ev.text = s;
  ev.modifiers.ctrl = ctrl;
  ev.modifiers.shift = shift;
  return ev;
}

KeyEvent named(NamedKey k) {
  KeyEvent ev;
  ev.key = k;
  return ev;
}

// Ranks the candidates for a query typed into a fresh picker.
std::vector<std::size_t> rank(const std::vector<fs::path>& c, std::string query,
                              const fs::path& root = "") {
  qfp::PickerState s = qfp::PickerState::new_(c, root);
  s.query.set_text(query);  // the field's text, as typing leaves it
  qfp::refilter(s, c, root);
  return s.filtered;
}

}  // namespace

TEST(FilePickerRanking, Table) {
  struct Case {
    const char* what;
    std::vector<fs::path> candidates;
    std::string query;
    std::vector<std::size_t> expected;
  };
  const std::vector<Case> cases = {
      {"name match first, earlier name offset next, directory-only match last",
       paths({"a/cat.png", "cats/b.png", "x/concat.svg"}), "cat", {0, 2, 1}},
      {"case is ignored", paths({"a/b.png", "a/b.jpg"}), "PNG", {0}},
      {"no match drops everything", paths({"a/b.png"}), "zzz", {}},
      {"capital enye query", paths({"fotos/Ñandú.png", "x/nandu.png"}), "Ñ", {0}},
      {"small enye query, capital in path", paths({"x/nandu.png", "fotos/ÑANDÚ.png"}), "ñandú", {1}},
      {"accented capital query", paths({"CAFÉ.svg", "cafe.svg"}), "É", {0}},
      // Ⱥ (2 bytes) lower-cases to ⱥ (3 bytes). L counts the displayed bytes: 10 for both,
      // so the tie keeps list order.
      {"L is the displayed length", paths({"Ⱥ/cat.png", "bb/cat.png"}), "cat", {0, 1}},
      // The name offset is taken in the lower-cased name: 9 + 4 × 3 = 21 after 12 + 4 × 2 = 20.
      {"q in the lower-cased name", paths({"Ⱥcat.png", "xx/abcat.png"}), "cat", {1, 0}},
      // Directory-only matches: 14 + 10000 + 7 (p in the lower-cased path) after 15 + 10000 + 5.
      {"p in the lower-cased path", paths({"ȺȺ/cat/b.png", "abcdecat/qq.png"}), "cat", {1, 0}},
      // A file name that is not UTF-8 counts as empty: a match only in the path.
      {"invalid name", paths({"a/\xff" "cat.png", "zzzzzzzzzzzzzzzzzzzzzzzzzz/cat.png"}), "cat", {1, 0}},
      {"invalid directory still matches by name", paths({"d\xff/cat.png"}), "cat", {0}},
      {"replacement character is matchable text", paths({"d\xff/a.png", "d/a.png"}), "\xef\xbf\xbd", {0}},
  };
  for (const Case& c : cases) EXPECT_EQ(rank(c.candidates, c.query), c.expected) << c.what;
}

TEST(FilePickerRanking, KeepsTheFirst200) {
  std::vector<fs::path> c(250, fs::path("f/cat.png"));
  for (int i = 0; i < 10; ++i) c.emplace_back("f/dog.png");
  const auto got = rank(c, "cat");
  ASSERT_EQ(got.size(), 200u);
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], i);
}

TEST(FilePickerRanking, EmptyQueryKeepsTheShortestInListOrder) {
  // Odd indices are 4 bytes long, even ones 5: all odd ones first, then the first 50 even.
  std::vector<fs::path> c;
  for (int i = 0; i < 300; ++i) c.emplace_back(i % 2 ? "ab/c" : "abc/d");
  qfp::PickerState s = qfp::PickerState::new_(c, "");
  std::vector<std::size_t> expected;
  for (std::size_t i = 1; i < 300; i += 2) expected.push_back(i);
  for (std::size_t i = 0; i < 100; i += 2) expected.push_back(i);
  EXPECT_EQ(s.filtered, expected);
  EXPECT_EQ(s.selected, 0u);
}

TEST(FilePickerRanking, RootOrCountChangeRebuildsTheCache) {
  const auto c = paths({"/r/cat.png", "/r/long/dir/x.png"});
  qfp::PickerState s = qfp::PickerState::new_(c, "/r");
  EXPECT_EQ(s.filtered, (std::vector<std::size_t>{0, 1}));
  qfp::refilter(s, c, "/r/long/dir");  // x.png (5) before the whole /r/cat.png (10)
  EXPECT_EQ(s.filtered, (std::vector<std::size_t>{1, 0}));
  const auto more = paths({"/r/long/dir/x.png", "a", "bb"});
  qfp::refilter(s, more, "/r/long/dir");
  EXPECT_EQ(s.filtered, (std::vector<std::size_t>{1, 2, 0}));
}

TEST(FilePickerRelativeTo, Table) {
  struct Case {
    const char *root, *path, *expected;
  };
  const Case cases[] = {
      {"/a/b", "/a/b/c.png", "c.png"},
      {"/a/b", "/a/b/d/c.png", "d/c.png"},
      {"/a/b", "/a/bc/x", "/a/bc/x"},  // whole components, not a string prefix
      {"/a/b/", "/a/b/c", "c"},        // a trailing slash on the root changes nothing
      {"/a/b", "/a/b", ""},            // the root itself
      {"/a/b", "/a/b/", ""},
      {"/a/b", "/a//b/./c", "c"},
      {"/a/b", "/x/y", "/x/y"},
      {"/a", "a/b", "a/b"},  // a relative path does not lie under an absolute root
      {"", "a/b", "a/b"},
      {"/a", "/a/\xff.png", "\xef\xbf\xbd.png"},
      // one U+FFFD per maximal invalid subpart
      {"/x", "/a/\xe2\x82z\xff\xfe", "/a/\xef\xbf\xbdz\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(qfp::relative_to(c.root, c.path), c.expected) << c.root << " | " << c.path;
}

TEST(FilePickerShortcut, OpenShortcut) {
  struct Case {
    const char* what;
    KeyEvent ev;
    bool expected;
  };
  KeyEvent release = chr("p", true);
  release.state = KeyState::Released;
  KeyEvent repeat = chr("p", true);
  repeat.repeat = true;
  KeyEvent alt_meta = chr("p", true);
  alt_meta.modifiers.alt = alt_meta.modifiers.meta = true;
  KeyEvent named_ctrl = named(NamedKey::Enter);
  named_ctrl.modifiers.ctrl = true;
  const Case cases[] = {
      {"Ctrl+p", chr("p", true), true},
      {"Ctrl+P", chr("P", true), true},
      {"repeated Ctrl+P", repeat, true},
      {"Alt and Meta are not looked at", alt_meta, true},
      {"Ctrl+Shift+P", chr("P", true, true), false},
      {"release", release, false},
      {"p without Ctrl", chr("p"), false},
      {"two bytes", chr("pp", true), false},
      {"another letter", chr("o", true), false},
      {"a named key", named_ctrl, false},
  };
  for (const Case& c : cases) EXPECT_EQ(qfp::open_shortcut(c.ev), c.expected) << c.what;
}

TEST(FilePickerKeys, OnKey) {
  const qfp::PickerState s;
  KeyEvent release = named(NamedKey::Enter);
  release.state = KeyState::Released;
  EXPECT_FALSE(qfp::on_key(s, release));
  struct Case {
    NamedKey key;
    std::size_t index;
    std::int32_t step;
  };
  const Case cases[] = {{NamedKey::Enter, 5, 0},
                        {NamedKey::Escape, 1, 0},
                        {NamedKey::ArrowUp, 4, -1},
                        {NamedKey::ArrowDown, 4, 1},
                        {NamedKey::ArrowLeft, 2, 0},
                        {NamedKey::Backspace, 2, 0}};
  for (const Case& c : cases) {
    auto m = qfp::on_key(s, named(c.key));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->v.index(), c.index) << static_cast<int>(c.key);
    if (auto* mv = std::get_if<qfp::PickerMsg::Move>(&m->v)) {
      EXPECT_EQ(mv->step, c.step);
    }
  }
  KeyEvent typed = chr("x", false, true);
  typed.repeat = true;
  auto m = qfp::on_key(s, typed);
  ASSERT_TRUE(m);
  const auto& k = std::get<qfp::PickerMsg::Key>(m->v).event;
  EXPECT_EQ(k.key, typed.key);
  EXPECT_EQ(k.text, typed.text);
  EXPECT_EQ(k.modifiers, typed.modifiers);
  EXPECT_EQ(k.state, typed.state);
  EXPECT_TRUE(k.repeat);
}

TEST(FilePickerApply, MoveWrapsWithANonNegativeRemainder) {
  const auto c = paths({"a", "b", "c"});
  struct Case {
    std::size_t from;
    std::int32_t step;
    std::size_t expected;
  };
  const Case cases[] = {{0, -1, 2}, {2, 1, 0},        {0, 4, 1},
                        {1, -7, 0}, {0, INT32_MIN, 1}, {2, INT32_MAX, 0}};
  for (const Case& k : cases) {
    qfp::PickerState s = qfp::PickerState::new_(c, "");
    s.selected = k.from;
    auto out = qfp::apply(s, {qfp::PickerMsg::Move{k.step}}, c, "");
    EXPECT_TRUE(std::holds_alternative<qfp::PickerOutcome::Stay>(out.v));
    EXPECT_EQ(s.selected, k.expected) << k.from << " " << k.step;
  }
}

TEST(FilePickerApply, NoCandidates) {
  const std::vector<fs::path> none;
  qfp::PickerState s = qfp::PickerState::new_(none, "/r");
  EXPECT_TRUE(s.filtered.empty());
  qfp::apply(s, {qfp::PickerMsg::Move{1}}, none, "/r");
  qfp::apply(s, {qfp::PickerMsg::Move{-1}}, none, "/r");
  EXPECT_EQ(s.selected, 0u);
  auto out = qfp::apply(s, {qfp::PickerMsg::Accept{}}, none, "/r");
  EXPECT_TRUE(std::holds_alternative<qfp::PickerOutcome::Stay>(out.v));
}

TEST(FilePickerApply, AcceptChecksBothIndices) {
  const auto c = paths({"/r/a.png", "/r/bb.png"});
  qfp::PickerState s = qfp::PickerState::new_(c, "/r");
  qfp::apply(s, {qfp::PickerMsg::Move{1}}, c, "/r");
  auto out = qfp::apply(s, {qfp::PickerMsg::Accept{}}, c, "/r");
  ASSERT_TRUE(std::holds_alternative<qfp::PickerOutcome::Chosen>(out.v));
  EXPECT_EQ(std::get<qfp::PickerOutcome::Chosen>(out.v).path, fs::path("/r/bb.png"));
  // The list shrank under the state: the stored index is out of range.
  const std::span<const fs::path> shorter(c.data(), 1);
  out = qfp::apply(s, {qfp::PickerMsg::Accept{}}, shorter, "/r");
  EXPECT_TRUE(std::holds_alternative<qfp::PickerOutcome::Stay>(out.v));
  s.selected = 5;  // past the filtered list
  out = qfp::apply(s, {qfp::PickerMsg::Accept{}}, c, "/r");
  EXPECT_TRUE(std::holds_alternative<qfp::PickerOutcome::Stay>(out.v));
}

TEST(FilePickerApply, NoopCancelAndTyping) {
  const auto c = paths({"a/cat.png", "cats/b.png", "x/concat.svg", "dog.png"});
  qfp::PickerState s = qfp::PickerState::new_(c, "");
  EXPECT_TRUE(std::holds_alternative<qfp::PickerOutcome::Stay>(
      qfp::apply(s, {qfp::PickerMsg::Noop{}}, c, "").v));
  EXPECT_TRUE(std::holds_alternative<qfp::PickerOutcome::Cancelled>(
      qfp::apply(s, {qfp::PickerMsg::Cancel{}}, c, "").v));
  for (const char* k : {"C", "a", "t"}) qfp::apply(s, {qfp::PickerMsg::Key{chr(k)}}, c, "");
  EXPECT_EQ(s.filtered, (std::vector<std::size_t>{0, 2, 1}));
  // A key that leaves the query as it is still re-ranks and highlights the first entry.
  qfp::apply(s, {qfp::PickerMsg::Move{2}}, c, "");
  ASSERT_EQ(s.selected, 2u);
  qfp::apply(s, {qfp::PickerMsg::Key{named(NamedKey::ArrowLeft)}}, c, "");
  EXPECT_EQ(s.query.text(), "Cat");
  EXPECT_EQ(s.selected, 0u);
}

TEST(FilePickerState, EmptyAndDefault) {
  for (const qfp::PickerState& s : {qfp::PickerState::new_empty(), qfp::PickerState{}}) {
    EXPECT_EQ(s.query.text(), "");
    EXPECT_TRUE(s.filtered.empty());
    EXPECT_EQ(s.selected, 0u);
    EXPECT_FALSE(s.clipboard.held);
  }
}

TEST(FilePickerApply, QueryFieldUsesThePickersOwnClipboard) {
  const auto c = paths({"a/cat.png", "b/dog.png"});
  qfp::PickerState s = qfp::PickerState::new_(c, "");
  for (const char* k : {"d", "o", "g"}) qfp::apply(s, {qfp::PickerMsg::Key{chr(k)}}, c, "");
  qfp::apply(s, {qfp::PickerMsg::Key{chr("a", true)}}, c, "");
  qfp::apply(s, {qfp::PickerMsg::Key{chr("c", true)}}, c, "");
  EXPECT_EQ(s.clipboard.held, "dog");
  EXPECT_EQ(s.filtered, (std::vector<std::size_t>{1}));
}

TEST(FilePickerApply, InputReRanksOnlyWhenHandled) {
  namespace ev = quandor_widget_text_input::evento;
  const auto c = paths({"a/cat.png", "b/dog.png"});
  qfp::PickerState s = qfp::PickerState::new_(c, "");
  qfp::apply(s, {qfp::PickerMsg::Input{ev::KeyInput{chr("d")}}}, c, "");
  EXPECT_EQ(s.filtered, (std::vector<std::size_t>{1}));
  s.filtered = {0, 1};  // a stale list shows whether a re-rank ran
  s.selected = 1;
  qfp::apply(s, {qfp::PickerMsg::Input{ev::RightClick{1, 1}}}, c, "");  // not handled
  EXPECT_EQ(s.selected, 1u);
  EXPECT_EQ(s.filtered.size(), 2u);
  qfp::apply(s, {qfp::PickerMsg::Input{ev::Ime{{quandor_entrada::ImeEvent::Kind::Commit, "x", {}}}}}, c,
             "");
  EXPECT_EQ(s.query.text(), "dx");
  EXPECT_TRUE(s.filtered.empty());
  EXPECT_EQ(s.selected, 0u);
}
