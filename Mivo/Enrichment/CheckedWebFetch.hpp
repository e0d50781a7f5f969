// CheckedWebFetch: reads a page or an image from the web on behalf of outside content (a saved
// link, a page's image tag), reaching public addresses only. Every hop, the first and each
// redirect, must be http or https without user information, and its host's resolved addresses
// must all be public (no loopback, link-local, unspecified or private address); the hop then
// connects to a checked address, not to whatever a second lookup of the name would give (TLS
// still names and verifies the host). The body is read up to a cap. Its stop, or its end, ends
// every lookup and read under way with a transport error ("The fetch was stopped."). Main thread
// (its network manager's).
#pragma once

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>

#include "Data/OutsideWaits.hpp"

namespace mivo {

struct CheckedWebAnswer {
  int status = 0;
  QString contentType;  // lower-cased, empty when absent
  QByteArray body;      // at most the cap
  QUrl finalURL;
};

class CheckedWebFetchError : public std::runtime_error {
 public:
  enum class Kind { refusedAddress, transport, tooManyRedirects };
  CheckedWebFetchError(Kind kind, const QString& text)
      : std::runtime_error(text.toStdString()), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

class CheckedWebFetch {
 public:
  // Resolves a host name to its addresses (the system resolver unless a test gives one).
  using Resolver = std::function<QCoro::Task<QList<QHostAddress>>(QString host)>;

  // Which resolved addresses may be reached: public ones unless a test widens it.
  using AddressPolicy = std::function<bool(const QHostAddress&)>;

  explicit CheckedWebFetch(QNetworkAccessManager& network, Resolver resolver = {}, AddressPolicy policy = {});
  CheckedWebFetch(const CheckedWebFetch&) = delete;
  CheckedWebFetch& operator=(const CheckedWebFetch&) = delete;
  ~CheckedWebFetch();

  // Ends every fetch under way, each resumed before this returns, and refuses later ones.
  void stop();

  // Throws CheckedWebFetchError; an answer outside 2xx is returned, not thrown.
  QCoro::Task<CheckedWebAnswer> get(QUrl url, QByteArray accept, std::chrono::milliseconds timeout,
                                    qint64 maxBytes);

  // The system resolver's answer; a lookup held by `waits` ends as stopped with their end.
  static QCoro::Task<QList<QHostAddress>> systemResolve(QString host, OutsideWaits::Ref waits);
  static Resolver systemResolver(const OutsideWaits::Ref& waits);
  // The address a hop to `url` may connect to: the URL is http or https without user information
  // and every address its host resolves to passes `policy` (public ones when none is given).
  // Throws CheckedWebFetchError. For every outside fetch of the application, this one's and others'.
  static QCoro::Task<QHostAddress> checkedAddress(QUrl url, Resolver resolver = {},
                                                  AddressPolicy policy = {});
  // The request for `url` aimed at `address`: the URL itself for an address literal, else the
  // address with the host name kept for the Host header, TLS's server name and certificate.
  static QNetworkRequest pinnedRequest(const QUrl& url, const QHostAddress& address);

 private:
  // The address the hop may connect to, once the URL and every address of its host passed.
  QCoro::Task<QHostAddress> check(const QUrl& url);

  QNetworkAccessManager& network_;
  OutsideWaits waits_;  // the lookups and replies under way
  Resolver resolver_;
  AddressPolicy policy_;
  // A fetch that resumes after this object is gone ends with an error instead of reading members.
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

}  // namespace mivo
