// CanvasGeometry: the plane's arithmetic, free of any view: the mapping between canvas units and
// plane (view) points, zoom limits and the pinch, snapping, hit tests and the selection rectangle,
// connection curves with their arrowheads and midpoints, the dot grid, alignment and
// distribution, the slot of a new card and the thinning of a pen stroke. Pure functions; any
// thread.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <array>
#include <optional>
#include <vector>

#include "Canvas/MivoCanvas.hpp"

namespace mivo::canvasgeo {

inline constexpr double kMinZoom = 0.4;
inline constexpr double kMaxZoom = 2.5;
inline constexpr double kZoomStep = 0.1;
inline constexpr double kGridSize = 20;        // snapping pitch, canvas units
inline constexpr double kGridDotSpacing = 40;  // dot pitch, canvas units
inline constexpr double kStrokeTolerance = 0.5;

// Where the plane shows the canvas: the origin at the centre moved by `pan`, scaled by `zoom`.
struct Viewport {
  QSizeF size;
  QPointF pan;
  double zoom = 1;

  QPointF screenPoint(QPointF canvas) const;
  QPointF planePoint(QPointF screen) const;
};

double clampZoom(double zoom);
// The zoom while a pinch of `scale` runs, from the zoom when it began.
double pinchZoom(double zoomAtStart, double scale);
// zoom x 100 rounded half away from zero, then "%".
QString zoomReadout(double zoom);

// Nearest whole number with halves away from zero.
double roundHalfAway(double value);
// To the nearest multiple of `grid`, halves away from zero.
double snap(double value, double grid = kGridSize);
QPointF snap(QPointF point, double grid = kGridSize);

QRectF nodeRect(const CanvasNode& node);
// The rectangle spanned by two corners (any order).
QRectF spanned(QPointF a, QPointF b);
// Ids of the nodes whose box intersects the rectangle spanned by a and b (edges touching count).
QSet<QString> nodesInMarquee(const std::vector<CanvasNode>& nodes, QPointF a, QPointF b);
// The topmost node (latest in the list) whose box contains the point, edges included.
std::optional<std::size_t> nodeAt(const std::vector<CanvasNode>& nodes, QPointF canvas);

// A connection's cubic curve, in canvas units.
struct Curve {
  QPointF start, c1, c2, end;
  QPointF pointAt(double t) const;
};
// From the middle of the source's right edge to the middle of the target's left edge.
Curve connectionCurve(const CanvasNode& from, const CanvasNode& to);
// A dragged connection from `start` to `current`.
Curve pendingCurve(QPointF start, QPointF current);
// The arrowhead at the curve's end, in plane points: tip, then the two base corners.
std::array<QPointF, 3> arrowhead(const Curve& canvasCurve, const Viewport& view);
// Halfway between the source's right edge middle and the target's left edge middle.
QPointF connectionMidpoint(const CanvasNode& from, const CanvasNode& to);
// The first node with the id, if any.
const CanvasNode* findNode(const std::vector<CanvasNode>& nodes, const QString& id);

// The dot grid: the first dot and the pitch, in plane points.
struct GridDots {
  QPointF origin;
  double step = 0;
};
GridDots gridDots(const Viewport& view);

enum class AlignMode { left, center, right, top, middle, bottom };
enum class DistributeAxis { horizontal, vertical };
// False (nothing changed) with fewer than 2 selected nodes.
bool align(std::vector<CanvasNode>& nodes, const QSet<QString>& selection, AlignMode mode);
// False (nothing changed) with fewer than 3 selected nodes.
bool distribute(std::vector<CanvasNode>& nodes, const QSet<QString>& selection, DistributeAxis axis);

// Rows of three, 260 apart, rows 130 apart, the first row at y -130.
QPointF nextNodePosition(std::size_t nodeCount);

// Ramer-Douglas-Peucker: the fewest points of the path that keep every dropped point within
// `tolerance` of the kept polyline; the first and last points always stay.
std::vector<CanvasPoint> thinStroke(const std::vector<CanvasPoint>& points,
                                    double tolerance = kStrokeTolerance);

}  // namespace mivo::canvasgeo
