// What the bookmark views' Qt Quick tests and screenshots run on: a small realistic library in a
// scripted detail source, a loopback server that draws their pictures, the data layer's image
// loader and read-URL resolver, the design system and the views' QML module. `Seed` hands QML
// the card and row data of the seeded saves. Main thread.
#pragma once

#include <QObject>
#include <QVariantMap>
#include <memory>

#include "Data/BookmarkSQLiteStore.hpp"
#include "Data/MivoImageLoader.hpp"
#include "Data/V2MediaReadURLResolver.hpp"
#include "Design/Theme.hpp"
#include "DetailSourceFake.hpp"
#include "TestSupport.hpp"

class QQmlEngine;

namespace mivo::testing {

class ViewsFixture : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* source READ sourceObject CONSTANT)

 public:
  ViewsFixture();
  ~ViewsFixture() override;
  // Registers the QML modules and hands the engine the shared image services.
  void install(QQmlEngine& engine);

  QObject* sourceObject() { return &source; }
  Q_INVOKABLE QVariantMap cardData(const QString& id) const;
  Q_INVOKABLE QVariantMap rowData(const QString& id) const;
  Q_INVOKABLE QStringList calls() const { return source.calls; }
  Q_INVOKABLE void setFailures(bool detail, bool remove, bool note) {
    source.failDetail = detail, source.failDelete = remove, source.failNote = note;
  }
  Q_INVOKABLE void setDark(bool dark) { theme.setDark(dark); }

  DetailSourceFake source;
  Theme theme{false};
  double now = 0;

 private:
  std::unique_ptr<FakeHttpServer> pictures_;
  std::unique_ptr<Environment> env_;
  std::unique_ptr<BookmarkSQLiteStore> store_;
  std::unique_ptr<V2MediaReadURLResolver> resolver_;
  std::unique_ptr<MivoImageLoader> loader_;
};

}  // namespace mivo::testing
