// Runs an outside program from an argument vector (never through a shell) with
// a time limit and a cap on the output it may write. The program leads a
// process group of its own; at the time limit, or when its output passes the
// cap, the whole group is killed. Standard input and standard error are the
// null device. Blocks its caller for the run; any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace mivo_server::process {

struct Limits {
  std::chrono::milliseconds time_limit{45000};
  std::size_t max_output = std::size_t{16} * 1024 * 1024;
};

struct Result {
  bool started = false;
  bool timed_out = false;
  bool output_overflow = false;
  std::optional<int> exit_status;  // absent when the program did not end by itself
  std::string output;              // standard output, at most `max_output` bytes
  bool succeeded() const { return started && !timed_out && !output_overflow && exit_status == 0; }
};

// Starts `program` with `args` (argv[1..]) and waits for it within `limits`.
Result run(const std::string& program, const std::vector<std::string>& args, const Limits& limits);

}  // namespace mivo_server::process
