// The width shares of the note column and the extra panes beside it. Stored shares may be stale
// (wrong length, zero or negative sum); every reader goes through the normalisation. Pure
// functions; any thread.
#pragma once

#include <cstddef>
#include <vector>

namespace mivo {

inline constexpr double kPaneDividerWidth = 6;

// One share per column (panes + 1), summing to 1.
std::vector<double> normalizedPaneFractions(const std::vector<double>& stored, size_t paneCount);
// The share of column i within the pair beside divider i; 0.5 when both are 0.
double paneDividerFraction(const std::vector<double>& stored, size_t paneCount, size_t divider);
// The stored shares after divider i is dragged to the value; unchanged when the divider is not
// between two columns.
std::vector<double> withPaneDividerFraction(const std::vector<double>& stored, size_t paneCount,
                                            size_t divider, double value);
// The width of every column for the full width of the detail area.
std::vector<double> paneColumnWidths(const std::vector<double>& stored, size_t paneCount, double totalWidth);

}  // namespace mivo
