// The encoder's kernels against plain loops on small random inputs, odd sizes included, on every
// instruction set this processor runs.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>
#include <vector>

#include "packed_gemm.hpp"
#include "row_ops.hpp"
#include "work_pool.hpp"

namespace mivo_embed {
namespace {

// Keeps the instruction sets that runs() accepts, so the tests cover the portable code and
// whichever vector forms this processor has.
std::vector<Isa> isas() {
  std::vector<Isa> all;
  for (const Isa isa : {Isa::kPortable, Isa::kAvx2, Isa::kAvx512})
    if (runs(isa)) all.push_back(isa);
  return all;
}

const char* name(Isa isa) {
  switch (isa) {
    case Isa::kAvx512:
      return "avx512";
    case Isa::kAvx2:
      return "avx2";
    case Isa::kPortable:
      break;
  }
  return "portable";
}

// The seed is fixed by the caller, so a failure repeats with the same numbers. Values lie between
// -scale and scale.
std::vector<float> random_values(std::size_t n, unsigned seed, float scale = 1.0f) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-scale, scale);
  std::vector<float> v(n);
  for (auto& x : v) x = d(rng);
  return v;
}

// The exact erf form in double, used as the reference for the float kernels; gelu(1) is about
// 0.8413.
double gelu(double x) { return 0.5 * x * (1.0 + std::erf(x / std::sqrt(2.0))); }

TEST(PackedGemmTest, MatchesPlainProduct) {
  struct Case {
    // The product is m by n, from an m by k left side and a k by n right side. transposed means
    // that the right side is stored as n rows of k values.
    std::size_t m, k, n;
    bool transposed, bias, gelu;
    float alpha;
  };
  const Case cases[] = {
      {1, 1, 1, false, false, false, 1.0f},      {5, 7, 3, false, true, false, 1.0f},
      {13, 33, 17, true, true, true, 1.0f},      {12, 64, 32, true, false, false, 0.125f},
      {97, 300, 70, false, true, true, 1.0f},    {25, 513, 45, true, true, false, 0.5f},
      {200, 257, 129, false, false, true, 2.0f}, {30, 1100, 40, false, true, true, 1.0f},
  };
  for (const Isa isa : isas()) {
    for (const Case& c : cases) {
      // For m, k, n = 13, 33, 17 transposed, the right side is 17 rows of 33 values placed 36
      // apart. Code that took the row length for the stride would read wrong values.
      const std::size_t ld = (c.transposed ? c.k : c.n) + 3;  // a stride wider than the rows
      const auto a = random_values(c.m * c.k, 1);
      const auto b = random_values((c.transposed ? c.n : c.k) * ld, 2);
      const auto bias = random_values(c.n, 3);
      PackedMatrix packed(isa);
      GemmScratch scratch;
      packed.pack(b.data(), c.k, c.n, ld, c.transposed);
      const std::size_t ldc = c.n + 5;
      // Each output row has five spare columns, and -7 marks what has not been written, so a
      // kernel that stores a full vector past column n is caught.
      std::vector<float> out(c.m * ldc, -7.0f);
      multiply(a.data(), c.k, c.m, packed, 0, packed.panels(), out.data(), ldc,
               Epilogue{c.alpha, c.bias ? bias.data() : nullptr, c.gelu}, scratch);
      for (std::size_t r = 0; r < c.m; ++r) {
        for (std::size_t j = 0; j < ldc; ++j) {
          if (j >= c.n) {
            ASSERT_EQ(out[r * ldc + j], -7.0f) << name(isa) << " wrote past the columns";
            continue;
          }
          double sum = 0;
          for (std::size_t i = 0; i < c.k; ++i)
            sum += static_cast<double>(a[r * c.k + i]) * (c.transposed ? b[j * ld + i] : b[i * ld + j]);
          // The order matters: alpha scales the product only, the bias is added unscaled, and GELU
          // is applied to the sum.
          double want = c.alpha * sum + (c.bias ? bias[j] : 0.0);
          if (c.gelu) want = gelu(want);
          // The tolerance grows with the expected value, because float rounding does too: 1e-4
          // near zero, 1.1e-3 at 10.
          ASSERT_NEAR(out[r * ldc + j], want, 1e-4 * (1 + std::fabs(want)))
              << name(isa) << " m=" << c.m << " k=" << c.k << " n=" << c.n << " at " << r << "," << j;
        }
      }
    }
  }
}

TEST(PackedGemmTest, PanelRangeWritesOnlyItsColumns) {
  for (const Isa isa : isas()) {
    const std::size_t m = 14, k = 20;
    PackedMatrix packed(isa);
    const std::size_t width = packed.panel_width();
    // With a width of 16 this is 50 columns: three full panels and a fourth holding two.
    const std::size_t n = 3 * width + width / 8;  // a last panel of a few columns
    const auto a = random_values(m * k, 4);
    const auto b = random_values(k * n, 5);
    GemmScratch scratch;
    packed.pack(b.data(), k, n, n, false);
    ASSERT_EQ(packed.panels(), 4u);
    std::vector<float> out(m * n, -7.0f);
    // Panels 1 and 2, since the end is exclusive; at a width of 16 these are columns 16 to 47. The
    // output pointer still points to column 0, so columns keep their absolute position.
    multiply(a.data(), k, m, packed, 1, 3, out.data(), n, Epilogue{}, scratch);
    for (std::size_t r = 0; r < m; ++r)
      for (std::size_t j = 0; j < n; ++j) {
        const bool inside = j >= width && j < 3 * width;
        if (!inside) {
          ASSERT_EQ(out[r * n + j], -7.0f) << name(isa) << " " << r << "," << j;
          continue;
        }
        double sum = 0;
        for (std::size_t i = 0; i < k; ++i) sum += static_cast<double>(a[r * k + i]) * b[i * n + j];
        ASSERT_NEAR(out[r * n + j], sum, 1e-4) << name(isa);
      }
  }
}

TEST(PackedGemmTest, RepackingReusesTheMatrixForNewShapes) {
  for (const Isa isa : isas()) {
    PackedMatrix packed(isa);
    GemmScratch scratch;
    constexpr std::size_t kRows = 3, kDepth = 9;
    // Shrinks and then grows again, so panels or sizes left over from an earlier shape would show
    // up in the result.
    for (const std::size_t n : {70u, 5u, 40u}) {
      const auto a = random_values(kRows * kDepth, 6);
      const auto b = random_values(kDepth * n, static_cast<unsigned>(n));
      packed.pack(b.data(), kDepth, n, n, false);
      std::vector<float> out(kRows * n);
      multiply(a.data(), kDepth, kRows, packed, 0, packed.panels(), out.data(), n, Epilogue{}, scratch);
      // With three rows, the last one is also the row where a wrong row stride has added up the
      // most.
      for (std::size_t j = 0; j < n; ++j) {  // the last row
        double sum = 0;
        for (std::size_t i = 0; i < kDepth; ++i)
          sum += static_cast<double>(a[(kRows - 1) * kDepth + i]) * b[i * n + j];
        ASSERT_NEAR(out[(kRows - 1) * n + j], sum, 1e-4) << name(isa) << " n=" << n;
      }
    }
  }
}

// The epilogue's GELU against erf in double, through a product that passes each value through
// (1 · b[j]): a dense sweep of [-12, 12], where the curve bends and its negative tail vanishes,
// and values far out on both sides. The error is bounded absolutely (scaled by |x| beyond 1):
// the vector forms compute 1 + erf(x/√2), which cancels in the negative tail, where the value is
// anyway below what the next layer can tell from zero.
TEST(PackedGemmTest, GeluMatchesErfReference) {
  std::vector<float> x;
  for (int i = -12000; i <= 12000; ++i) x.push_back(static_cast<float>(i) * 1e-3f);
  for (const float v :
       {0.0f, -0.0f, 1e-30f, -1e-30f, 5.5f, -5.5f, 9.0f, -9.0f, 30.0f, -30.0f, 1e4f, -1e4f, 3e38f, -3e38f})
    x.push_back(v);
  const float one = 1.0f;
  for (const Isa isa : isas()) {
    PackedMatrix packed(isa);
    GemmScratch scratch;
    // The sweep is packed as a matrix of one row. Multiplied by the single value 1, each output is
    // the GELU of its own x.
    packed.pack(x.data(), 1, x.size(), x.size(), false);
    std::vector<float> out(x.size(), -7.0f);
    multiply(&one, 1, 1, packed, 0, packed.panels(), out.data(), x.size(), Epilogue{1.0f, nullptr, true},
             scratch);
    for (std::size_t j = 0; j < x.size(); ++j) {
      const double want = gelu(static_cast<double>(x[j]));
      // Up to |x| = 1 the allowed difference is 3e-7 itself; at 30 it is 9e-6. Without the
      // scaling, the huge values would fail on float precision alone.
      const double error = std::fabs(out[j] - want) / std::max(1.0, std::fabs(static_cast<double>(x[j])));
      ASSERT_LE(error, 3e-7) << name(isa) << " at x = " << x[j] << ": " << out[j] << " against " << want;
    }
  }
}

TEST(RowOpsTest, SoftmaxMatchesPlainLoop) {
  for (const Isa isa : isas()) {
    for (const std::size_t width : {1u, 7u, 16u, 17u, 100u, 513u}) {
      const std::size_t rows = 3, ld = width + 2;
      // Values up to 30 either way make the exponentials differ by many orders of magnitude within
      // a row.
      auto x = random_values(rows * ld, static_cast<unsigned>(width), 30.0f);
      // softmax_rows works in place, so the input is copied first for the reference and for the
      // check of the spare columns.
      const auto in = x;
      softmax_rows(x.data(), rows, width, ld, isa);
      for (std::size_t r = 0; r < rows; ++r) {
        // Subtracting the largest value leaves every exponent at 0 or below, so exp cannot
        // overflow, and the ratio stays the same.
        double top = -HUGE_VAL, sum = 0;
        for (std::size_t c = 0; c < width; ++c) top = std::max(top, static_cast<double>(in[r * ld + c]));
        for (std::size_t c = 0; c < width; ++c) sum += std::exp(in[r * ld + c] - top);
        for (std::size_t c = 0; c < width; ++c)
          ASSERT_NEAR(x[r * ld + c], std::exp(in[r * ld + c] - top) / sum, 1e-6)
              << name(isa) << " width " << width;
        // The two columns between width and the stride belong to no row and must come back
        // unchanged.
        for (std::size_t c = width; c < ld; ++c) ASSERT_EQ(x[r * ld + c], in[r * ld + c]) << name(isa);
      }
    }
  }
}

TEST(RowOpsTest, LayerNormMatchesPlainLoop) {
  for (const Isa isa : isas()) {
    for (const std::size_t width : {1u, 15u, 16u, 33u, 1024u}) {
      for (const bool with_residual : {false, true}) {
        // One value more than the row, to show whether the kernel writes past its end.
        auto x = random_values(width + 1, 7, 3.0f);
        const auto residual = random_values(width, 8);
        const auto weight = random_values(width, 9);
        const auto bias = random_values(width, 10);
        const auto in = x;
        // A null residual means that nothing is added before normalizing.
        add_layer_norm(x.data(), with_residual ? residual.data() : nullptr, width, weight.data(), bias.data(),
                       1e-5f, isa);
        double mean = 0, var = 0;
        std::vector<double> y(width);
        // Stores the sum in y[c] and adds it to mean in one expression.
        for (std::size_t c = 0; c < width; ++c) mean += y[c] = in[c] + (with_residual ? residual[c] : 0.0);
        mean /= static_cast<double>(width);
        for (const double v : y) var += (v - mean) * (v - mean);
        var /= static_cast<double>(width);
        // The variance divides by the width, and the epsilon sits inside the root. At width 1 the
        // variance is 0 and the value equals its mean, so the epsilon prevents 0 / 0 and the
        // result is just the bias.
        for (std::size_t c = 0; c < width; ++c)
          ASSERT_NEAR(x[c], (y[c] - mean) / std::sqrt(var + 1e-5) * weight[c] + bias[c], 2e-5)
              << name(isa) << " width " << width;
        ASSERT_EQ(x[width], in[width]) << name(isa) << " wrote past the row";
      }
    }
  }
}

TEST(WorkPoolTest, RunsEveryTaskOnceOnEverySize) {
  for (const std::size_t threads : {1u, 2u, 5u}) {
    WorkPool pool(threads);
    ASSERT_EQ(pool.size(), threads);
    for (const std::size_t tasks : {0u, 1u, 3u, 100u}) {
      std::vector<std::atomic<int>> seen(tasks);
      std::atomic<bool> bad_slot = false;
      // The task refers to locals and the counters are read right after, so run must not return
      // until its tasks have finished. With 0 tasks it must simply return.
      pool.run(tasks, [&](std::size_t task, std::size_t slot) {
        seen[task].fetch_add(1);
        // Slots must stay below the pool size, which lets callers index per-thread data by slot.
        // The flag is raised here and checked on the test thread afterwards.
        if (slot >= pool.size()) bad_slot = true;
      });
      for (std::size_t t = 0; t < tasks; ++t)
        ASSERT_EQ(seen[t].load(), 1) << threads << " threads, task " << t;
      EXPECT_FALSE(bad_slot);
    }
  }
}

// A pool sized by default takes the cores its caller may run on, not the machine's: on a machine
// shared by pinning, more threads than cores stall every loop on descheduled workers.
TEST(WorkPoolTest, DefaultSizeIsTheCallersCores) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
  for (const std::size_t wanted : {std::size_t{1}, std::size_t{2}}) {
    // A process limited to one core cannot try the two-core case, so it is skipped.
    if (cpus.size() < wanted) continue;
    std::size_t size = 0;
    // The affinity call applies to the calling thread, so a thread of its own is pinned and the
    // test thread keeps its cores. If pinning fails, size stays 0 and the comparison below fails.
    std::jthread pinned([&] {
      cpu_set_t set;
      CPU_ZERO(&set);
      for (std::size_t i = 0; i < wanted; ++i) CPU_SET(cpus[i], &set);
      if (sched_setaffinity(0, sizeof set, &set) != 0) return;
      // A size of 0 asks for the default, which is what this test measures.
      size = WorkPool(0).size();
    });
    // Joined before size is read, as the other thread writes it.
    pinned.join();
    EXPECT_EQ(size, wanted);
  }
}

TEST(WorkPoolTest, OverlappingCallersAllFinish) {
  WorkPool pool(3);
  std::atomic<int> done = 0;
  {
    // The callers are joined when this block ends, so the count is final when it is read, and the
    // pool outlives them.
    std::vector<std::jthread> callers;
    callers.reserve(4);
    for (int c = 0; c < 4; ++c)
      callers.emplace_back([&] {
        for (int round = 0; round < 50; ++round)
          pool.run(8, [&](std::size_t, std::size_t) { done.fetch_add(1); });
      });
  }
  // Four callers with 50 rounds of 8 tasks make 1600; a lost or repeated task would change the
  // number.
  EXPECT_EQ(done.load(), 4 * 50 * 8);
}

}  // namespace
}  // namespace mivo_embed
