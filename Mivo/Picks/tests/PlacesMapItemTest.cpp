// The map item's tiles against a local tile stub: the visible z/x/y are asked for, loaded tiles
// are drawn and reused, and a tile the stub lacks leaves the plain background.
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "Picks/PlacesMapItem.hpp"
#include "Picks/PlacesMapModel.hpp"
#include "TestSupport.hpp"

using namespace mivo;

namespace {

// Answers "/z/x/y.png" with a red tile, except column 0 (404); records every path asked for.
class TileStub : public QObject {
 public:
  QTcpServer server;
  QStringList paths;

  TileStub() {
    QImage red(256, 256, QImage::Format_RGB32);
    red.fill(Qt::red);
    png_ = mivo::testing::pngBytes(red);
    connect(&server, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
    server.listen(QHostAddress::LocalHost);
  }
  QString templ() const {
    return QStringLiteral("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(server.serverPort());
  }

 private:
  void answer(QTcpSocket* socket) {
    const QByteArray request = socket->readAll();
    const QByteArray path = request.split(' ').value(1);
    paths << QString::fromLatin1(path);
    const bool missing = path.split('/').value(2) == "0";
    QByteArray reply = missing
                           ? QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n")
                           : "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nCache-Control: max-age=3600\r\n"
                             "Content-Length: " +
                                 QByteArray::number(png_.size()) + "\r\n";
    reply += "\r\n";
    if (!missing) reply += png_;
    socket->write(reply);
  }
  QByteArray png_;
};

QImage render(PlacesMapItem& item) {
  QImage image(item.size().toSize(), QImage::Format_RGB32);
  QPainter painter(&image);
  item.paint(&painter);
  return image;
}

}  // namespace

class PlacesMapItemTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QStandardPaths::setTestModeEnabled(true); }  // the tile disk cache

  void tileUrls() {
    QCOMPARE(PlacesMapItem::tileUrl(QStringLiteral("https://t.example/{z}/{x}/{y}.png"), 3, 5, 2),
             QUrl(QStringLiteral("https://t.example/3/5/2.png")));
    QCOMPARE(PlacesMapItem::tileUrl(QString(), 1, 0, 0), QUrl());
    QCOMPARE(PlacesMapItem::tileUrl(QStringLiteral("file:///etc/{z}/{x}/{y}"), 1, 0, 0), QUrl());
  }

  void tilesFromTheStub() {
    TileStub stub;
    QVERIFY(stub.server.isListening());
    PlacesMapModel camera;
    PlacesMapItem item;
    item.setSize({512, 512});
    item.setCamera(&camera);
    item.setProperty("background", QColor(Qt::white));
    item.setProperty("gridColor", QColor(Qt::white));
    // The whole world at zoom 1: four tiles of 256 px cover the view.
    camera.setRegion({{0, 0}, 170, 360});
    QCOMPARE(camera.zoom(), 1.0);

    render(item);  // without a template nothing is asked
    QCOMPARE(item.tileRequests(), 0);

    item.setTileUrlTemplate(stub.templ());
    render(item);
    QTRY_COMPARE(stub.paths.size(), 4);
    QStringList asked = stub.paths;
    asked.sort();
    QCOMPARE(asked, (QStringList{"/1/0/0.png", "/1/0/1.png", "/1/1/0.png", "/1/1/1.png"}));
    QTRY_VERIFY(render(item).pixelColor(384, 10) == QColor(Qt::red));
    const QImage drawn = render(item);
    QCOMPARE(drawn.pixelColor(384, 200), QColor(Qt::red));
    QCOMPARE(drawn.pixelColor(100, 10), QColor(Qt::white));  // column 0 is missing: background

    // Loaded tiles are reused and a missing one is not asked again.
    QCOMPARE(item.tileRequests(), 4);
    render(item);
    QCOMPARE(item.tileRequests(), 4);
    QCOMPARE(stub.paths.size(), 4);
  }
};

QTEST_MAIN(PlacesMapItemTest)
#include "PlacesMapItemTest.moc"
