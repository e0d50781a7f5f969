// A stand-in for the browser extension over the application's browser bridge: it connects, says
// hello with the bridge's key and reports tabs, as the extension does. Main thread only.
#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QWebSocket>

#include "Capture/BrowserBridgeServer.hpp"
#include "Capture/BrowserBridgeToken.hpp"

namespace mivo::testing {

class BrowserExtension {
 public:
  // Connected and let in by `bridge` with `key`; a failure of the calling test otherwise.
  void connect(BrowserBridgeServer& bridge, const QString& key) {
    QTRY_VERIFY(bridge.port() != 0);
    socket_.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(bridge.port())));
    QTRY_COMPARE_WITH_TIMEOUT(socket_.state(), QAbstractSocket::ConnectedState, 10000);
    send({{"type", "hello"}, {"token", bridgetoken::keyToken(key)}});
    QTRY_VERIFY_WITH_TIMEOUT(bridge.isAuthorized(), 10000);
  }
  void send(const QJsonObject& message) {
    socket_.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
  }
  // The tab the browser shows now.
  void reportTab(const QString& url, const QString& title) {
    send({{"type", "tab"}, {"url", url}, {"title", title}});
  }

 private:
  QWebSocket socket_;
};

}  // namespace mivo::testing
