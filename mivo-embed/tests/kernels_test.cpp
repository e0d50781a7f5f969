// The encoder's kernels against plain loops on small random inputs, odd sizes included, on every
// instruction set this processor runs.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <cmath>
#include <random>
#include <vector>

#include "packed_gemm.hpp"
#include "row_ops.hpp"
#include "work_pool.hpp"

namespace mivo_embed {
namespace {

std::vector<Isa> isas() {
  std::vector<Isa> all{Isa::kPortable};
  if (best_isa() == Isa::kAvx512) all.push_back(Isa::kAvx512);
  return all;
}

const char* name(Isa isa) { return isa == Isa::kAvx512 ? "avx512" : "portable"; }

std::vector<float> random_values(std::size_t n, unsigned seed, float scale = 1.0f) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-scale, scale);
  std::vector<float> v(n);
  for (auto& x : v) x = d(rng);
  return v;
}

double gelu(double x) { return 0.5 * x * (1.0 + std::erf(x / std::sqrt(2.0))); }

TEST(PackedGemmTest, MatchesPlainProduct) {
  struct Case {
    std::size_t m, k, n;
    bool transposed, bias, gelu;
    float alpha;
  };
  const Case cases[] = {
      {1, 1, 1, false, false, false, 1.0f},      {5, 7, 3, false, true, false, 1.0f},
      {13, 33, 17, true, true, true, 1.0f},      {12, 64, 32, true, false, false, 0.125f},
      {97, 300, 70, false, true, true, 1.0f},    {25, 513, 45, true, true, false, 0.5f},
      {200, 257, 129, false, false, true, 2.0f},
  };
  for (const Isa isa : isas()) {
    for (const Case& c : cases) {
      const std::size_t ld = (c.transposed ? c.k : c.n) + 3;  // a stride wider than the rows
      const auto a = random_values(c.m * c.k, 1);
      const auto b = random_values((c.transposed ? c.n : c.k) * ld, 2);
      const auto bias = random_values(c.n, 3);
      PackedMatrix packed(isa);
      GemmScratch scratch;
      packed.pack(b.data(), c.k, c.n, ld, c.transposed);
      const std::size_t ldc = c.n + 5;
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
          double want = c.alpha * sum + (c.bias ? bias[j] : 0.0);
          if (c.gelu) want = gelu(want);
          ASSERT_NEAR(out[r * ldc + j], want, 1e-4 * (1 + std::fabs(want)))
              << name(isa) << " m=" << c.m << " k=" << c.k << " n=" << c.n << " at " << r << "," << j;
        }
      }
    }
  }
}

TEST(PackedGemmTest, PanelRangeWritesOnlyItsColumns) {
  for (const Isa isa : isas()) {
    const std::size_t m = 14, k = 20, n = 100;
    const auto a = random_values(m * k, 4);
    const auto b = random_values(k * n, 5);
    PackedMatrix packed(isa);
    GemmScratch scratch;
    packed.pack(b.data(), k, n, n, false);
    ASSERT_EQ(packed.panels(), 4u);
    std::vector<float> out(m * n, -7.0f);
    multiply(a.data(), k, m, packed, 1, 3, out.data(), n, Epilogue{}, scratch);
    for (std::size_t r = 0; r < m; ++r)
      for (std::size_t j = 0; j < n; ++j) {
        const bool inside = j >= 32 && j < 96;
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
    for (const std::size_t n : {70u, 5u, 40u}) {
      const auto a = random_values(kRows * kDepth, 6);
      const auto b = random_values(kDepth * n, static_cast<unsigned>(n));
      packed.pack(b.data(), kDepth, n, n, false);
      std::vector<float> out(kRows * n);
      multiply(a.data(), kDepth, kRows, packed, 0, packed.panels(), out.data(), n, Epilogue{}, scratch);
      for (std::size_t j = 0; j < n; ++j) {  // the last row
        double sum = 0;
        for (std::size_t i = 0; i < kDepth; ++i)
          sum += static_cast<double>(a[(kRows - 1) * kDepth + i]) * b[i * n + j];
        ASSERT_NEAR(out[(kRows - 1) * n + j], sum, 1e-4) << name(isa) << " n=" << n;
      }
    }
  }
}

TEST(RowOpsTest, SoftmaxMatchesPlainLoop) {
  for (const Isa isa : isas()) {
    for (const std::size_t width : {1u, 7u, 16u, 17u, 100u, 513u}) {
      const std::size_t rows = 3, ld = width + 2;
      auto x = random_values(rows * ld, static_cast<unsigned>(width), 30.0f);
      const auto in = x;
      softmax_rows(x.data(), rows, width, ld, isa);
      for (std::size_t r = 0; r < rows; ++r) {
        double top = -HUGE_VAL, sum = 0;
        for (std::size_t c = 0; c < width; ++c) top = std::max(top, static_cast<double>(in[r * ld + c]));
        for (std::size_t c = 0; c < width; ++c) sum += std::exp(in[r * ld + c] - top);
        for (std::size_t c = 0; c < width; ++c)
          ASSERT_NEAR(x[r * ld + c], std::exp(in[r * ld + c] - top) / sum, 1e-6)
              << name(isa) << " width " << width;
        for (std::size_t c = width; c < ld; ++c) ASSERT_EQ(x[r * ld + c], in[r * ld + c]) << name(isa);
      }
    }
  }
}

TEST(RowOpsTest, LayerNormMatchesPlainLoop) {
  for (const Isa isa : isas()) {
    for (const std::size_t width : {1u, 15u, 16u, 33u, 1024u}) {
      for (const bool with_residual : {false, true}) {
        auto x = random_values(width + 1, 7, 3.0f);
        const auto residual = random_values(width, 8);
        const auto weight = random_values(width, 9);
        const auto bias = random_values(width, 10);
        const auto in = x;
        add_layer_norm(x.data(), with_residual ? residual.data() : nullptr, width, weight.data(), bias.data(),
                       1e-5f, isa);
        double mean = 0, var = 0;
        std::vector<double> y(width);
        for (std::size_t c = 0; c < width; ++c) mean += y[c] = in[c] + (with_residual ? residual[c] : 0.0);
        mean /= static_cast<double>(width);
        for (const double v : y) var += (v - mean) * (v - mean);
        var /= static_cast<double>(width);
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
      pool.run(tasks, [&](std::size_t task, std::size_t slot) {
        seen[task].fetch_add(1);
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
    if (cpus.size() < wanted) continue;
    std::size_t size = 0;
    std::jthread pinned([&] {
      cpu_set_t set;
      CPU_ZERO(&set);
      for (std::size_t i = 0; i < wanted; ++i) CPU_SET(cpus[i], &set);
      if (sched_setaffinity(0, sizeof set, &set) != 0) return;
      size = WorkPool(0).size();
    });
    pinned.join();
    EXPECT_EQ(size, wanted);
  }
}

TEST(WorkPoolTest, OverlappingCallersAllFinish) {
  WorkPool pool(3);
  std::atomic<int> done = 0;
  {
    std::vector<std::jthread> callers;
    callers.reserve(4);
    for (int c = 0; c < 4; ++c)
      callers.emplace_back([&] {
        for (int round = 0; round < 50; ++round)
          pool.run(8, [&](std::size_t, std::size_t) { done.fetch_add(1); });
      });
  }
  EXPECT_EQ(done.load(), 4 * 50 * 8);
}

}  // namespace
}  // namespace mivo_embed
