// AboutSettings: what the About section shows: the product's pages under the product site
// (website, blog, privacy policy, terms of service), the website's host name, and the version
// line. Constant for its life; main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QUrl>

namespace mivo {

class AboutSettings : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The settings page hands out its About section")
  Q_PROPERTY(QUrl website READ website CONSTANT)
  Q_PROPERTY(QString websiteHost READ websiteHost CONSTANT)
  Q_PROPERTY(QUrl blog READ blog CONSTANT)
  Q_PROPERTY(QUrl privacyPolicy READ privacyPolicy CONSTANT)
  Q_PROPERTY(QUrl terms READ terms CONSTANT)
  Q_PROPERTY(QString versionText READ versionText CONSTANT)

 public:
  // `site` is the product site ("https://mivo.app"); `version` and `build` may be empty.
  AboutSettings(const QString& site, QString version, QString build, QObject* parent = nullptr);

  QUrl website() const { return page(QStringLiteral("/")); }
  QString websiteHost() const { return website().host(); }
  QUrl blog() const { return page(QStringLiteral("/blog")); }
  QUrl privacyPolicy() const { return page(QStringLiteral("/privacy")); }
  QUrl terms() const { return page(QStringLiteral("/terms")); }
  // "1.4 (212)"; empty, and the version row left out, while either part is missing.
  QString versionText() const;

 private:
  QUrl page(const QString& path) const;

  QUrl site_;
  QString version_;
  QString build_;
};

}  // namespace mivo
