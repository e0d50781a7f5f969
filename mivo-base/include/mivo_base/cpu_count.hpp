// How many processors this process may keep busy at once: the CPUs its affinity mask allows,
// lowered to its cgroup's CPU quota (cgroup v2 "cpu.max") when one is set. Sizes the server's I/O
// loops and the embedder's workers, which hardware_concurrency() would size for the whole
// machine. Any thread.
#pragma once

#include <optional>
#include <string_view>

namespace mivo_base::cpus {

// The count for this process now; at least 1.
unsigned usable();

// The rule itself: `allowed` CPUs (at least 1), lowered to ceil(quota / period) when `cpu_max`
// (the text of a cgroup's cpu.max, "<quota> <period>" or "max <period>") sets a quota.
unsigned usable_from(unsigned allowed, std::optional<std::string_view> cpu_max);

}  // namespace mivo_base::cpus
