// LibraryPresentation: how the library view shows its saves and where its keys go: the layout
// (table or gallery), whether the filter panel is open and whether the search box has the
// focus, and how many rows a page key moves over (the rows the list shows, set by the view).
// Each property notifies on its own signal, only when it changed. QML reaches it as the
// library browser's `presentation`. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

#include "Library/LibraryTypes.hpp"

namespace mivo {

class LibraryPresentation : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The library browser owns its presentation.")
  Q_PROPERTY(QString viewMode READ viewModeName WRITE setViewModeName NOTIFY viewModeChanged)
  Q_PROPERTY(bool showBookmarkFilters READ showBookmarkFilters WRITE setShowBookmarkFilters NOTIFY
                 showBookmarkFiltersChanged)
  Q_PROPERTY(bool isBookmarkSearchFocused READ isBookmarkSearchFocused WRITE setBookmarkSearchFocused NOTIFY
                 isBookmarkSearchFocusedChanged)
  Q_PROPERTY(int pageRows READ pageRows WRITE setPageRows NOTIFY pageRowsChanged)

 public:
  using QObject::QObject;

  ViewMode viewMode() const { return viewMode_; }
  Q_INVOKABLE void setViewMode(ViewMode mode);
  QString viewModeName() const { return rawValue(viewMode_); }
  // Unknown names are ignored.
  void setViewModeName(const QString& name);

  bool showBookmarkFilters() const { return showFilters_; }
  void setShowBookmarkFilters(bool show);
  Q_INVOKABLE void toggleFilterPanel() { setShowBookmarkFilters(!showFilters_); }
  Q_INVOKABLE void closeFilterPanel() { setShowBookmarkFilters(false); }

  bool isBookmarkSearchFocused() const { return searchFocused_; }
  void setBookmarkSearchFocused(bool focused);

  // At least one.
  int pageRows() const { return pageRows_; }
  void setPageRows(int rows);

 Q_SIGNALS:
  void viewModeChanged();
  void showBookmarkFiltersChanged();
  void isBookmarkSearchFocusedChanged();
  void pageRowsChanged();

 private:
  ViewMode viewMode_ = ViewMode::list;
  bool showFilters_ = false;
  bool searchFocused_ = false;
  int pageRows_ = 10;
};

}  // namespace mivo
