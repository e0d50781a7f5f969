// The plane's arithmetic as tables: the view mapping, zoom limits, the pinch and the readout,
// snapping, the selection rectangle and hit tests, connection curves, arrowheads and chip
// midpoints, the dot grid, alignment and distribution, new-card slots and stroke thinning.
#include <QTest>
#include <cmath>
#include <limits>

#include "Canvas/CanvasGeometry.hpp"

using namespace mivo;
namespace geo = mivo::canvasgeo;

namespace {

// The `x` and `y` are the card's centre, not its corner: the tests below expect `box("a", 0, 0,
// 100, 40)` to have its right edge at x 50. Fields not set here keep their defaults.
CanvasNode box(const QString& id, double x, double y, double w, double h) {
  CanvasNode n;
  n.id = id;
  n.x = x;
  n.y = y;
  n.width = w;
  n.height = h;
  return n;
}

// The tolerance is absolute and applies to each axis separately, so it also works for coordinates
// at or near zero, where a relative comparison breaks down.
bool near(QPointF a, QPointF b, double eps = 1e-9) {
  return std::abs(a.x() - b.x()) < eps && std::abs(a.y() - b.y()) < eps;
}

// Values come out in list order and not sorted, so an expected string also proves that nodes were
// not reordered and that unselected ones did not move.
QString positions(const std::vector<CanvasNode>& nodes, bool xs) {
  QStringList out;
  for (const CanvasNode& n : nodes) out << QString::number(xs ? n.x : n.y);
  return out.join(',');
}

// The largest distance from any point of `path` to the polyline through `kept`.
double deviation(const std::vector<CanvasPoint>& path, const std::vector<CanvasPoint>& kept) {
  double worst = 0;
  for (const CanvasPoint& p : path) {
    double best = std::numeric_limits<double>::infinity();
    // With fewer than two kept points this loop never runs and `best` stays infinite, so a stroke
    // thinned down to nothing fails the tolerance check.
    for (std::size_t i = 1; i < kept.size(); ++i) {
      const CanvasPoint a = kept[i - 1], b = kept[i];
      const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
      // Projects the point onto the segment and clamps to its ends. For a (0,0), b (10,0) and p
      // (5,3), t is 0.5 and the distance 3. Two equal neighbours have length zero and would give
      // 0/0, hence t = 0.
      const double t = l2 == 0 ? 0 : std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / l2, 0.0, 1.0);
      best = std::min(best, std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy));
    }
    worst = std::max(worst, best);
  }
  return worst;
}

}  // namespace

// Qt Test runs each private slot as a test. A slot ending in `_data` fills the table for the slot
// of the same name, which then runs once per row. `QFETCH` finds a column by name, and its type
// must match the one given to `addColumn`. The class holds no state, so tests do not depend on
// their order.
class CanvasGeometryTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void mapping_data() {
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QPointF>("pan");
    QTest::addColumn<QPointF>("canvas");
    QTest::addColumn<QPointF>("screen");
    QTest::newRow("origin at zoom 2, pan 10") << 2.0 << QPointF(10, 0) << QPointF(0, 0) << QPointF(410, 300);
    // Pan is in screen pixels and is not scaled by zoom: x is 400 + 10 + 100 * 2 = 610 and y is
    // 300 + 0 + 50 * 2 = 400, counted from the centre of the 800 x 600 view.
    QTest::newRow("point at zoom 2, pan 10")
        << 2.0 << QPointF(10, 0) << QPointF(100, 50) << QPointF(610, 400);
    QTest::newRow("zoom 0.4, negative pan")
        << 0.4 << QPointF(-30, 25) << QPointF(-100, 200) << QPointF(330, 405);
    QTest::newRow("identity centre") << 1.0 << QPointF() << QPointF(0, 0) << QPointF(400, 300);
  }
  void mapping() {
    QFETCH(double, zoom);
    QFETCH(QPointF, pan);
    QFETCH(QPointF, canvas);
    QFETCH(QPointF, screen);
    const geo::Viewport view{{800, 600}, pan, zoom};
    QVERIFY(near(view.screenPoint(canvas), screen));
    // The same row is read backwards, so the two mappings must stay inverses of each other.
    QVERIFY(near(view.planePoint(screen), canvas));
  }

  void zoomLimitsPinchAndReadout() {
    // 1 * 10 is cut to the upper limit 2.5 and 1 * 0.1 below is raised to the lower limit 0.4,
    // while 2.5 * 0.5 = 1.25 lies within the range and passes unchanged.
    QCOMPARE(geo::pinchZoom(1, 10), 2.5);
    QCOMPARE(geo::pinchZoom(2.5, 0.5), 1.25);
    QCOMPARE(geo::pinchZoom(1, 0.1), 0.4);
    double zoom = 1;
    // Repeated subtraction of a step can gather rounding error, which the whole-percent readout
    // absorbs. One more step at the limit must not change the readout.
    for (int i = 0; i < 6; ++i) zoom = geo::clampZoom(zoom - geo::kZoomStep);
    QCOMPARE(geo::zoomReadout(zoom), QStringLiteral("40%"));
    QCOMPARE(geo::zoomReadout(geo::clampZoom(zoom - geo::kZoomStep)), QStringLiteral("40%"));
    zoom = 1;
    for (int i = 0; i < 15; ++i) zoom = geo::clampZoom(zoom + geo::kZoomStep);
    QCOMPARE(geo::zoomReadout(zoom), QStringLiteral("250%"));
    QCOMPARE(geo::zoomReadout(1), QStringLiteral("100%"));
    QCOMPARE(geo::zoomReadout(0.125), QStringLiteral("13%"));  // halves away from zero
  }

  void snapping_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("snapped");
    // Snapping goes to multiples of 20: 29.9 / 20 = 1.495 rounds to 1, giving 20, while 30 / 20 =
    // 1.5 rounds to 2, giving 40.
    QTest::newRow("29.9") << 29.9 << 20.0;
    QTest::newRow("30 (half up)") << 30.0 << 40.0;
    QTest::newRow("-30 (half away)") << -30.0 << -40.0;
    QTest::newRow("-31") << -31.0 << -40.0;
    QTest::newRow("-10 (half away)") << -10.0 << -20.0;
    QTest::newRow("0") << 0.0 << 0.0;
  }
  void snapping() {
    QFETCH(double, value);
    QFETCH(double, snapped);
    QCOMPARE(geo::snap(value), snapped);
  }

  void marqueeAndHitTest() {
    const std::vector<CanvasNode> nodes{box("in", 150, 50, 120, 40), box("out", 300, 300, 50, 50),
                                        box("touch", -10, -10, 20, 20)};
    // The corners are passed bottom right first, so the drag direction must not matter. "in" spans
    // x 90 to 210 and is chosen by overlap although its centre is outside; "touch" shares just the
    // point (0,0) with the rectangle and still counts.
    const QSet<QString> chosen = geo::nodesInMarquee(nodes, {100, 100}, {0, 0});
    QCOMPARE(chosen, (QSet<QString>{"in", "touch"}));
    QCOMPARE(geo::nodesInMarquee(nodes, {400, 400}, {500, 500}), QSet<QString>{});

    // Overlapping nodes: the later one wins, edges count as inside.
    const std::vector<CanvasNode> stacked{box("under", 0, 0, 100, 100), box("over", 40, 0, 100, 100)};
    // The result is an index into the vector, not an id. x 20 lies in both boxes (-50 to 50 and
    // -10 to 90), so index 1 wins.
    QCOMPARE(geo::nodeAt(stacked, {20, 0}), std::optional<std::size_t>(1));
    QCOMPARE(geo::nodeAt(stacked, {-50, 50}), std::optional<std::size_t>(0));
    QCOMPARE(geo::nodeAt(stacked, {-50.01, 0}), std::nullopt);
  }

  void connectionCurves() {
    // Straight: both control points at the middle.
    geo::Curve c = geo::connectionCurve(box("a", 0, 0, 100, 40), box("b", 300, 0, 100, 40));
    QCOMPARE(c.start, QPointF(50, 0));
    QCOMPARE(c.end, QPointF(250, 0));
    // The control points sit half the horizontal distance from each end: (250 - 50) / 2 = 100, so
    // 50 + 100 and 250 - 100 meet at 150.
    QCOMPARE(c.c1, QPointF(150, 0));
    QCOMPARE(c.c2, QPointF(150, 0));
    QVERIFY(near(c.pointAt(0.5), QPointF(150, 0)));
    // Target left of and below the source: an S loop, at least 40 out of each edge.
    c = geo::connectionCurve(box("a", 0, 0, 100, 40), box("b", -200, 100, 100, 40));
    QCOMPARE(c.start, QPointF(50, 0));
    QCOMPARE(c.end, QPointF(-250, 100));
    // The distance counts without its sign: |-250 - 50| / 2 = 150, giving 50 + 150 = 200 and -250
    // - 150 = -400.
    QCOMPARE(c.c1, QPointF(200, 0));
    QCOMPARE(c.c2, QPointF(-400, 100));
    c = geo::pendingCurve({0, 0}, {10, 5});
    // Half of 10 is 5, below the minimum of 40, so the handles reach 0 + 40 and 10 - 40 and cross
    // over.
    QCOMPARE(c.c1, QPointF(40, 0));
    QCOMPARE(c.c2, QPointF(-30, 5));

    // The arrowhead points right into the target's left edge, 7 x zoom long.
    const geo::Viewport view{{800, 600}, {}, 2};
    const auto head =
        geo::arrowhead(geo::connectionCurve(box("a", 0, 0, 100, 40), box("b", 300, 0, 100, 40)), view);
    QCOMPARE(head[0], view.screenPoint({250, 0}));
    // The order is tip, lower corner, upper corner, as screen y grows downwards. At zoom 2 the
    // length is 7 * 2 = 14 and each side spreads 0.6 of that, 8.4.
    QVERIFY(near(head[1], head[0] + QPointF(-14, 8.4)));
    QVERIFY(near(head[2], head[0] + QPointF(-14, -8.4)));
    // Control point on the end: a zero vector gives a degenerate head, not a division by zero.
    const auto flat = geo::arrowhead({{0, 0}, {0, 0}, {5, 5}, {5, 5}}, view);
    QVERIFY(std::isfinite(flat[1].x()) && std::isfinite(flat[2].y()));

    QCOMPARE(geo::connectionMidpoint(box("a", 0, 0, 100, 40), box("b", 300, 100, 100, 40)), QPointF(150, 50));
  }

  void gridDots_data() {
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QPointF>("pan");
    QTest::addColumn<QPointF>("origin");
    QTest::addColumn<double>("step");
    // The origin is the remainder of pan by step, minus one step, so it is negative and the dots
    // begin outside the view. Here the step is 40 * 0.5 = 20 and the origin 0 - 20. In the last
    // row, -50 leaves -10, then -10 - 40 = -50.
    QTest::newRow("zoom 0.5") << 0.5 << QPointF() << QPointF(-20, -20) << 20.0;
    QTest::newRow("pan 50, 10") << 1.0 << QPointF(50, 10) << QPointF(-30, -30) << 40.0;
    QTest::newRow("negative pan keeps its sign") << 1.0 << QPointF(-50, -90) << QPointF(-50, -50) << 40.0;
  }
  void gridDots() {
    QFETCH(double, zoom);
    QFETCH(QPointF, pan);
    QFETCH(QPointF, origin);
    QFETCH(double, step);
    const geo::GridDots dots = geo::gridDots({{800, 600}, pan, zoom});
    QVERIFY(near(dots.origin, origin));
    QCOMPARE(dots.step, step);
  }

  void alignment_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("xs");
    QTest::addColumn<QString>("ys");
    // "a" spans x 50 to 150 and "b" 275 to 325. Aligned to the left edge 50, their centres become
    // 50 + 50 = 100 and 50 + 25 = 75.
    QTest::newRow("left") << 0 << "100,75,500"
                          << "0,100,0";
    // The target is halfway between the two centres, 200, and not the middle of their joint box,
    // which would be 187.5.
    QTest::newRow("center") << 1 << "200,200,500"
                            << "0,100,0";
    QTest::newRow("right") << 2 << "275,300,500"
                           << "0,100,0";
    QTest::newRow("top") << 3 << "100,300,500"
                         << "0,5,0";
    QTest::newRow("middle") << 4 << "100,300,500"
                            << "50,50,0";
    QTest::newRow("bottom") << 5 << "100,300,500"
                            << "105,100,0";
  }
  void alignment() {
    QFETCH(int, mode);
    QFETCH(QString, xs);
    QFETCH(QString, ys);
    std::vector<CanvasNode> nodes{box("a", 100, 0, 100, 50), box("b", 300, 100, 50, 60),
                                  box("c", 500, 0, 10, 10)};
    // The mode numbers in the table depend on the order of `AlignMode`. An unknown id is skipped;
    // two known nodes are enough to align, but one is not, as the last check shows.
    QVERIFY(geo::align(nodes, {"a", "b", "gone"}, static_cast<geo::AlignMode>(mode)));
    QCOMPARE(positions(nodes, true), xs);
    QCOMPARE(positions(nodes, false), ys);
    QVERIFY(!geo::align(nodes, {"a", "gone"}, geo::AlignMode::left));
  }

  void distribution() {
    std::vector<CanvasNode> nodes{box("far", 100, 7, 10, 10), box("a", 0, 8, 10, 10),
                                  box("mid", 10, 9, 10, 10)};
    QVERIFY(!geo::distribute(nodes, {"far", "a"}, geo::DistributeAxis::horizontal));
    // Nodes are spaced by position, not by the order of ids or list: "a" at 0 and "far" at 100
    // stay, and "mid" moves to 50. Two nodes leave nothing to space, so the call above returns
    // false.
    QVERIFY(geo::distribute(nodes, {"far", "a", "mid"}, geo::DistributeAxis::horizontal));
    QCOMPARE(positions(nodes, true), QStringLiteral("100,0,50"));
    QCOMPARE(positions(nodes, false), QStringLiteral("7,8,9"));
    // Equal centres keep their list order.
    std::vector<CanvasNode> tied{box("p", 0, 0, 1, 1), box("q", 0, 30, 1, 1), box("r", 0, 30, 1, 1),
                                 box("s", 0, 90, 1, 1)};
    QVERIFY(geo::distribute(tied, {"p", "q", "r", "s"}, geo::DistributeAxis::vertical));
    // "q" and "r" both start at 30; an unstable sort could swap them and give 0,60,30,90.
    QCOMPARE(positions(tied, false), QStringLiteral("0,30,60,90"));
  }

  void nodeSlots_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QPointF>("slot");
    // Three columns 260 apart and rows 130 apart, filled row by row. For 5 nodes, 5 % 3 = 2 gives
    // x 260 and 5 / 3 = 1 gives y 0.
    const QList<QPointF> expected{{-260, -130}, {0, -130}, {260, -130}, {-260, 0},
                                  {0, 0},       {260, 0},  {-260, 130}};
    for (int i = 0; i < expected.size(); ++i) QTest::addRow("%d nodes", i) << i << expected[i];
  }
  void nodeSlots() {
    QFETCH(int, count);
    QFETCH(QPointF, slot);
    QCOMPARE(geo::nextNodePosition(static_cast<std::size_t>(count)), slot);
  }

  void strokeThinning() {
    // A dense, wobbly path: far fewer points, none further than 0.5 from the kept line.
    std::vector<CanvasPoint> path;
    for (int i = 0; i <= 2000; ++i) {
      const double t = i / 2000.0;
      // The fast 0.2 wobble is smaller than the 0.5 tolerance, so thinning can drop it while
      // following the slow wave of height 40.
      path.push_back({t * 300, 40 * std::sin(t * 6) + 0.2 * std::sin(i * 1.7)});
    }
    const std::vector<CanvasPoint> kept = geo::thinStroke(path);
    QVERIFY2(kept.size() < path.size() / 10, qPrintable(QString::number(kept.size())));
    QVERIFY(deviation(path, kept) <= geo::kStrokeTolerance + 1e-9);
    QCOMPARE(kept.front(), path.front());
    QCOMPARE(kept.back(), path.back());
    // A sharp corner stays; collinear points go; short paths are left alone.
    const std::vector<CanvasPoint> corner{{0, 0}, {5, 0}, {10, 0}, {10, 5}, {10, 10}};
    // (10,0) lies about 7.07 from the line between the ends and must stay; (5,0) and (10,5) lie
    // exactly on the kept segments.
    QCOMPARE(geo::thinStroke(corner), (std::vector<CanvasPoint>{{0, 0}, {10, 0}, {10, 10}}));
    QCOMPARE(geo::thinStroke({{0, 0}, {1, 1}}).size(), 2u);
    // A closed loop (first point equals last) keeps its far points.
    const std::vector<CanvasPoint> loop{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
    // The line from first to last point has no length here, so distance must be measured to the
    // point itself: (10,10) is about 14.1 away and is kept, which in turn keeps the other corners.
    QCOMPARE(geo::thinStroke(loop).size(), 5u);
  }
};

// Generates `main()`. The `.moc` include after it is needed because the `Q_OBJECT` class is
// defined in a .cpp file.
QTEST_MAIN(CanvasGeometryTest)
#include "CanvasGeometryTest.moc"
