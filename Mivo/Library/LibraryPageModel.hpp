// LibraryPageModel: the Library page's data: the owner's folders and items loaded through the
// library data API (a fresh cached snapshot first, one load at a time with one forced reload
// queued behind it, results of a replaced owner dropped), the recipe saves merged in, the type
// chips, the search and the rows of the resource table. A load waiting for its artwork ends as
// the page goes, inside that end, showing nothing. Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QObject>
#include <QTimer>
#include <QVariantList>
#include <optional>
#include <vector>

#include "Data/EmptyListWords.hpp"
#include "Library/ExploreCategory.hpp"
#include "Library/LibraryOrderings.hpp"
#include "Library/ResourceLibraryServices.hpp"

namespace mivo {

struct V2LibraryFolder;

class LibraryPageModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(mivo::ResourceLibraryServices* service READ service WRITE setService NOTIFY serviceChanged)
  Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY viewChanged)
  Q_PROPERTY(QString selectedType READ selectedTypeText NOTIFY viewChanged)
  Q_PROPERTY(QVariantList chips READ chips NOTIFY viewChanged)
  Q_PROPERTY(QVariantList rows READ rows NOTIFY viewChanged)
  Q_PROPERTY(QString footerText READ footerText NOTIFY viewChanged)
  Q_PROPERTY(QString openFolderTitle READ openFolderTitle NOTIFY viewChanged)
  Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
  Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY stateChanged)
  Q_PROPERTY(QString errorMessage READ errorText NOTIFY stateChanged)
  // "table", "loading" or "empty".
  Q_PROPERTY(QString content READ content NOTIFY stateChanged)
  // With no folder: why (the failed load's words, or that nothing is saved yet).
  Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY stateChanged)
  Q_PROPERTY(QString emptyMessage READ emptyMessage NOTIFY stateChanged)
  Q_PROPERTY(QString emptySymbol READ emptySymbol NOTIFY stateChanged)
  Q_PROPERTY(bool emptyIsFailure READ emptyIsFailure NOTIFY stateChanged)

 public:
  static constexpr int kItemLimit = 20;

  explicit LibraryPageModel(QObject* parent = nullptr);
  ~LibraryPageModel() override;

  ResourceLibraryServices* service() const { return service_; }
  void setService(ResourceLibraryServices* service);
  const QString& searchText() const { return searchText_; }
  void setSearchText(const QString& text);
  QString selectedTypeText() const { return selectedType_.value_or(QString()); }
  const std::vector<ExploreCategory>& categories() const { return categories_; }
  const LibraryResourcesByType& resourcesByType() const { return resourcesByType_; }
  bool isLoading() const { return isLoading_; }
  bool isRefreshing() const { return isRefreshing_; }
  bool queuedRefresh() const { return queuedRefresh_; }
  const std::optional<QString>& errorMessage() const { return errorMessage_; }
  QString errorText() const { return errorMessage_.value_or(QString()); }
  QString content() const;
  EmptyListWords emptyWords() const;
  QString emptyTitle() const { return emptyWords().title; }
  QString emptyMessage() const { return emptyWords().message; }
  QString emptySymbol() const { return emptyWords().symbol; }
  bool emptyIsFailure() const { return emptyWords().failed; }
  QVariantList chips() const;
  QVariantList rows() const;
  QString footerText() const;
  QString openFolderTitle() const;
  std::vector<ResourceItem> visibleResources() const {
    return visibleLibraryResources(resourcesByType_, selectedType_, searchText_);
  }

  // The owner changed (or the page came on screen): loads that owner's library, or empties it.
  Q_INVOKABLE void ownerChanged();
  // A forced reload of the current owner's library.
  Q_INVOKABLE void refresh();
  // Empty text chooses "All".
  Q_INVOKABLE void selectType(const QString& type);
  // Asks the host to show the row's resource in its folder (selectResource); nothing without a folder.
  Q_INVOKABLE void openRow(int row);
  Q_INVOKABLE void openSelectedFolder();
  QCoro::Task<void> loadLibrary(QString userID, bool force);
  void mergeRecipeBookmarks();

 Q_SIGNALS:
  void serviceChanged();
  void viewChanged();
  void stateChanged();
  void selectCategory(const QString& type);
  void selectResource(const QString& type, const QVariantMap& resource);

 private:
  void applySnapshot(const std::vector<V2LibraryFolder>& folders, const LibraryResourcesByType& items);
  void finishLoading(const QString& userID);
  void clearLibrary();
  void publishCounts();

  ResourceLibraryServices* service_ = nullptr;
  std::vector<ExploreCategory> categories_;
  LibraryResourcesByType resourcesByType_;
  bool isLoading_ = false;
  bool isRefreshing_ = false;
  bool busy_ = false;
  std::optional<QString> errorMessage_;
  std::optional<QString> loadedUserID_;
  bool queuedRefresh_ = false;
  std::optional<QString> selectedType_;
  QString searchText_;
  QTimer recipeDebounce_;
};

}  // namespace mivo
