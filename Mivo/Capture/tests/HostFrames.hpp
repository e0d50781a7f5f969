// Runs the build's mivo-extension-host over a list of messages, for the intake's tests.
#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QtEndian>
#include <cstring>

namespace mivo::testing {

inline QByteArray hostFrame(const QJsonObject& message) {
  const QByteArray body = QJsonDocument(message).toJson(QJsonDocument::Compact);
  const auto length = static_cast<quint32>(body.size());
  QByteArray frame(sizeof length, '\0');
  std::memcpy(frame.data(), &length, sizeof length);
  return frame + body;
}

inline QJsonObject saveMessage(const QString& url, const QString& title = {}) {
  QJsonObject message{{QStringLiteral("action"), QStringLiteral("saveURL")}, {QStringLiteral("url"), url}};
  if (!title.isEmpty()) message.insert(QStringLiteral("title"), title);
  return message;
}

// Starts the host with the app group under `configHome` and hands it `input` (then end of input).
inline void startHost(QProcess& host, const QString& configHome, const QByteArray& input) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
  host.setProcessEnvironment(environment);
  host.start(QStringLiteral(MIVO_EXTENSION_HOST_PATH), {});
  host.write(input);
  host.closeWriteChannel();
}

// The "status" of each reply the host wrote.
inline QStringList replyStatuses(const QByteArray& output) {
  QStringList statuses;
  qsizetype at = 0;
  while (output.size() - at >= 4) {
    quint32 length = 0;
    std::memcpy(&length, output.constData() + at, sizeof length);
    statuses << QJsonDocument::fromJson(output.mid(at + 4, length))
                    .object()
                    .value(QStringLiteral("status"))
                    .toString();
    at += 4 + length;
  }
  return statuses;
}

}  // namespace mivo::testing
