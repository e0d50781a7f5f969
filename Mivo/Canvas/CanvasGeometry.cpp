/*
 * Computes positions and shapes for the canvas from plain values, keeping no state between calls.
 * A node's x and y are its centre, so edges are found by adding or subtracting half its width or
 * height. Viewport converts between canvas units and plane points, and the arrowhead and the dot
 * grid build on it to give results in plane points. align() and distribute() change the nodes
 * passed in, while the other functions return new values or a pointer or index into their input.
 */
#include "Canvas/CanvasGeometry.hpp"

#include <QLineF>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace mivo::canvasgeo {

// With an 800 by 600 plane, pan (10, 0) and zoom 2, canvas point (50, 0) lands at 50 * 2 + 400 +
// 10 = 510 across and 300 down.
QPointF Viewport::screenPoint(QPointF canvas) const {
  return {canvas.x() * zoom + size.width() / 2 + pan.x(), canvas.y() * zoom + size.height() / 2 + pan.y()};
}

// Undoes screenPoint() step by step, so `zoom` must not be zero.
QPointF Viewport::planePoint(QPointF screen) const {
  return {(screen.x() - size.width() / 2 - pan.x()) / zoom,
          (screen.y() - size.height() / 2 - pan.y()) / zoom};
}

double clampZoom(double zoom) { return std::clamp(zoom, kMinZoom, kMaxZoom); }

double pinchZoom(double zoomAtStart, double scale) { return clampZoom(zoomAtStart * scale); }

QString zoomReadout(double zoom) {
  // Rounding comes before the cast because 0.57 * 100 falls just below 57 in binary, and the cast
  // alone would read 56%.
  return QString::number(static_cast<long long>(roundHalfAway(zoom * 100))) + QLatin1Char('%');
}

double roundHalfAway(double value) { return std::round(value); }

// With a grid of 20, 29 goes to 20, 30 to 40 and -30 to -40. `grid` must not be zero.
double snap(double value, double grid) { return roundHalfAway(value / grid) * grid; }

QPointF snap(QPointF point, double grid) { return {snap(point.x(), grid), snap(point.y(), grid)}; }

QRectF nodeRect(const CanvasNode& node) {
  return {node.x - node.width / 2, node.y - node.height / 2, node.width, node.height};
}

QRectF spanned(QPointF a, QPointF b) {
  return {std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(a.x() - b.x()), std::abs(a.y() - b.y())};
}

namespace {

bool overlaps(const QRectF& a, const QRectF& b) {
  // Closed intervals, so a zero-width rectangle (a click-drag along one axis) still selects.
  return a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() && b.top() <= a.bottom();
}

}  // namespace

QSet<QString> nodesInMarquee(const std::vector<CanvasNode>& nodes, QPointF a, QPointF b) {
  const QRectF area = spanned(a, b);
  QSet<QString> ids;
  for (const CanvasNode& node : nodes)
    if (overlaps(area, nodeRect(node))) ids.insert(node.id);
  return ids;
}

std::optional<std::size_t> nodeAt(const std::vector<CanvasNode>& nodes, QPointF canvas) {
  // The test compares before it decrements, so the unsigned index runs from the last node to 0 and
  // an empty list is skipped without wrapping round.
  for (std::size_t i = nodes.size(); i-- > 0;) {
    const CanvasNode& n = nodes[i];
    if (n.x - n.width / 2 <= canvas.x() && canvas.x() <= n.x + n.width / 2 &&
        n.y - n.height / 2 <= canvas.y() && canvas.y() <= n.y + n.height / 2)
      return i;
  }
  return std::nullopt;
}

QPointF Curve::pointAt(double t) const {
  const double u = 1 - t;
  return u * u * u * start + 3 * u * u * t * c1 + 3 * u * t * t * c2 + t * t * t * end;
}

Curve pendingCurve(QPointF start, QPointF current) {
  // The control points sit level with their ends, half the horizontal distance away but at least
  // 40. From x 0 to 200 both lie at x 100; from 0 to 50 they lie at 40 and 10. The curve therefore
  // leaves to the right and arrives from the left even when the target is on the left.
  const double d = std::max(std::abs(current.x() - start.x()) / 2, 40.0);
  return {start, {start.x() + d, start.y()}, {current.x() - d, current.y()}, current};
}

Curve connectionCurve(const CanvasNode& from, const CanvasNode& to) {
  return pendingCurve({from.x + from.width / 2, from.y}, {to.x - to.width / 2, to.y});
}

std::array<QPointF, 3> arrowhead(const Curve& canvasCurve, const Viewport& view) {
  const double n = 7 * view.zoom;
  const QPointF tip = view.screenPoint(canvasCurve.end);
  const QPointF v = tip - view.screenPoint(canvasCurve.c2);
  // The lower bound avoids a division by zero when the last control point and the end coincide.
  // Otherwise, at zoom 1 with the tip at (100, 0) and the curve arriving from the left, the base
  // centre is (93, 0) and the corners lie 4.2 above and below it.
  const double length = std::max(std::hypot(v.x(), v.y()), 0.001);
  const QPointF u = v / length;
  const QPointF base = tip - n * u;
  const QPointF normal(-u.y(), u.x());
  return {tip, base + 0.6 * n * normal, base - 0.6 * n * normal};
}

// Equals connectionCurve(from, to).pointAt(0.5), because the two control offsets cancel out there,
// so the point lies on the drawn curve.
QPointF connectionMidpoint(const CanvasNode& from, const CanvasNode& to) {
  return {((to.x - to.width / 2) + (from.x + from.width / 2)) / 2, (from.y + to.y) / 2};
}

// The pointer leads into `nodes` and holds only as long as that vector is not resized or
// reordered.
const CanvasNode* findNode(const std::vector<CanvasNode>& nodes, const QString& id) {
  const auto it = std::find_if(nodes.begin(), nodes.end(), [&id](const CanvasNode& n) { return n.id == id; });
  return it == nodes.end() ? nullptr : &*it;
}

GridDots gridDots(const Viewport& view) {
  const double step = kGridDotSpacing * view.zoom;
  // fmod keeps the sign of the pan, so taking off one more step puts the first dot at or before
  // the plane's top left edge. At zoom 1 a pan of 50 gives 10 - 40 = -30, and a pan of -50 gives
  // -10 - 40 = -50.
  return {{std::fmod(view.pan.x(), step) - step, std::fmod(view.pan.y(), step) - step}, step};
}

namespace {

// The pointers lead into `nodes`, in list order, so nothing may be added or removed while they are
// in use.
std::vector<CanvasNode*> selected(std::vector<CanvasNode>& nodes, const QSet<QString>& selection) {
  std::vector<CanvasNode*> out;
  for (CanvasNode& n : nodes)
    if (selection.contains(n.id)) out.push_back(&n);
  return out;
}

}  // namespace

bool align(std::vector<CanvasNode>& nodes, const QSet<QString>& selection, AlignMode mode) {
  const std::vector<CanvasNode*> chosen = selected(nodes, selection);
  if (chosen.size() < 2) return false;
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  double minLeft = kInfinity, maxRight = -kInfinity, minTop = kInfinity, maxBottom = -kInfinity, sumX = 0,
         sumY = 0;
  // All edges and sums are gathered before any node moves; otherwise the first moves would shift
  // the line that later nodes align to.
  for (const CanvasNode* n : chosen) {
    minLeft = std::min(minLeft, n->x - n->width / 2);
    maxRight = std::max(maxRight, n->x + n->width / 2);
    minTop = std::min(minTop, n->y - n->height / 2);
    maxBottom = std::max(maxBottom, n->y + n->height / 2);
    sumX += n->x;
    sumY += n->y;
  }
  const double count = static_cast<double>(chosen.size());
  for (CanvasNode* n : chosen) {
    switch (mode) {
      case AlignMode::left:
        n->x = minLeft + n->width / 2;
        break;
      case AlignMode::center:
        // The mean of the centres, not the middle of the outer edges: centres 0, 10 and 50 meet at
        // 20.
        n->x = sumX / count;
        break;
      case AlignMode::right:
        n->x = maxRight - n->width / 2;
        break;
      case AlignMode::top:
        n->y = minTop + n->height / 2;
        break;
      case AlignMode::middle:
        n->y = sumY / count;
        break;
      case AlignMode::bottom:
        n->y = maxBottom - n->height / 2;
        break;
    }
  }
  return true;
}

bool distribute(std::vector<CanvasNode>& nodes, const QSet<QString>& selection, DistributeAxis axis) {
  std::vector<CanvasNode*> chosen = selected(nodes, selection);
  if (chosen.size() < 3) return false;
  // Returns a reference, so the same accessor serves the sort, the reading of the ends and the
  // writing below.
  const auto coord = [axis](CanvasNode* n) -> double& {
    return axis == DistributeAxis::horizontal ? n->x : n->y;
  };
  // Sorts the pointers only, so the order of `nodes`, which decides what nodeAt() finds on top,
  // stays. Nodes with equal coordinates keep their list order.
  std::stable_sort(chosen.begin(), chosen.end(),
                   [&coord](CanvasNode* a, CanvasNode* b) { return coord(a) < coord(b); });
  const double first = coord(chosen.front());
  const double step = (coord(chosen.back()) - first) / static_cast<double>(chosen.size() - 1);
  // Spaces the centres, not the gaps between edges: 0, 10 and 100 become 0, 50 and 100, with both
  // ends staying in place.
  for (std::size_t k = 0; k < chosen.size(); ++k) coord(chosen[k]) = first + static_cast<double>(k) * step;
  return true;
}

QPointF nextNodePosition(std::size_t nodeCount) {
  static constexpr std::array<double, 3> kColumns{-260, 0, 260};
  const std::size_t row = nodeCount / 3;
  // Count 0 gives (-260, -130); count 4 is the second column of the second row, (0, 0).
  return {kColumns[nodeCount % 3], 130.0 * static_cast<double>(row) - 130};
}

namespace {

double distanceToSegment(const CanvasPoint& p, const CanvasPoint& a, const CanvasPoint& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double lengthSquared = dx * dx + dy * dy;
  // The ends coincide, as in a stroke that closes on its starting point, and the projection below
  // would divide by zero.
  if (lengthSquared == 0) return std::hypot(p.x - a.x, p.y - a.y);
  const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / lengthSquared, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

}  // namespace

std::vector<CanvasPoint> thinStroke(const std::vector<CanvasPoint>& points, double tolerance) {
  if (points.size() < 3) return points;
  // Spans are handled last in, first out, so points are marked here and collected in path order at
  // the end.
  std::vector<bool> keep(points.size(), false);
  keep.front() = keep.back() = true;
  // An explicit stack: a long freehand path must not recurse once per point.
  std::vector<std::pair<std::size_t, std::size_t>> spans{{0, points.size() - 1}};
  while (!spans.empty()) {
    const auto [first, last] = spans.back();
    spans.pop_back();
    // Stays at -1 for two neighbouring points, which have nothing between them, so such a span is
    // not split again. With tolerance 0.5, (5, 0.3) between (0, 0) and (10, 0) is dropped, while
    // (5, 3) is kept and splits the span.
    double farthest = -1;
    std::size_t index = first;
    for (std::size_t i = first + 1; i < last; ++i) {
      const double d = distanceToSegment(points[i], points[first], points[last]);
      if (d > farthest) {
        farthest = d;
        index = i;
      }
    }
    if (farthest > tolerance) {
      keep[index] = true;
      spans.emplace_back(first, index);
      spans.emplace_back(index, last);
    }
  }
  std::vector<CanvasPoint> out;
  for (std::size_t i = 0; i < points.size(); ++i)
    if (keep[i]) out.push_back(points[i]);
  return out;
}

}  // namespace mivo::canvasgeo
