// Test support of the on-device model files: a local HTTPS server that serves model files with
// ETags and byte ranges and can fail, cut or slow its answers on purpose, and helpers that
// write a model variant's files and manifest.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrl>

#include "LocalAI/Models/OfflineModelManifest.hpp"

class QSslSocket;

namespace mivo::testing {

class ModelFileServer : public QTcpServer {
  Q_OBJECT
 public:
  struct Served {
    QByteArray body;
    QByteArray etag;
  };
  struct Request {
    QString path;
    QByteArray range;
    QByteArray ifRange;
  };

  ModelFileServer();
  QSslCertificate certificate() const { return certificate_; }
  QUrl url(const QString& path) const;

  QHash<QString, Served> files;
  // Answers with status 500 this many times per path before serving it.
  QHash<QString, int> failuresBefore;
  // Closes the connection after this many body bytes, once per path.
  QHash<QString, qint64> cutAfter;
  // Sends bodies in pieces of this size with a pause between them (0: at once).
  qint64 pieceBytes = 0;
  int pieceDelayMs = 5;
  QList<Request> requests;

 Q_SIGNALS:
  void bodyStarted(const QString& path);

 protected:
  void incomingConnection(qintptr descriptor) override;

 private:
  void answer(QSslSocket* socket, const QByteArray& head);
  QTemporaryDir dir_;
  QSslCertificate certificate_;
  QSslKey key_;
};

// The manifest of `files` (path → content) for `modelID`, with their true sizes and digests.
OfflineModelManifest manifestFor(const QString& modelID, const QMap<QString, QByteArray>& files,
                                 const QString& version = QStringLiteral("1"));
// Writes the files and "manifest.json" into `folder`.
void writeInstalled(const QString& folder, const QMap<QString, QByteArray>& files,
                    const OfflineModelManifest& manifest);
QByteArray sha256Hex(const QByteArray& bytes);

}  // namespace mivo::testing
