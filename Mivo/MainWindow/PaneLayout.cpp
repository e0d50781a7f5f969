/*
 * Normalises the stored column shares first, then reads a divider's position, moves a divider or
 * computes widths from the result.
 */
#include "MainWindow/PaneLayout.hpp"

#include <algorithm>
#include <numeric>

namespace mivo {

std::vector<double> normalizedPaneFractions(const std::vector<double>& stored, size_t paneCount) {
  const size_t columns = paneCount + 1;
  std::vector<double> equal(columns, 1.0 / static_cast<double>(columns));
  if (stored.size() != columns) return equal;
  const double sum = std::accumulate(stored.cbegin(), stored.cend(), 0.0);
  // Written as a negation so that a NaN sum also gives equal shares.
  if (!(sum > 0)) return equal;
  std::vector<double> shares(stored);
  for (double& share : shares) share /= sum;
  return shares;
}

double paneDividerFraction(const std::vector<double>& stored, size_t paneCount, size_t divider) {
  const auto shares = normalizedPaneFractions(stored, paneCount);
  if (divider + 1 >= shares.size()) return 0.5;
  const double pair = shares[divider] + shares[divider + 1];
  // With shares 0.5, 0.3 and 0.2, divider 1 gives 0.3 / 0.5 = 0.6.
  return pair > 0 ? shares[divider] / pair : 0.5;
}

std::vector<double> withPaneDividerFraction(const std::vector<double>& stored, size_t paneCount,
                                            size_t divider, double value) {
  auto shares = normalizedPaneFractions(stored, paneCount);
  if (divider + 1 >= shares.size()) return stored;
  const double pair = shares[divider] + shares[divider + 1];
  shares[divider] = value * pair;
  // The pair keeps its sum, so the other columns do not move.
  shares[divider + 1] = pair - value * pair;
  return shares;
}

std::vector<double> paneColumnWidths(const std::vector<double>& stored, size_t paneCount, double totalWidth) {
  // Dividers take their room first: 1000 wide with two panes leaves 988. A narrower area than the
  // dividers gives zero widths, not negative ones.
  const double available = std::max(0.0, totalWidth - kPaneDividerWidth * static_cast<double>(paneCount));
  auto widths = normalizedPaneFractions(stored, paneCount);
  for (double& width : widths) width *= available;
  return widths;
}

}  // namespace mivo
