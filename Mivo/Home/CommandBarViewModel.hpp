// CommandBarViewModel: one showing of the command palette. It turns the query into results
// (ordinary text after a 120 ms pause in typing; the mode prefixes ">ask" and ">save" and the
// empty query at once), keeps the selection inside the results, and carries out Return: open a
// save or a note, run a command (open today's note, create a note), hand a question to the Ask
// chat, or save a link (http or https with a host; the outcome is a toast). It remembers the item
// that had the keyboard focus when the palette was shown and gives the focus back after the
// palette closed, only while that item still exists and its window is still the active one.
// Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>
#include <QVariantList>
#include <vector>

#include "Bookmarks/BookmarkList.hpp"
#include "Home/CommandBarResults.hpp"
#include "Home/HomeServices.hpp"

namespace mivo {

class CommandBarViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(mivo::HomeServices* services READ services WRITE setServices NOTIFY servicesChanged)
  Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
  // "search", "ask" or "save".
  Q_PROPERTY(QString mode READ modeName NOTIFY modeChanged)
  Q_PROPERTY(int selectedIndex READ selectedIndex WRITE setSelectedIndex NOTIFY selectionChanged)
  Q_PROPERTY(int resultCount READ resultCount NOTIFY resultsChanged)
  // [{id, kind, title, count, items: [row]}]; a row is {index, id, title, detail, trailing, icon,
  // thumbnailUrl, thumbnailMediaObjectId, accessibilityLabel, isSave}.
  Q_PROPERTY(QVariantList sections READ sectionRows NOTIFY resultsChanged)
  // The first five saves, rows of the "Recent saves" block.
  Q_PROPERTY(QVariantList recentSaves READ recentRows NOTIFY libraryChanged)
  // What the list area shows: "results", "recent", "loading", "empty", "unavailable" (no save
  // to show because the saves could not be loaded) or "prompt".
  Q_PROPERTY(QString listContent READ listContent NOTIFY contentChanged)
  // What "unavailable" says: that the saves could not be loaded, and why.
  Q_PROPERTY(QString unavailableTitle READ unavailableTitle CONSTANT)
  Q_PROPERTY(QString unavailableMessage READ unavailableMessage NOTIFY contentChanged)
  Q_PROPERTY(QString modeHint READ modeHintText NOTIFY contentChanged)
  Q_PROPERTY(QString accessibilitySummary READ accessibilitySummaryText NOTIFY contentChanged)

 public:
  explicit CommandBarViewModel(QObject* parent = nullptr);

  HomeServices* services() const { return services_; }
  void setServices(HomeServices* services);
  QString query() const { return query_; }
  void setQuery(const QString& query);
  CommandMode mode() const { return mode_; }
  QString modeName() const;
  int selectedIndex() const { return selectedIndex_; }
  void setSelectedIndex(int index);
  const std::vector<CommandResult>& results() const { return results_; }
  int resultCount() const { return static_cast<int>(results_.size()); }
  QVariantList sectionRows() const;
  QVariantList recentRows() const;
  QString listContent() const;
  static QString unavailableTitle() { return BookmarkList::unavailableTitle(); }
  QString unavailableMessage() const;
  QString modeHintText() const { return modeHint(mode_, query_); }
  QString accessibilitySummaryText() const;
  bool isSearchPending() const { return debounce_.isActive(); }

  // The palette is shown; `focused` is the item that had the keyboard focus.
  Q_INVOKABLE void show(QQuickItem* focused);
  Q_INVOKABLE void moveSelection(int step);
  Q_INVOKABLE void submit();
  // A click on the result at `index`.
  Q_INVOKABLE void activate(int index);
  // A click on a row of the "Recent saves" block.
  Q_INVOKABLE void openRecent(int index);
  Q_INVOKABLE void clearQuery();
  // The palette has been removed: gives the focus back on the next turn of the event loop.
  Q_INVOKABLE void restoreFocus();

 Q_SIGNALS:
  void servicesChanged();
  void queryChanged();
  void modeChanged();
  void selectionChanged();
  void resultsChanged();
  void libraryChanged();
  void contentChanged();
  // The palette should close (fade out, then go).
  void closeRequested();

 private:
  void scheduleSearch();
  void performSearch();
  void showRecentResults();
  void setResults(std::vector<CommandResult> results);
  void setMode(CommandMode mode);
  void libraryDidChange();
  void runAction(const QString& id);
  static QCoro::Task<void> createNote(QPointer<HomeServices> services, QString title);
  static QCoro::Task<void> saveLink(QPointer<HomeServices> services, QString link);
  static QCoro::Task<void> generateMap(QPointer<HomeServices> services, QString query);

  QPointer<HomeServices> services_;
  std::vector<QMetaObject::Connection> connections_;
  QString query_;
  CommandMode mode_ = CommandMode::search;
  std::vector<CommandResult> results_;
  int selectedIndex_ = 0;
  int saveCount_ = 0;
  QTimer debounce_;
  QPointer<QQuickItem> previousFocus_;
};

}  // namespace mivo
