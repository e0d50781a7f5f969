#include "mivo_base/cpu_count.hpp"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace mivo_base::cpus {
namespace {

std::optional<unsigned long long> number(std::string_view text) {
  unsigned long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

unsigned affinity_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
  return std::thread::hardware_concurrency();
}

// The cpu.max of this process's own cgroup (v2), if the file can be read.
std::optional<std::string> own_cpu_max() {
  std::ifstream membership("/proc/self/cgroup");
  std::string line;
  while (std::getline(membership, line)) {
    if (line.rfind("0::", 0) != 0) continue;  // the unified hierarchy's line
    std::ifstream file("/sys/fs/cgroup" + line.substr(3) + "/cpu.max");
    std::string text;
    if (std::getline(file, text)) return text;
  }
  return std::nullopt;
}

}  // namespace

unsigned usable_from(unsigned allowed, std::optional<std::string_view> cpu_max) {
  allowed = std::max(allowed, 1u);
  if (!cpu_max) return allowed;
  const std::string_view text = *cpu_max;
  const auto space = text.find(' ');
  if (space == std::string_view::npos) return allowed;
  const auto quota = number(text.substr(0, space));
  std::string_view period_text = text.substr(space + 1);
  while (!period_text.empty() && (period_text.back() == '\n' || period_text.back() == ' '))
    period_text.remove_suffix(1);
  const auto period = number(period_text);
  if (!quota || !period || *period == 0) return allowed;  // "max": no quota
  const auto quota_cpus =
      static_cast<unsigned>(std::max<unsigned long long>(1, (*quota + *period - 1) / *period));
  return std::min(allowed, quota_cpus);
}

unsigned usable() {
  const auto cpu_max = own_cpu_max();
  return usable_from(affinity_count(),
                     cpu_max ? std::optional<std::string_view>(*cpu_max) : std::optional<std::string_view>());
}

}  // namespace mivo_base::cpus
