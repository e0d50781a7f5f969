// PicksService: the state of the Picks page, QML singleton `Picks`, over the bookmark service's
// picks. `appear()` loads when nothing is listed, else selects the first pick when none is;
// `load()` never overlaps a running load, and a failed one sets loadError ("Check your connection
// and try again."), which the page shows in place of an empty list or, over listed picks, as a
// stale-data line. After a load the first pick is selected when none is. The selection is kept
// when its pick leaves the list (the detail then shows nothing) and comes back with it. `detail`
// is the selected pick's pane. Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QObject>
#include <QStringList>
#include <functional>

#include "Data/QmlInstance.hpp"
#include "Picks/PickDetail.hpp"
#include "Picks/PicksListModel.hpp"

namespace mivo {

class BookmarkList;
class BookmarkPicks;
class BookmarkWrites;

class PicksService : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(Picks)
  QML_SINGLETON
  Q_PROPERTY(mivo::PicksListModel* model READ model CONSTANT)
  Q_PROPERTY(mivo::PickDetail* detail READ detail CONSTANT)
  Q_PROPERTY(int count READ count NOTIFY picksChanged)
  Q_PROPERTY(QString countText READ countText NOTIFY picksChanged)
  Q_PROPERTY(bool isLoading READ isLoading NOTIFY loadingChanged)
  Q_PROPERTY(QString loadError READ loadError NOTIFY loadingChanged)
  Q_PROPERTY(QString staleText READ staleText NOTIFY formChanged)
  Q_PROPERTY(QString form READ form NOTIFY formChanged)
  Q_PROPERTY(QString selectedPickId READ selectedPickId NOTIFY selectionChanged)
  Q_PROPERTY(QStringList suggestedEmojis READ suggestedEmojis CONSTANT)
  Q_PROPERTY(QString defaultEmoji READ defaultEmoji CONSTANT)

 public:
  static constexpr const char* kLoadError = "Check your connection and try again.";

  // The parts of the bookmark service the page uses: the picks, the writes (a listed save's
  // fresh detail) and the published list of saves.
  struct Saves {
    BookmarkPicks& picks;
    BookmarkWrites& writes;
    const BookmarkList& list;
  };

  // `selfHosted` tells whether the self-host backend is the chosen one, read at each use.
  PicksService(Saves saves, std::function<bool()> selfHosted, QObject* parent = nullptr);
  static PicksService* create(QQmlEngine* engine, QJSEngine*) { return qmlInstance<PicksService>(engine); }

  PicksListModel* model() { return &model_; }
  PickDetail* detail() { return &detail_; }
  int count() const { return model_.count(); }
  QString countText() const;
  bool isLoading() const { return loading_; }
  QString loadError() const { return loadError_; }
  // The line over listed picks when the last load failed; empty otherwise.
  QString staleText() const;
  // "loading", "unavailable", "empty" or "list".
  QString form() const;
  QString selectedPickId() const { return selectedId_; }
  QStringList suggestedEmojis() const;
  QString defaultEmoji() const;
  // The position of `emoji` among the quick picks, or -1.
  Q_INVOKABLE int emojiIndex(const QString& emoji) const;
  Q_INVOKABLE bool isSelfHosted() const { return selfHosted_ && selfHosted_(); }
  BookmarkPicks& pickLists() { return saves_.picks; }

  Q_INVOKABLE void appear();
  Q_INVOKABLE void load();
  QCoro::Task<void> loadTask();
  Q_INVOKABLE void select(const QString& id);

 signals:
  void picksChanged();
  void loadingChanged();
  void formChanged();
  void selectionChanged();

 private:
  void picksDidChange();
  void showSelected();
  void selectFirstIfNone();

  Saves saves_;
  std::function<bool()> selfHosted_;
  PicksListModel model_;
  PickDetail detail_;
  bool loading_ = false;
  QString loadError_;
  QString selectedId_;
};

}  // namespace mivo
