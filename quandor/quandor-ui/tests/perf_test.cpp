// The frame profiler's settings, summary line and hint cadence, and the counting allocator.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>

#include "quandor_ui/alloc.hpp"
#include "quandor_ui/perf.hpp"

using namespace quandor_ui;

namespace {

// Null, empty and exactly "0" mean off (nullopt). Other text must be a plain decimal count that
// fits 32 bits, a leading + allowed; if not, the default passed in, here 60, is used. "1" is just
// "on", so it gives 60 as well, while "2" and "007" are taken as 2 and 7.
TEST(Perf, IntervalSettings) {
  const struct {
    const char* value;
    std::optional<std::uint32_t> want;
  } cases[] = {{nullptr, std::nullopt}, {"", std::nullopt}, {"0", std::nullopt}, {"1", 60u},  {"abc", 60u},
               {"2", 2u},               {"+5", 5u},         {"-3", 60u},         {" 5", 60u}, {"5x", 60u},
               {"99999999999", 60u},    {"00", 60u},        {"007", 7u},         {"+", 60u}};
  for (const auto& c : cases) EXPECT_EQ(perf::read_interval(c.value, 60), c.want) << (c.value ? c.value : "(unset)");
}

// Default-made samples, so a test sets only the fields it is about.
std::vector<perf::FrameSample> muestras(std::size_t n) { return std::vector<perf::FrameSample>(n); }

// The text between the first `a` and the next `b` after it, or up to the end if there is no `b`. A
// missing `a` yields a marker that names it, so the failed comparison says what the line lacked.
std::string entre(const std::string& s, const std::string& a, const std::string& b) {
  const auto i = s.find(a);
  if (i == std::string::npos) return "<no " + a + ">";
  const auto j = s.find(b, i + a.size());
  return s.substr(i + a.size(), j == std::string::npos ? std::string::npos : j - i - a.size());
}

// Totals are 10, 20 … 600: the mean is 305 and the 58th smallest is 580. They are shuffled with a
// fixed seed, so a summary that relied on arrival order would fail.
TEST(Perf, NinetyFifthPercentileOfSixtySamplesIsThe58thSmallest) {
  auto s = muestras(60);
  for (std::size_t i = 0; i < s.size(); ++i) s[i].total = double(i + 1) * 10;
  std::shuffle(s.begin(), s.end(), std::mt19937(7));
  const std::string line = perf::resumen(s);
  EXPECT_EQ(line.rfind("[quandor-perf] n=60 nodes=0 ", 0), 0u) << line;
  EXPECT_EQ(entre(line, "| total ", " |"), "305/580") << line;
}

// With n=1 the percentile must pick the only sample; with none, the summary is empty text.
TEST(Perf, OneSampleIsItsOwnMeanAndPercentile) {
  auto s = muestras(1);
  s[0].view = 123;
  s[0].nodos = 9;
  const std::string line = perf::resumen(s);
  EXPECT_EQ(entre(line, " view ", " mount"), "123/123") << line;
  EXPECT_NE(line.find(" nodes=9 "), std::string::npos) << line;
  EXPECT_EQ(perf::resumen({}), "");
}

TEST(Perf, WallTimeIdleAndFrameRate) {
  const struct {
    const char* name;
    double entre, acquire, total, otros;
    const char* pared;
    const char* idle_events;
    const char* fps;
  } cases[] = {
      {"the usual frame", 16000, 200, 600, 1000, "16800", "eventos 1000 + ocio 15000", "59.5 fps"},
      {"events longer than the gap", 16000, 200, 600, 20000, "16800", "eventos 20000 + ocio 0", "59.5 fps"},
      {"nothing measured", 0, 0, 0, 0, "0", "eventos 0 + ocio 0", "0.0 fps"},
  };
  for (const auto& c : cases) {
    auto s = muestras(4);
    for (auto& x : s) {
      x.entre = c.entre;
      x.acquire = c.acquire;
      x.total = c.total;
      x.otros = c.otros;
    }
    const std::string line = perf::resumen(s);
    EXPECT_EQ(entre(line, "| pared ", " ="), c.pared) << c.name << "\n" << line;
    EXPECT_NE(line.find(c.idle_events), std::string::npos) << c.name << "\n" << line;
    EXPECT_NE(line.find(std::string("⇒ ") + c.fps), std::string::npos) << c.name << "\n" << line;
  }
}

TEST(Perf, OptionalSectionsAppearOnlyWhenTheyHaveSomethingToSay) {
  // The view size and the census are kept outside the samples, so they show up in summaries made
  // later.
  perf::set_tam_view(200);
  perf::set_censo(10, 3);
  (void)perf::resumen(muestras(1));  // remembers the frame counters as they stand
  auto s = muestras(3);
  std::string line = perf::resumen(s);
  EXPECT_NE(line.find("View=200B rare=3/10(30%) | total"), std::string::npos) << line;
  EXPECT_EQ(line.find("salteados"), std::string::npos) << line;
  EXPECT_EQ(line.find("| boundary"), std::string::npos) << line;
  EXPECT_EQ(line.find("over-paint"), std::string::npos) << line;
  EXPECT_NE(line.find("layout-reuso 0/3 mount-reciclo 0/3 layout-reciclo 0/3"), std::string::npos) << line;
  // The alloc section is always there: figures when counting, else the reason why not.
  const bool counting = ContadorAlloc::ASIGNACIONES.load() != 0;
  EXPECT_NE(line.find(counting ? " | alloc " : " | alloc no disponible: "), std::string::npos) << line;

  // The counter is cumulative and the line shows its growth since the previous summary, hence the
  // throwaway summary at the top of this test.
  perf::RETENIDOS += 3;
  s[1].salteado = true;
  // Boundary counts are running totals in the samples: the line shows last minus first, 25 - 10 =
  // 15 hits and 4 - 0 = 4 misses. The middle sample's 0 plays no part.
  s[0].boundary_hits = 10;
  s[2].boundary_hits = 25;
  s[2].boundary_miss = 4;
  // Over-paint is averaged over all samples, 30 / 3 = 10, while the flags are counted, as in 2/3.
  s[0].over_paint = 30;
  s[0].over_cache = s[2].over_cache = true;
  s[0].mount_reciclo = s[1].mount_reciclo = true;
  line = perf::resumen(s);
  EXPECT_NE(line.find(" | salteados 1/3 retenidos 3 tapados 0"), std::string::npos) << line;
  EXPECT_NE(line.find(" | boundary 15 hits / 4 miss"), std::string::npos) << line;
  EXPECT_NE(line.find(" | over-paint 10 over-tex 0 over-raster 0 over-cache 2/3 submit 0"), std::string::npos) << line;
  EXPECT_NE(line.find("mount-reciclo 2/3"), std::string::npos) << line;
  // The counters were remembered: nothing new since.
  EXPECT_EQ(perf::resumen(muestras(1)).find("retenidos"), std::string::npos);
  // The section order is fixed.
  EXPECT_LT(line.find("salteados"), line.find("| boundary"));
  EXPECT_LT(line.find("| boundary"), line.find("over-paint"));
  EXPECT_LT(line.find("over-paint"), line.find("| alloc"));
}

TEST(Perf, BoundaryHintsComeOnEveryIntervalthFrame) {
  // The counter is the calling thread's: a fresh thread starts at 0.
  std::vector<int> frames;
  std::thread([&] {
    for (int f = 1; f <= 250; ++f)
      if (perf::hint_step(120)) frames.push_back(f);
  }).join();
  EXPECT_EQ(frames, (std::vector<int>{120, 240}));
  quandor_compositor::SugerenciaBoundary a, b;
  a.nodes = 20;
  a.label = "Capas";
  b.nodes = 17;
  // The header adds up the nodes, 20 + 17 = 37; each hint then takes a line of its own, which
  // makes three line ends with the header's.
  const std::string t = perf::boundaries_text({a, b});
  EXPECT_EQ(t.rfind("[quandor] 2 subárbol(es) quieto(s), 37 nodos que se repintan de gusto — poneles "
                    ".repaint_boundary(clave):\n",
                    0),
            0u)
      << t;
  EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), 3);
}

TEST(Perf, EventTimeIsTakenOnceAndTheGapNeedsAnEnd) {
  std::thread([] {
    EXPECT_EQ(perf::hueco(), 0.0);  // no frame has ended on this thread
    perf::sellar_fin();
    // Not strictly greater: the clock may not have moved between the two calls.
    EXPECT_GE(perf::hueco(), 0.0);
    EXPECT_EQ(perf::tomar_otros(), 0.0);
  }).join();
}

TEST(ContadorAlloc, CountsAllocationsGrowthAndFreesPerThreadAndAlignsLargeAlignments) {
  // A fresh thread keeps other tests' allocations out of the per-thread figures. An ASSERT in here
  // leaves only the lambda, so the join still happens.
  std::thread([] {
    const auto antes = ContadorAlloc::hilo();
    const auto global = ContadorAlloc::ASIGNACIONES.load();
    void* a = ContadorAlloc::asignar(100, 8);
    void* b = ContadorAlloc::allocate_zeroed(64, 64);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % 64, 0u);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(static_cast<unsigned char*>(b)[i], 0);
    static_cast<unsigned char*>(b)[63] = 7;
    b = ContadorAlloc::resize(b, 64, 64, 256);  // grows by 192, keeps the bytes
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % 64, 0u);
    EXPECT_EQ(static_cast<unsigned char*>(b)[63], 7);
    a = ContadorAlloc::resize(a, 100, 8, 10);  // shrinking adds nothing
    const auto mid = ContadorAlloc::hilo();
    // Both resizes count as allocations, the shrinking one too, which makes four. Bytes count
    // growth only: 100 + 64 + 192 = 356.
    EXPECT_EQ(mid.allocations - antes.allocations, 4u);
    EXPECT_EQ(mid.bytes - antes.bytes, 100u + 64 + 192);
    ContadorAlloc::release(a, 8);
    ContadorAlloc::release(b, 64);
    ContadorAlloc::release(nullptr, 8);
    // Two, because releasing null is not counted.
    EXPECT_EQ(ContadorAlloc::hilo().releases - antes.releases, 2u);
    // At least, not exactly: the global counter also takes in other threads.
    EXPECT_GE(ContadorAlloc::ASIGNACIONES.load() - global, 4u);
    // Rounding this size up to a multiple of 64 would overflow; the answer must be null, not a
    // small block.
    EXPECT_EQ(ContadorAlloc::asignar(SIZE_MAX - 8, 64), nullptr);
  }).join();
}

}  // namespace
