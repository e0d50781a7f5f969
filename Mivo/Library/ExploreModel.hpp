// ExploreModel: the Explore screen's categories, derived from the loaded saves at every change
// of the list or of its loading state, narrowed by the filter text; with none, why. Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QVariantList>
#include <vector>

#include "Data/EmptyListWords.hpp"
#include "Library/ExploreCategory.hpp"
#include "Library/ResourceLibraryServices.hpp"

namespace mivo {

class ExploreModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(mivo::ResourceLibraryServices* service READ service WRITE setService NOTIFY serviceChanged)
  Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY changed)
  Q_PROPERTY(QVariantList categories READ categoriesForView NOTIFY changed)
  Q_PROPERTY(int allCount READ allCount NOTIFY changed)
  Q_PROPERTY(int filteredCount READ filteredCount NOTIFY changed)
  Q_PROPERTY(QString countText READ countText NOTIFY changed)
  // "loaded", "loading", "empty" or, when the saves failed to load and none is listed,
  // "unavailable".
  Q_PROPERTY(QString state READ state NOTIFY changed)
  // With no category: why (the saves' failed load, or that none is saved yet).
  Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY changed)
  Q_PROPERTY(QString emptyMessage READ emptyMessage NOTIFY changed)
  Q_PROPERTY(QString emptySymbol READ emptySymbol NOTIFY changed)

 public:
  explicit ExploreModel(QObject* parent = nullptr);

  ResourceLibraryServices* service() const { return service_; }
  void setService(ResourceLibraryServices* service);
  const QString& searchText() const { return searchText_; }
  void setSearchText(const QString& text);
  const std::vector<ExploreCategory>& allCategories() const { return all_; }
  std::vector<ExploreCategory> filteredCategories() const {
    return filterExploreCategories(all_, searchText_);
  }
  QVariantList categoriesForView() const;
  int allCount() const { return static_cast<int>(all_.size()); }
  int filteredCount() const { return static_cast<int>(filteredCategories().size()); }
  QString countText() const;
  QString state() const;
  EmptyListWords emptyWords() const;
  QString emptyTitle() const { return emptyWords().title; }
  QString emptyMessage() const { return emptyWords().message; }
  QString emptySymbol() const { return emptyWords().symbol; }

 Q_SIGNALS:
  void serviceChanged();
  void changed();

 private:
  void recompute();

  ResourceLibraryServices* service_ = nullptr;
  QString searchText_;
  std::vector<ExploreCategory> all_;
};

}  // namespace mivo
