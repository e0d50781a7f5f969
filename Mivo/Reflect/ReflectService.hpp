// ReflectService: the state of the Reflect dashboard, QML singleton `Reflect`. The page calls
// `appear()` when it comes on screen: the dashboard takes the library's saves (each once, newest
// first), derives what it shows from them once, and loads the insights, the daily connection
// (from 10 saves on) and the weekly narrative, each from ReflectCaches while fresh. While the
// page is shown a change in the number of saves takes them again and reloads the insights and
// the connection (from 10 saves on). With no save to show after the library's load failed, the
// page says why ("unavailable") in place of its locked state. A failed load writes its line into `statusText`
// (warning tone) until the next appearance; loads are not cancelled when the page goes. The entity sheet
// lists the dashboard's saves that name the entity, by their own entities or by the backend's
// list for it. Off screen it holds none of the library's rows. Next steps open
// a category or hand a question to Ask through the hooks. Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QDateTime>
#include <QObject>
#include <functional>
#include <optional>
#include <vector>

#include "Bookmarks/Bookmark.hpp"
#include "Bookmarks/BookmarkRows.hpp"
#include "Bookmarks/ResourceItem.hpp"
#include "Data/PropertyNotifier.hpp"
#include "Data/QmlInstance.hpp"
#include "Library/ExploreCategory.hpp"
#include "Reflect/CuriosityStreak.hpp"
#include "Reflect/EntitySheet.hpp"
#include "Reflect/ReflectCaches.hpp"
#include "Reflect/ReflectRowsModel.hpp"
#include "Reflect/ReflectRules.hpp"

namespace mivo {

class ReflectService : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(Reflect)
  QML_SINGLETON
  Q_PROPERTY(int count READ count NOTIFY countChanged)
  // "loading", "unavailable", "locked" or "content".
  Q_PROPERTY(QString pageState READ pageState NOTIFY pageStateChanged)
  // The unavailable state's words, its symbol the warning's.
  Q_PROPERTY(QString unavailableTitle READ unavailableTitle NOTIFY pageStateChanged)
  Q_PROPERTY(QString unavailableMessage READ unavailableMessage NOTIFY pageStateChanged)
  Q_PROPERTY(double unlockProgress READ unlockProgress NOTIFY unlockProgressChanged)
  Q_PROPERTY(QString remainingText READ remainingText NOTIFY remainingTextChanged)
  Q_PROPERTY(QString progressText READ progressText NOTIFY progressTextChanged)
  Q_PROPERTY(QString lockedMessage READ lockedMessage CONSTANT)
  Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged)
  Q_PROPERTY(int statusTone READ statusTone NOTIFY statusChanged)
  Q_PROPERTY(QString statusIcon READ statusIcon NOTIFY statusChanged)
  Q_PROPERTY(QString todayText READ todayText NOTIFY todayTextChanged)
  Q_PROPERTY(bool isLoadingDiscovery READ isLoadingDiscovery NOTIFY discoveryChanged)
  Q_PROPERTY(bool hasDiscovery READ hasDiscovery NOTIFY discoveryChanged)
  Q_PROPERTY(QString connection READ connection NOTIFY discoveryChanged)
  // The reason when it says more than the connection; empty otherwise.
  Q_PROPERTY(QString reason READ reason NOTIFY discoveryChanged)
  Q_PROPERTY(mivo::ReflectRowsModel* tiles READ tiles CONSTANT)
  Q_PROPERTY(mivo::ReflectRowsModel* steps READ steps CONSTANT)
  Q_PROPERTY(mivo::ReflectRowsModel* topics READ topics CONSTANT)
  Q_PROPERTY(mivo::ReflectRowsModel* people READ people CONSTANT)
  Q_PROPERTY(bool hasFading READ hasFading NOTIFY hasFadingChanged)
  Q_PROPERTY(QString fadingCategory READ fadingCategory NOTIFY fadingCategoryChanged)
  Q_PROPERTY(QString fadingCountText READ fadingCountText NOTIFY fadingCountTextChanged)
  Q_PROPERTY(QString narrativeText READ narrativeText NOTIFY narrativeChanged)
  Q_PROPERTY(bool isLoadingNarrative READ isLoadingNarrative NOTIFY narrativeChanged)
  Q_PROPERTY(mivo::ReflectRowsModel* weekBars READ weekBars CONSTANT)
  Q_PROPERTY(int streak READ streak NOTIFY streakChanged)
  Q_PROPERTY(QString streakLabel READ streakText NOTIFY streakLabelChanged)
  Q_PROPERTY(mivo::EntitySheet* entity READ entity CONSTANT)
  Q_PROPERTY(QString selectedBookmarkId READ selectedBookmarkId NOTIFY selectedBookmarkChanged)
  // What the save's detail page reads the save from (the bookmark service).
  Q_PROPERTY(QObject* detailSource READ detailSource CONSTANT)

 public:
  static constexpr const char* kInsightsWarning = "Some online insights unavailable";
  static constexpr const char* kDiscoveryWarning = "Daily connection unavailable";
  static constexpr const char* kNarrativeWarning = "Showing a local reflection";

  struct Sources {
    // The library's list as it is published now.
    std::function<SharedSaves()> saves;
    std::function<bool()> libraryLoading;
    // Throws when the request fails; none when the answer does not read.
    std::function<QCoro::Task<std::optional<InsightsData>>()> insights;
    std::function<QCoro::Task<std::optional<DailyDiscovery>>()> discovery;
    // One question to the backend's Ask, no history; the answer text.
    std::function<QCoro::Task<QString>(QString)> ask;
    UserDefaults& defaults;
    QObject* detailSource = nullptr;
    std::function<QDateTime()> clock = nullptr;  // the system clock when null
    // The ids of the backend's saves naming an entity (name, type); none: the library's own
    // entities alone decide. The library's list may carry no entities of its own.
    std::function<QCoro::Task<QStringList>(QString, QString)> entitySaveIds = nullptr;
    // Why the library's last load failed (its sentence), empty when it did not; none: never.
    std::function<QString()> savesFailure = nullptr;
  };
  struct Hooks {
    std::function<void(const QString&)> openCategory;
    std::function<void(const QString&)> askMivo;
  };

  ReflectService(Sources sources, Hooks hooks, QObject* parent = nullptr);
  static ReflectService* create(QQmlEngine* engine, QJSEngine*) {
    return qmlInstance<ReflectService>(engine);
  }

  Q_INVOKABLE void appear();
  // Off screen the dashboard keeps what it derived, not the library's rows: a list the library
  // has since replaced is not kept alive beside it.
  Q_INVOKABLE void disappear();
  Q_INVOKABLE void performStep(int index);
  Q_INVOKABLE void selectEntity(const QString& name, const QString& type);
  Q_INVOKABLE void openBookmark(const QString& id);
  Q_INVOKABLE void closeBookmark() { openBookmark(QString()); }

  // The library published a change of its saves, or of its loading state.
  void libraryDidChange();
  void loadingDidChange() { updatePageState(); }

  // The loads run now; each resolves when its result (or failure) is applied.
  QCoro::Task<void> loadInsights();
  QCoro::Task<void> loadDailyDiscovery();
  QCoro::Task<void> loadWeeklyNarrative();

  int count() const { return derived_.count; }
  QString pageState() const { return pageState_; }
  QString unavailableTitle() const;
  QString unavailableMessage() const;
  double unlockProgress() const;
  QString remainingText() const;
  QString progressText() const;
  QString lockedMessage() const;
  QString statusText() const;
  int statusTone() const;
  QString statusIcon() const;
  QString todayText() const;
  bool isLoadingDiscovery() const { return loadingDiscovery_; }
  bool hasDiscovery() const { return discovery_.has_value(); }
  QString connection() const { return discovery_ ? discovery_->connection : QString(); }
  QString reason() const;
  ReflectRowsModel* tiles() { return &tiles_; }
  ReflectRowsModel* steps() { return &steps_; }
  ReflectRowsModel* topics() { return &topics_; }
  ReflectRowsModel* people() { return &people_; }
  bool hasFading() const { return derived_.fading.has_value(); }
  QString fadingCategory() const { return derived_.fading ? derived_.fading->category : QString(); }
  QString fadingCountText() const;
  QString narrativeText() const { return narrative_.value_or(derived_.localNarrative); }
  bool isLoadingNarrative() const { return loadingNarrative_; }
  ReflectRowsModel* weekBars() { return &weekBars_; }
  int streak() const { return derived_.streak; }
  QString streakText() const { return streakLabel(derived_.streak); }
  EntitySheet* entity() { return &entity_; }
  QString selectedBookmarkId() const { return selectedBookmark_; }
  QObject* detailSource() const { return sources_.detailSource; }

  const BookmarkRows& dashboard() const { return *dashboard_; }
  const std::optional<InsightsData>& insights() const { return insights_; }
  const std::optional<DailyDiscovery>& discovery() const { return discovery_; }
  const std::optional<QString>& weeklyNarrative() const { return narrative_; }
  const ReflectDerived& derived() const { return derived_; }
  const std::optional<QString>& refreshWarning() const { return warning_; }

 signals:
  // Something changed; each property that did also notifies on its own signal.
  void derivedChanged();
  void countChanged();
  void unlockProgressChanged();
  void remainingTextChanged();
  void progressTextChanged();
  void todayTextChanged();
  void hasFadingChanged();
  void fadingCategoryChanged();
  void fadingCountTextChanged();
  void streakChanged();
  void streakLabelChanged();
  void pageStateChanged();
  void statusChanged();
  void discoveryChanged();
  void narrativeChanged();
  void selectedBookmarkChanged();

 private:
  QDateTime now() const { return sources_.clock ? sources_.clock() : QDateTime::currentDateTime(); }
  void takeSaves();
  void rederive();
  void updatePageState();
  // The library's load failure while the dashboard has no save; empty otherwise.
  QString savesFailure() const;
  void updateEntityLists();
  void resolveDiscoverySaves();
  QCoro::Task<void> completeEntity(QString name, QString type, quint64 generation);
  void setWarning(const char* text);
  void setLoadingDiscovery(bool loading);
  void setLoadingNarrative(bool loading);

  Sources sources_;
  Hooks hooks_;
  ReflectCaches caches_;
  bool shown_ = false;
  bool resolvedEmpty_ = true;  // the saves were taken while the library was empty: follow it
  qsizetype serviceCount_ = 0;
  // The saves taken last: the library's list itself while it is in the dashboard's order.
  SharedSaves dashboard_ = std::make_shared<const BookmarkRows>();
  ReflectDerived derived_;
  QString pageState_ = QStringLiteral("locked");
  QString shownFailure_;  // the failure the unavailable state says
  std::optional<InsightsData> insights_;
  std::optional<DailyDiscovery> discovery_;
  std::optional<Bookmark> discoverySave1_, discoverySave2_;
  std::optional<QString> narrative_;
  bool loadingDiscovery_ = false;
  bool loadingNarrative_ = false;
  std::optional<QString> warning_;
  QString selectedBookmark_;
  quint64 entityGeneration_ = 0;
  ReflectRowsModel tiles_{{"saveId", "title", "subtitle", "mediaId", "thumbnailURL", "typeIcon"}};
  ReflectRowsModel steps_{{"text", "reason", "icon"}};
  ReflectRowsModel topics_{{"name", "label", "count", "weight"}};
  ReflectRowsModel people_{{"name", "label", "count"}};
  ReflectRowsModel weekBars_{{"count", "barHeight", "today"}};
  EntitySheet entity_;
  PropertyNotifier notifier_{*this};
};

}  // namespace mivo
