// The places map camera (fit, zoom limits, focus) and the Web-Mercator tile arithmetic.
#include <QSignalSpy>
#include <QTest>
#include <cmath>

#include "Picks/MapProjection.hpp"
#include "Picks/PlacesMapModel.hpp"

using namespace mivo;
namespace C = mivo::PlacesCamera;
namespace P = mivo::MapProjection;

// Qt Test calls each private slot as a test, and a slot with a _data partner runs once per row of
// that table. The camera tests build their own PlacesMapModel, so no region, view size or
// animation setting carries over between them.
class PlacesMapModelTest : public QObject {
  Q_OBJECT

 private slots:
  // The expected spans are one and a half times the extent of the places, no less than 0.05 and no
  // more than 170 degrees of latitude or 350 of longitude. Latitudes 10 and 20 give 10 * 1.5 = 15;
  // a single place has extent 0 and gets 0.05.
  void fitTable_data() {
    QTest::addColumn<QList<QPointF>>("places");  // (latitude, longitude)
    QTest::addColumn<QPointF>("centre");
    QTest::addColumn<double>("latSpan");
    QTest::addColumn<double>("lonSpan");
    QTest::newRow("one place") << QList<QPointF>{{41.9, 12.5}} << QPointF(41.9, 12.5) << 0.05 << 0.05;
    QTest::newRow("one meridian") << QList<QPointF>{{10, 5}, {20, 5}} << QPointF(15, 5) << 15.0 << 0.05;
    // Longitudes count as plain numbers here: the middle of 179 and -179 is 0, and their extent of
    // 358 * 1.5 = 537 is cut to 350.
    QTest::newRow("both sides of the antimeridian")
        << QList<QPointF>{{0, 179}, {0, -179}} << QPointF(0, 0) << 0.05 << 350.0;
    QTest::newRow("pole to pole") << QList<QPointF>{{-80, 0}, {80, 10}} << QPointF(0, 5) << 170.0 << 15.0;
    // The centre is the middle of the extremes, (1 + 3) / 2 = 2, so repeating a place does not
    // pull it; a mean of the three latitudes would give about 1.67.
    QTest::newRow("duplicates") << QList<QPointF>{{1, 1}, {1, 1}, {3, 1}} << QPointF(2, 1) << 3.0 << 0.05;
  }
  void fitTable() {
    QFETCH(QList<QPointF>, places);
    QFETCH(QPointF, centre);
    QFETCH(double, latSpan);
    QFETCH(double, lonSpan);
    std::vector<GeoCoordinate> coords;
    for (QPointF p : places) coords.push_back({p.x(), p.y()});
    const auto r = C::fitRegion(coords);
    QVERIFY(r.has_value());
    QCOMPARE(r->centre.latitude, centre.x());
    QCOMPARE(r->centre.longitude, centre.y());
    QCOMPARE(r->latitudeSpan, latSpan);
    QCOMPARE(r->longitudeSpan, lonSpan);
  }

  // With nothing to fit, the region must stay as it was and no change may be signalled.
  void fitWithoutPlacesLeavesTheCamera() {
    QVERIFY(!C::fitRegion({}).has_value());
    PlacesMapModel model;
    QSignalSpy spy(&model, &PlacesMapModel::regionChanged);
    model.fitAll({});
    QCOMPARE(model.region(), C::defaultRegion());
    QCOMPARE(spy.count(), 0);
  }

  void zoomStopsAtItsLimits() {
    PlacesMapModel model;
    // Unchecked, forty steps would shrink the span by a factor of about 3.4e-10, so the loop ends
    // on the limit itself and not just near it. The centre must not drift meanwhile.
    for (int i = 0; i < 40; ++i) model.zoomBy(0.58);
    QCOMPARE(model.latitudeSpan(), C::minZoomSpan);
    QCOMPARE(model.longitudeSpan(), C::minZoomSpan);
    QCOMPARE(model.centreLatitude(), 37.7749);
    // The way out has other limits for each axis, the same 170 and 350 that bound a fit. 1.7 to
    // the 40th is about 1.65e9, enough to reach both.
    for (int i = 0; i < 40; ++i) model.zoomBy(1.7);
    QCOMPARE(model.latitudeSpan(), 170.0);
    QCOMPARE(model.longitudeSpan(), 350.0);
    QCOMPARE(model.centreLongitude(), -122.4194);
  }

  void animatedMovesPassThroughAndEndAtTheTarget() {
    PlacesMapModel model;
    model.setViewSize({800, 600});
    model.setAnimated(true);
    const MapRegion start = model.region();
    model.focus(-33.86, 151.21);
    QCOMPARE(model.region(), start);  // it has only started
    // The extra parentheses keep the preprocessor from splitting the braced region at its commas
    // into more macro arguments.
    QCOMPARE(model.targetRegion(), (MapRegion{{-33.86, 151.21}, 0.02, 0.02}));
    QSignalSpy steps(&model, &PlacesMapModel::regionChanged);
    // QTRY_COMPARE runs the event loop while it waits, which lets the animation advance. It ends
    // only when the shown region equals the target, so the last frame has to land on it.
    QTRY_COMPARE(model.region(), model.targetRegion());
    QVERIFY(steps.count() > 2);  // frames between, not a jump
    // Zooms in a row multiply where the camera is going; a pan meanwhile shifts the move along.
    model.zoomBy(2);
    // No event loop has run since the first zoom, so the shown span is still 0.02. Multiplying
    // that would give 0.04 again; multiplying the target gives 0.02 * 2 * 2 = 0.08.
    model.zoomBy(2);
    QCOMPARE(model.targetRegion().latitudeSpan, 0.08);
    // Both longitudes must be read before the pan, which moves the shown centre and the target by
    // the same amount at once.
    const double goingTo = model.targetRegion().centre.longitude;
    const double before = model.centreLongitude();
    model.pan(-40, 0);
    const double shift = model.centreLongitude() - before;
    QVERIFY(shift != 0);
    QCOMPARE(model.targetRegion().centre.longitude, goingTo + shift);
    // The pan must not cancel the zoom under way: the span still arrives at 0.08.
    QTRY_COMPARE(model.latitudeSpan(), 0.08);
    // Reduced motion: every move is immediate.
    model.setAnimated(false);
    model.zoomBy(0.5);
    QCOMPARE(model.region(), model.targetRegion());
  }

  void focusCentresWithFixedSpan() {
    PlacesMapModel model;
    // Animation was not switched on, so the region can be compared straight after the call,
    // without an event loop.
    model.focus(-33.86, 151.21);
    QCOMPARE(model.region(), (MapRegion{{-33.86, 151.21}, 0.02, 0.02}));
  }

  // Columns count from the west and rows from the north, 2^zoom of each. A point on a shared
  // corner belongs to the tile south-east of it, which is why the origin is in tile (1, 1) at zoom
  // 1.
  void tileOfTable_data() {
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<int>("zoom");
    QTest::addColumn<QPoint>("tile");
    QTest::newRow("origin z0") << 0.0 << 0.0 << 0 << QPoint(0, 0);
    QTest::newRow("origin z1") << 0.0 << 0.0 << 1 << QPoint(1, 1);
    QTest::newRow("north-west z1") << 10.0 << -10.0 << 1 << QPoint(0, 0);
    // Column: (-122.4194 + 180) / 360 * 1024 = 163.78, rounded down to 163.
    QTest::newRow("san francisco z10") << 37.7749 << -122.4194 << 10 << QPoint(163, 395);
    QTest::newRow("london z12") << 51.5074 << -0.1278 << 12 << QPoint(2046, 1362);
    // Longitude 180 works out as column 8 of a world with columns 0 to 7, so it is held in the
    // last one.
    QTest::newRow("antimeridian east edge") << 0.0 << 180.0 << 3 << QPoint(7, 4);
    // Mercator puts the poles infinitely far away; the row has to be clamped to 0 in the north and
    // to 15 in the south.
    QTest::newRow("north pole clamps") << 90.0 << 0.0 << 4 << QPoint(8, 0);
    QTest::newRow("south pole clamps") << -90.0 << 0.0 << 4 << QPoint(8, 15);
  }
  void tileOfTable() {
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(int, zoom);
    QFETCH(QPoint, tile);
    QCOMPARE(P::tileOf({lat, lon}, zoom), tile);
  }

  // In the world-scale rows a latitude span of 1 degree in a view 4096 px high would allow a far
  // deeper zoom, so longitude alone decides the result.
  void zoomFromSpan_data() {
    QTest::addColumn<double>("lonSpan");
    QTest::addColumn<double>("latSpan");
    QTest::addColumn<QSizeF>("view");
    QTest::addColumn<double>("zoom");
    // 512 px showing the whole world's longitudes is zoom 1; a narrower span adds a level per halving.
    QTest::newRow("whole world") << 360.0 << 1.0 << QSizeF(512, 4096) << 1.0;
    QTest::newRow("half world") << 180.0 << 1.0 << QSizeF(512, 4096) << 2.0;
    // 120 degrees across 512 px make the world 1536 px wide, which is 256 * 6, and log2(6) = 1 +
    // log2(3).
    QTest::newRow("fractional") << 360.0 / 3 << 1.0 << QSizeF(512, 4096) << 1 + std::log2(3.0);
    QTest::newRow("tiny span clamps") << 1e-7 << 1e-7 << QSizeF(800, 600) << P::maxZoom;
    QTest::newRow("empty view") << 10.0 << 10.0 << QSizeF(0, 0) << P::minZoom;
  }
  void zoomFromSpan() {
    QFETCH(double, lonSpan);
    QFETCH(double, latSpan);
    QFETCH(QSizeF, view);
    QFETCH(double, zoom);
    const double got = P::zoomForRegion({{0, 0}, latSpan, lonSpan}, view);
    QVERIFY2(std::abs(got - zoom) < 1e-9, qPrintable(QString::number(got)));
  }

  // The smaller of the two zooms must win, so that the whole region fits. Fitting 20 degrees of
  // latitude into 600 px gives about 5.39; the 10 degrees of longitude alone would give about 6.4,
  // which the check below 6 rules out.
  void latitudeSpanLimitsZoomInTallRegion() {
    // A region twice as high as wide in a square view: latitude decides.
    const MapRegion r{{0, 0}, 20, 10};
    const double z = P::zoomForRegion(r, {600, 600});
    const QPointF top = P::viewPoint({10, 0}, r, {600, 600});
    const QPointF bottom = P::viewPoint({-10, 0}, r, {600, 600});
    QVERIFY(std::abs(top.y()) < 1e-6);
    QVERIFY(std::abs(bottom.y() - 600) < 1e-6);
    // The axis that does not decide has room to spare: the region's east edge lands near x = 449,
    // well inside the view.
    QVERIFY(P::viewPoint({0, 5}, r, {600, 600}).x() < 600);
    QVERIFY(z > 5 && z < 6);
  }

  void viewPointRoundTrips() {
    const MapRegion r{{48.8566, 2.3522}, 0.4, 0.6};
    const QSizeF view(800, 500);
    QCOMPARE(P::viewPoint(r.centre, r, view), QPointF(400, 250));
    for (QPointF p : {QPointF(0, 0), QPointF(800, 500), QPointF(123.5, 321.25)}) {
      const QPointF back = P::viewPoint(P::coordinateAt(p, r, view), r, view);
      QVERIFY(std::abs(back.x() - p.x()) < 1e-6 && std::abs(back.y() - p.y()) < 1e-6);
    }
  }

  // A place must move by exactly the pointer's offset, with y growing downwards. The zoom has to
  // hold although the pan also changes latitude, where Mercator's scale varies.
  void panMovesContentWithThePointer() {
    PlacesMapModel model;
    model.setViewSize({800, 600});
    const GeoCoordinate place{37.8, -122.3};
    const QPointF before = model.viewPointOf(place.latitude, place.longitude);
    const double zoomBefore = model.zoom();
    model.pan(40, -25);
    const QPointF after = model.viewPointOf(place.latitude, place.longitude);
    QVERIFY(std::abs(after.x() - before.x() - 40) < 1e-6);
    QVERIFY(std::abs(after.y() - before.y() + 25) < 1e-6);
    QVERIFY(std::abs(model.zoom() - zoomBefore) < 1e-9);
  }

  void visibleTilesCoverTheView() {
    const QSizeF view(700, 500);
    // The regions cover an ordinary view, one across the antimeridian, one near the northern edge
    // of the Mercator square (about 85 degrees) and the widest span.
    for (const MapRegion& r : {MapRegion{{37.7749, -122.4194}, 30, 30}, MapRegion{{0, 179.99}, 0.01, 0.01},
                               MapRegion{{84, 0}, 1, 1}, MapRegion{{0, 0}, 170, 350}}) {
      const auto tiles = P::visibleTiles(r, view);
      QVERIFY(!tiles.empty());
      const int z = tiles.front().z;
      QVERIFY(z <= P::maxTileZoom);
      QRectF covered;
      for (const MapTile& t : tiles) {
        QCOMPARE(t.z, z);
        // The column number is wrapped into the world, while the rectangle keeps the place where
        // the tile is drawn. Both are checked because a wrapped column must still be drawn beyond
        // the seam.
        QVERIFY(t.x >= 0 && t.x < (1 << z));
        QVERIFY(t.y >= 0 && t.y < (1 << z));
        covered = covered.united(t.rect);
      }
      // Horizontally the tiles always cover the view (columns wrap); vertically up to the world's edge.
      QVERIFY(covered.left() <= 0 && covered.right() >= view.width());
    }
    // Across the antimeridian the columns wrap to 0.
    const auto wrap = P::visibleTiles({{0, 179.999}, 0.01, 0.01}, view);
    bool sawLast = false, sawFirst = false;
    for (const MapTile& t : wrap) {
      // The view reaches from about 179.994 past 180, so it needs the highest column of the level
      // as well as column 0.
      sawLast |= t.x == (1 << t.z) - 1;
      sawFirst |= t.x == 0;
    }
    QVERIFY(sawLast && sawFirst);
  }

  void visibleTilesScaleToFractionalZoom() {
    // Zoom 1 + log2(3): tiles of zoom 2 drawn at 256 * 3 / 2 px.
    const auto tiles = P::visibleTiles({{0, 0}, 1, 120}, {512, 4096});
    QVERIFY(!tiles.empty());
    QCOMPARE(tiles.front().z, 2);
    QVERIFY(std::abs(tiles.front().rect.width() - 384) < 1e-6);
    // Beyond the deepest tile level tiles are scaled up, not asked for.
    const auto deep = P::visibleTiles({{0, 0}, 1e-6, 1e-6}, {800, 600});
    QCOMPARE(deep.front().z, P::maxTileZoom);
    // The tile level stops while the zoom goes on, and each further level doubles the drawn width.
    QVERIFY(deep.front().rect.width() > 256);
  }
};

// The guiless main provides a QCoreApplication, which is enough for the event loop the animation
// test waits on.
QTEST_GUILESS_MAIN(PlacesMapModelTest)
#include "PlacesMapModelTest.moc"
