// MainWindowController: coordinates the main window's parts: the per-account reload, the sidebar
// and its counts, the content and inspector choice, opening saves by id, drops, the pairing
// nudge and the app-wide commands. Each part keeps its own state and NOTIFY signals: the gate in
// its WindowGate, what shows over the content in its WindowSheets, the side panes in its
// WindowPanes, the sidebar's rows in its SidebarModel; the sidebar item, the selection of saves,
// the library inspector's choice and the question handed to the Ask chat live in the
// WindowNavigation it shares with the screens and the library browser, which owns the visible
// saves, their search, filters and order, and how they are clicked and moved through. QML binds
// to its properties and calls its operations; it reads the rest of the application through the
// ports of MainWindowPorts.hpp. It opens the saves screens name through the navigation (its
// WindowSaveOpener). Lives on the main thread; every task it starts resumes there and stops
// without reporting when the account it started for is gone.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <exception>
#include <memory>
#include <optional>
#include <vector>
#include "Bookmarks/BookmarkKeyIndex.hpp"
#include "Data/QmlInstance.hpp"

#include "Data/ToastManager.hpp"
#include "Data/WindowNavigation.hpp"
#include "MainWindow/MainWindowCommands.hpp"
#include "MainWindow/MainWindowPorts.hpp"
#include "MainWindow/MainWindowTypes.hpp"
#include "MainWindow/SidebarModel.hpp"
#include "MainWindow/WindowGate.hpp"
#include "MainWindow/WindowPanes.hpp"
#include "MainWindow/WindowSheets.hpp"

namespace mivo {

class UserDefaults;

class MainWindowController : public QObject, public WindowSaveOpener {
  Q_OBJECT
  QML_NAMED_ELEMENT(MainWindow)
  QML_SINGLETON
  Q_PROPERTY(QString selectedSidebarKey READ selectedSidebarKey NOTIFY contentChanged)
  Q_PROPERTY(QString contentPlace READ contentPlace NOTIFY contentChanged)
  Q_PROPERTY(QString contentTitle READ contentTitle NOTIFY contentChanged)
  Q_PROPERTY(bool showsLibrary READ showsLibrary NOTIFY contentChanged)
  Q_PROPERTY(QString selectedBookmarkId READ selectedBookmarkId NOTIFY selectionChanged)
  Q_PROPERTY(
      bool inspectorPresented READ isInspectorPresented WRITE setInspectorPresented NOTIFY selectionChanged)
  Q_PROPERTY(bool showSettings READ showSettings NOTIFY contentChanged)
  Q_PROPERTY(QString selectedSettingsSection READ selectedSettingsSection NOTIFY contentChanged)
  Q_PROPERTY(int multiSelectionCount READ multiSelectionCount NOTIFY selectionChanged)
  Q_PROPERTY(bool sidebarVisible READ sidebarVisible NOTIFY sidebarChanged)
  Q_PROPERTY(QString sidebarToggleLabel READ sidebarToggleLabel NOTIFY sidebarChanged)
  Q_PROPERTY(bool showPairingNudge READ showPairingNudge NOTIFY contentChanged)
  Q_PROPERTY(bool showAddPaneMenu READ showAddPaneMenu NOTIFY panesChanged)
  Q_PROPERTY(QString addPaneHelp READ addPaneHelp NOTIFY panesChanged)
  Q_PROPERTY(QString addPaneAccessibilityValue READ addPaneAccessibilityValue NOTIFY panesChanged)
  Q_PROPERTY(bool paneLimitReached READ paneLimitReached NOTIFY panesChanged)
  Q_PROPERTY(bool canAddBookmarkPane READ canAddBookmarkPane NOTIFY selectionChanged)
  Q_PROPERTY(bool canAddCanvasPane READ canAddCanvasPane NOTIFY panesChanged)
  Q_PROPERTY(QVariantList panes READ panesForView NOTIFY panesChanged)
  Q_PROPERTY(QObject* sidebarModel READ sidebarModel CONSTANT)
  Q_PROPERTY(QObject* toasts READ toasts CONSTANT)
  // Where the detail pages of the inspector and bookmark panes read a save: the bookmark service
  // or any BookmarkDetailSource; none: the pages stay empty.
  Q_PROPERTY(QObject* bookmarkDetailSource READ bookmarkDetailSource NOTIFY partsChanged)
  // Whether the library inspector shows (what it shows: WindowNavigation).
  Q_PROPERTY(bool showsLibraryInspector READ canInspectLibrarySelection NOTIFY selectionChanged)

 public:
  // The instance the composition root built (see Data/QmlInstance.hpp).
  static MainWindowController* create(QQmlEngine* engine, QJSEngine*) {
    return qmlInstance<MainWindowController>(engine);
  }

  struct Ports {
    AccountPort& account;
    SavesPort& saves;
    NotesPort& notes;
    CanvasesPort& canvases;
    CollectionsPort& collections;
    SmartCollectionsPort& smartCollections;
    ClipboardPort& clipboard;
    WindowServicesPort& services;
    UserDefaults& defaults;
    ToastManager& toasts;
    QStringList launchArguments;
    // The navigation shared with the library; the controller keeps one of its own without it.
    WindowNavigation* navigation = nullptr;
  };

  static constexpr int kMaxExtraPanes = WindowPanes::kMaxExtraPanes;

  explicit MainWindowController(Ports ports, QObject* parent = nullptr);
  ~MainWindowController() override;

  // The root came on screen: starts the account task.
  Q_INVOKABLE void start();
  void observe(MainWindowCommands& commands);

  WindowNavigation& navigation() const { return *nav_; }

  // --- sidebar, footer and toolbar
  std::optional<SidebarItem> selectedSidebarItem() const { return nav_->sidebarItem(); }
  QString selectedSidebarKey() const {
    const std::optional<SidebarItem>& item = nav_->sidebarItem();
    return item ? item->key() : QString();
  }
  void selectSidebarItem(std::optional<SidebarItem> item);
  Q_INVOKABLE void selectFromSidebar(const QString& itemKey);
  // The screen table's row `key`: a sheet is presented over the window, a page selected as its
  // sidebar item.
  Q_INVOKABLE void showScreen(const QString& key);
  Q_INVOKABLE void openTodayNote();
  Q_INVOKABLE void retryCollections();
  Q_INVOKABLE void openSettings(const QString& section);
  // Whether the section's screen is built; the controls that open one that is not are disabled.
  Q_INVOKABLE bool canOpenSettings(const QString& section) const;
  Q_INVOKABLE void closeSettings();
  Q_INVOKABLE void toggleSidebar();
  Q_INVOKABLE void askFromHome(const QString& question);
  Q_INVOKABLE void openNowPlaying();
  SidebarModel* sidebarModel() { return &sidebar_; }
  QString todayDayKey() const;
  std::vector<Note> pinnedNotes() const;
  // Cached counts of the smart collections, by id.
  const QHash<QString, int>& smartCollectionCounts() const { return smartCounts_; }
  int smartCountComputations() const { return smartCountComputations_; }
  // How often the sidebar's rows were built.
  int sidebarBuilds() const { return sidebarBuilds_; }
  bool sidebarVisible() const { return sidebarVisible_; }
  QString sidebarToggleLabel() const;
  bool showSettings() const { return showSettings_; }
  QString selectedSettingsSection() const { return selectedSettingsSection_; }

  // --- content and inspector
  QString contentPlace() const;
  QString contentTitle() const;
  bool showsLibrary() const;
  bool isInspectorPresented() const;
  void setInspectorPresented(bool presented);
  bool canInspectSelectedBookmark() const;
  bool canInspectLibrarySelection() const;
  bool showInspector() const { return showInspector_; }
  Q_INVOKABLE void openRelatedBookmark(const QString& id);

  // --- selection of saves
  // The selection as the window sees it: saves it has loaded, by their ids; the open save stays
  // open when it is no longer loaded.
  std::optional<Bookmark> selectedBookmark() const;
  QString selectedBookmarkId() const;
  // In the order the library shows them.
  QStringList multiSelectedIds() const;
  int multiSelectionCount() const { return static_cast<int>(multiSelectedIds().size()); }
  std::optional<QString> bookmarkSelectionAnchorID() const;
  QObject* bookmarkDetailSource() const { return detailSource_; }
  void setBookmarkDetailSource(QObject* source);
  Q_INVOKABLE void openBookmarkInInspector(const QString& id);
  Q_INVOKABLE void openBookmarkInAllSaves(const QString& id);
  Q_INVOKABLE void openBookmarkFetchingIfNeeded(const QString& id);
  QCoro::Task<void> openBookmark(QString id);
  // WindowSaveOpener: what screens ask of WindowNavigation.
  void openSaveFetchingIfNeeded(const QString& id) override { openBookmarkFetchingIfNeeded(id); }
  void openSaveInInspector(const QString& id) override { openBookmarkInInspector(id); }
  bool openLinkedNote(const Bookmark& save);

  // --- pairing nudge
  bool showPairingNudge() const;
  Q_INVOKABLE void openPairingSettings();
  Q_INVOKABLE void dismissPairingNudge();

  // --- the window's parts
  // Hands the engine this controller and its parts: the QML singletons MainWindow, WindowGate
  // and WindowSheets.
  void exposeTo(QQmlEngine& engine) {
    provideToQml(engine, *this);
    provideToQml(engine, gate_);
    provideToQml(engine, sheets_);
  }
  WindowGate& windowGate() { return gate_; }
  WindowSheets& windowSheets() { return sheets_; }
  ToastManager* toasts() { return &ports_.toasts; }

  // --- side panes
  WindowPanes& paneState() { return panes_; }
  const std::vector<Pane>& extraPanes() const { return panes_.extraPanes(); }
  const std::vector<double>& paneFractions() const { return panes_.paneFractions(); }
  std::vector<double> normalizedPaneFractions() const { return panes_.normalizedPaneFractions(); }
  Q_INVOKABLE double pairFraction(int divider) const { return panes_.pairFraction(divider); }
  Q_INVOKABLE void setPairFraction(int divider, double value) { panes_.setPairFraction(divider, value); }
  // Widths of the columns for a split of this width (dividers of 6 points between them).
  Q_INVOKABLE QVariantList paneColumnWidths(double totalWidth) const {
    return panes_.paneColumnWidths(totalWidth);
  }
  void addPane(const Pane& pane) { panes_.addPane(pane); }
  Q_INVOKABLE void addNotePane(const QString& noteID);
  Q_INVOKABLE void addSelectedBookmarkPane();
  Q_INVOKABLE void addRecentCanvasPane() { panes_.addRecentCanvasPane(); }
  Q_INVOKABLE void closePane(int column) { panes_.closePane(column); }
  Q_INVOKABLE void retargetPane(int column, const QString& id) { panes_.retargetPane(column, id); }
  bool showAddPaneMenu() const;
  QString addPaneHelp() const { return panes_.addPaneHelp(); }
  QString addPaneAccessibilityValue() const { return panes_.addPaneAccessibilityValue(); }
  bool paneLimitReached() const { return panes_.paneLimitReached(); }
  bool canAddBookmarkPane() const { return selectedBookmark().has_value(); }
  bool canAddCanvasPane() const { return panes_.canAddCanvasPane(); }
  QVariantList panesForView() const { return panes_.panesForView(); }

  // --- drops and scene phase
  // Dropped items in order: URLs first by the caller's choice of type, then text.
  // A local Markdown file becomes a note; every other URL, local files included, is saved as a
  // link (the bookmark service refuses what is not a web link, and the refusal is told).
  Q_INVOKABLE void handleDroppedURL(const QUrl& url);
  Q_INVOKABLE void handleDroppedText(const QString& text);
  Q_INVOKABLE void handleDrop(const QList<QUrl>& urls, const QString& text);
  Q_INVOKABLE void handleScenePhaseChange(bool active);
  void refreshBookmarksIfSignedIn(bool force);

 Q_SIGNALS:
  // One signal per part of the window; a change notifies only the parts it touches.
  void contentChanged();
  void selectionChanged();
  void sidebarChanged();
  void panesChanged();
  void partsChanged();

 private:
  void openBuiltSettings(const QString& section);
  static QString describe(const std::exception_ptr& error);
  void handleAccountChanged();
  void handleSidebarSelectionChange();
  // `atStart`: the window's first owner, which no list was shown for before.
  QCoro::Task<void> handleActiveOwnerChange(quint64 generation, bool atStart = false);
  QCoro::Task<void> refreshAccountContent(QString ownerID, quint64 generation);
  QCoro::Task<void> refreshPicksIfCloud();
  QCoro::Task<void> openTodayNoteTask();
  QCoro::Task<void> loadAndOpenBookmark(QString id);
  void applyDefaultDestinationIfNeeded();
  void setSelectedBookmark(std::optional<Bookmark> save);
  void trackShownSave();
  void rebuildSidebar();
  void recomputeSmartCounts();
  // The parts of the window a change touches; only kSidebarRows rebuilds the sidebar's rows.
  enum Part : unsigned {
    kGate = 1,
    kContent = 2,
    kSelection = 4,
    kSidebar = 8,
    kSidebarRows = 16,
    kPanes = 32,
    kLibraryKeys = 64,
    kParts = 128,
    kAll = 255
  };
  void notify(unsigned parts);
  bool boolSetting(const char* key) const;
  void setBoolSetting(const char* key, bool value);
  bool ownerStill(const QString& ownerID, quint64 generation) const;
  const Bookmark* findLoaded(const QString& id) const;

  Ports ports_;
  QPointer<MainWindowController> self_{this};
  std::unique_ptr<WindowNavigation> ownNavigation_;
  WindowNavigation* nav_;
  SidebarModel sidebar_;
  QPointer<QObject> detailSource_;
  WindowPanes panes_;
  WindowGate gate_;
  WindowSheets sheets_;

  // The last record of the save shown, and the id last reported as opened.
  std::optional<Bookmark> shownRecord_;
  QString lastShownId_;
  std::optional<QString> saveClosedBySettings_;
  // Where the window's saves are by identity key. After the list changed its answers are
  // checked against the rows, and it is made again when one is wrong or missing.
  mutable BookmarkKeyIndex savesByKey_;
  mutable bool savesByKeyStale_ = false;
  bool showInspector_ = true;
  bool sidebarVisible_ = true;
  bool showSettings_ = false;
  QString selectedSettingsSection_ = QStringLiteral("general");
  // Once the window opened to its default destination, or something else was chosen first (a
  // click during the start, which the default must not undo).
  bool didApplyDefaultDestination_ = false;

  std::optional<QString> lastOwnerID_;
  bool started_ = false;
  quint64 ownerGeneration_ = 0;
  QHash<QString, int> smartCounts_;
  int smartCountComputations_ = 0;
  int sidebarBuilds_ = 0;
};

}  // namespace mivo
