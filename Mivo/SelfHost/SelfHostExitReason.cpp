/*
 * Gathers what the server writes on standard error and turns its last usable line into words for
 * the user. SelfHostErrorTail joins the incoming chunks into lines and keeps the newest readable
 * one; selfHostExitReason() strips the "Error: " prefix from such a line and tries one pattern
 * after another on the rest. The first match decides the message and whether the cause counts as a
 * refused setting. A line that matches nothing gives none, so a new kind of failure needs its own
 * branch here.
 */
#include "SelfHost/SelfHostExitReason.hpp"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>
#include <cstdio>

namespace mivo {
namespace {

// The words of a list: "a", "a and b", "a, b and c".
QString spoken(const QStringList& items) {
  // value(0) returns empty text for an empty list, where last() would not be allowed.
  if (items.size() <= 1) return items.value(0);
  return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + items.last();
}

// The text of a quoted payload of the structured form, its escapes undone ("\"" and "\\").
QString unquoted(QString text) {
  // The size test guards against a lone quote, which both starts and ends the text but is no pair.
  // Text without outer quotes keeps its ends and only has its escapes undone.
  if (text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')) && text.size() >= 2)
    text = text.mid(1, text.size() - 2);
  text.replace(QStringLiteral("\\\""), QStringLiteral("\""));
  text.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
  return text;
}

// "8080, 8081" becomes "Ports 8080 and 8081 are all in use by other programs", while the suggested
// ss command names only the first, 8080.
std::optional<SelfHostExitReason> portsTaken(const QString& list) {
  QStringList ports;
  for (const QString& piece : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) ports << piece.trimmed();
  // NoPortAvailable([]) fits the caller's pattern with nothing inside the brackets; with no port
  // to name, there is no reason to give.
  if (ports.isEmpty()) return std::nullopt;
  const QString first = ports.first();
  const QString taken =
      ports.size() == 1
          ? QStringLiteral("Port ") + first + QStringLiteral(" is in use by another program")
          : QStringLiteral("Ports ") + spoken(ports) + QStringLiteral(" are all in use by other programs");
  return SelfHostExitReason{
      taken +
          QStringLiteral(", so your library\u2019s server cannot start. Quit the program that holds it "
                         "(`ss -ltnp 'sport = :") +
          first +
          QStringLiteral("'` names it), or choose another port: start Mivo with MIVO_PORT set to a free one "
                         "(MIVO_PORT=0 picks any). Then quit and reopen Mivo."),
      false};
}

// `inSettings`: the setting is one of Mivo's own, whose change starts the server again.
SelfHostExitReason refused(const QString& what, bool inSettings) {
  // Both forms mark the setting as refused; inSettings changes only the closing sentence.
  return {QStringLiteral("Your library\u2019s server refused to start: ") + what +
              (inSettings ? QStringLiteral(" Mivo starts it again once that changes.")
                          : QStringLiteral(" Then quit and reopen Mivo.")),
          true};
}

}  // namespace

std::optional<SelfHostExitReason> selfHostExitReason(const QString& lastErrorLine) {
  const QString line = lastErrorLine.trimmed();
  if (!line.startsWith(QLatin1String("Error: "))) return std::nullopt;
  const QString failure = line.mid(7);
  // The patterns are function-local statics, compiled on first use, and C++ makes that
  // initialisation safe across threads. They are anchored at both ends, so extra text around a
  // known failure prevents a match.
  static const QRegularExpression noPort(QStringLiteral("^NoPortAvailable\\(\\[([0-9, ]*)\\]\\)$"));
  if (const auto match = noPort.match(failure); match.hasMatch()) return portsTaken(match.captured(1));
  // The payload group is greedy and stops only before the last two parentheses, so an address that
  // itself contains parentheses is captured whole.
  static const QRegularExpression ai(
      QStringLiteral("^Config\\((AiEndpointScheme|AiEndpointPlainHttpOffLoopback|AiEndpointNotPlainHttp)"
                     "\\((.*)\\)\\)$"));
  if (const auto match = ai.match(failure); match.hasMatch()) {
    return refused(
        QStringLiteral("it cannot use the AI endpoint \u201c") + unquoted(match.captured(2)) +
            QStringLiteral("\u201d (the LM Studio server address). Plain http reaches a model server "
                           "only on this computer: change the address (Settings \u25b8 AI & CLI "
                           "\u25b8 Server URL) to http://127.0.0.1 or localhost, or to an https "
                           "address."),
        true);
  }
  static const QRegularExpression plaintext(QStringLiteral("^Config\\(PlaintextOffLoopback\\((.*)\\)\\)$"));
  if (const auto match = plaintext.match(failure); match.hasMatch()) {
    return refused(
        QStringLiteral("MIVO_TLS in Mivo\u2019s environment turns TLS off, which is allowed only "
                       "while the server listens on this computer alone (not ") +
            match.captured(1) +
            QStringLiteral("). Start Mivo without MIVO_TLS, or turn off Settings \u25b8 Self-Hosting \u25b8 "
                           "Remote access \u25b8 Accept direct connections."),
        true);
  }
  static const QRegularExpression advertised(
      QStringLiteral("^(?:Config\\()?(AdvertisedHostEmpty|AdvertisedHostMode)\\((.*)\\)\\)?$"));
  if (const auto match = advertised.match(failure); match.hasMatch()) {
    return refused(
        QStringLiteral("it cannot use the address \u201c") + unquoted(match.captured(2)) +
            QStringLiteral("\u201d that was handed to it for paired devices (MIVO_ADVERTISE_HOSTS). "
                           "Start Mivo without MIVO_ADVERTISE_HOSTS in its environment."),
        false);
  }
  static const QRegularExpression token(
      QStringLiteral("^Config\\((MissingPairingToken|PairingTokenTooShort)\\)$"));
  // These two failures carry no payload, so a match is all that is needed. The remedy lies in the
  // keyring, outside Mivo's settings, hence the advice to reopen.
  if (token.match(failure).hasMatch()) {
    return refused(QStringLiteral("the pairing token it was handed is not usable. Remove Mivo\u2019s pairing "
                                  "token from the system keyring so that a new one is made."),
                   false);
  }
  static const QRegularExpression store(QStringLiteral("^Store\\((.*)\\)$"));
  if (const auto match = store.match(failure); match.hasMatch()) {
    // Built directly instead of through refused(), so settingRefused is false, as it is for the
    // certificate failure below.
    return SelfHostExitReason{QStringLiteral("Your library\u2019s server could not open the library: ") +
                                  unquoted(match.captured(1)) +
                                  QStringLiteral(". Self-hosting is off until you restart Mivo."),
                              false};
  }
  static const QRegularExpression tls(QStringLiteral("^Tls\\((.*)\\)$"));
  if (const auto match = tls.match(failure); match.hasMatch()) {
    return SelfHostExitReason{QStringLiteral("Your library\u2019s server could not load its certificate (") +
                                  unquoted(match.captured(1)) +
                                  QStringLiteral("). Self-hosting is off until you restart Mivo."),
                              false};
  }
  // An option the server would not read ("Error: " and the quoted message).
  if (failure.startsWith(QLatin1Char('"')))
    return refused(QStringLiteral("a setting in Mivo\u2019s environment is not usable: ") +
                       unquoted(failure) + QLatin1Char('.'),
                   false);
  return std::nullopt;
}

void SelfHostErrorTail::append(const QByteArray& bytes) {
  // Nothing the server writes there is lost from the application's own log.
  std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
  std::fflush(stderr);
  // A chunk may end in the middle of a line or of a UTF-8 character, so bytes are collected first
  // and decoded only once their line is complete.
  pending.append(bytes);
  const qsizetype newline = pending.lastIndexOf('\n');
  if (newline >= 0) {
    // With "ab\ncd\nef" pending, the lines are "ab" and "cd"; lastLine becomes "cd" and "ef" waits
    // for its newline.
    const QList<QByteArray> lines = pending.left(newline).split('\n');
    // Walks from the newest line back, so blank or undecodable output after a failure does not
    // displace it. If no line qualifies, lastLine keeps its earlier value.
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
      // A fresh decoder for each line keeps one line's error from rejecting the next.
      QStringDecoder decoder(QStringDecoder::Utf8);
      const QString text = decoder.decode(*line);
      if (decoder.hasError() || text.trimmed().isEmpty()) continue;
      lastLine = text;
      break;
    }
    pending.remove(0, newline + 1);
  }
  // A line without its end is kept to a bound: the server's failure lines are short.
  constexpr qsizetype kMostPending = qsizetype{64} * 1024;
  // The oldest bytes go first: at 70000 bytes, 4464 are dropped and the newest 65536 stay. A line
  // cut this way has lost its beginning, including any "Error: " prefix.
  if (pending.size() > kMostPending) pending.remove(0, pending.size() - kMostPending);
}

}  // namespace mivo
