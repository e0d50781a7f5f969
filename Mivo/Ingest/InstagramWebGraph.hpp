// The anonymous reader of an Instagram post through the site's web GraphQL endpoint: the post
// code of a link, the anti-forgery token the home page sets in a private in-memory cookie store,
// one form-encoded query, and the slides (media address, kind, size), caption, user name and
// carousel flag of the answer. Uses no saved login; every failure gives nothing, and so does the
// end of the owner's `waits` while a read is under way. The pure parts on any thread; `fetchPost`
// on the calling thread's event loop.
#pragma once

#include <qcoro/qcorotask.h>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <optional>
#include <utility>
#include <vector>

#include "Data/OutsideWaits.hpp"

namespace mivo {

class UserDefaults;

namespace instagram {

inline constexpr const char* kDocIdKey = "selfHost.ingest.instagramDocId";
inline constexpr const char* kWebBase = "https://www.instagram.com";

struct Slide {
  QUrl url;
  bool isVideo = false;
  qint64 width = 0;
  qint64 height = 0;
  bool operator==(const Slide&) const = default;
};

struct Post {
  std::vector<Slide> slides;  // never empty
  std::optional<QString> caption;
  std::optional<QString> username;
  bool isCarousel = false;
};

std::optional<QString> shortcode(const QUrl& url);
QString docID(const UserDefaults& defaults);
QByteArray formBody(const std::vector<std::pair<QString, QString>>& pairs);
std::optional<Post> parsePost(const QJsonObject& answer);
std::optional<Slide> parseSlide(const QJsonObject& item);
// `base`: the site's web origin (tests point it at a local stub).
QCoro::Task<std::optional<Post>> fetchPost(const UserDefaults& defaults, QUrl url,
                                           QUrl base = QUrl(QString::fromLatin1(kWebBase)),
                                           OutsideWaits::Ref waits = {});

}  // namespace instagram

}  // namespace mivo
