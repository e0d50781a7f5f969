// The anonymous reader of X's public syndication lookup: the post id of a status link, the token
// derived from it, and one GET whose JSON answer gives the post's text, author, time and photo
// addresses. Every failure gives nothing. The pure parts on any thread; `fetchPost` on the
// network manager's thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>
#include <optional>
#include <vector>

namespace mivo::twitter {

struct Post {
  std::optional<QString> text;
  std::optional<QString> authorName;
  std::optional<QString> authorHandle;
  std::optional<QString> publishedAt;
  std::vector<QUrl> photos;
};

inline constexpr const char* kSyndicationBase = "https://cdn.syndication.twimg.com";

std::optional<QString> postID(const QUrl& url);
std::optional<QString> token(const QString& id);
QString base36(double x);
Post parsePost(const QJsonObject& object);
// `base`: the lookup's origin (tests point it at a local stub).
QCoro::Task<std::optional<Post>> fetchPost(QNetworkAccessManager& network, QUrl url,
                                           QUrl base = QUrl(QString::fromLatin1(kSyndicationBase)));

}  // namespace mivo::twitter
