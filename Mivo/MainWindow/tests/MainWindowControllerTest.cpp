// The window controller's state machine over in-memory ports: gates and the account task,
// backend choice, sidebar, commands, the selection shared with the library browser, saves opened
// by id, keys, confirmations, panes and drops.
#include <QSignalSpy>
#include <QTest>

#include "FakePorts.hpp"
#include "MainWindow/PaneLayout.hpp"

using namespace mivo;
using namespace mivo::testing;
using Gate = WindowGate::Gate;
using K = SidebarItem::Kind;

namespace {

void signedInWithLibrary(WindowFixture& w) {
  w.defaults->setString(QStringLiteral("backend.modeChosen"), QStringLiteral("true"));
  w.account.signIn(QStringLiteral("u1"));
  w.controller->start();
  w.seedSmallLibrary();
  QTRY_COMPARE(w.account.ageChecks, 1);
}

}  // namespace

class MainWindowControllerTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // --- gates

  void gateFollowsSignInAndBackendState() {
    WindowFixture w;
    w.controller->start();
    QCOMPARE(w.controller->windowGate().gate(), Gate::SignIn);
    w.account.loading = true;
    Q_EMIT w.account.changed();
    QCOMPARE(w.controller->windowGate().gate(), Gate::Loading);
    // Self-hosted and chosen: no sign-in asked for.
    w.defaults->setString(QStringLiteral("backend.mode"), QStringLiteral("self_hosted"));
    w.defaults->setString(QStringLiteral("backend.modeChosen"), QStringLiteral("true"));
    QCOMPARE(w.controller->windowGate().gate(), Gate::Main);
    // Self-hosted but not chosen: the window goes through sign-in.
    w.defaults->setString(QStringLiteral("backend.modeChosen"), QStringLiteral("false"));
    w.account.loading = false;
    QCOMPARE(w.controller->windowGate().gate(), Gate::SignIn);
    WindowFixture preview({QStringLiteral("--ui-preview-signin")});
    preview.account.signIn(QStringLiteral("u1"));
    QCOMPARE(preview.controller->windowGate().gate(), Gate::SignIn);
  }

  void restoredSignInSkipsTheChoiceAndAppliesTheDefaultDestinationOnce() {
    WindowFixture w;
    w.defaults->setString(QStringLiteral("settings.defaultDestination"), QStringLiteral("saves"));
    w.account.signIn(QStringLiteral("u1"));
    w.controller->start();
    QCOMPARE(w.controller->windowGate().gate(), Gate::Main);
    QCOMPARE(w.defaults->string(QStringLiteral("backend.modeChosen")), QStringLiteral("true"));
    QCOMPARE(w.controller->selectedSidebarItem(), SidebarItem::plain(K::allBookmarks));
    QTRY_COMPARE(w.account.ageChecks, 1);
    QCOMPARE(w.saves.resets, 1);
    QCOMPARE(w.saves.keptFor, std::optional<QString>(QStringLiteral("u1")));
    QCOMPARE(w.saves.pickFetches, 1);
    QCOMPARE(w.saves.planFetches, 1);
    QCOMPARE(w.collections.refreshes, 1);
    w.controller->selectSidebarItem(SidebarItem::plain(K::notes));
    w.account.signOut();
    QTRY_COMPARE(w.collections.resets, 1);
    w.account.signIn(QStringLiteral("u1"));
    QTRY_COMPARE(w.account.ageChecks, 2);
    QCOMPARE(w.controller->selectedSidebarItem(), SidebarItem::plain(K::notes));
  }

  // The lists the cache showed while the window loaded, before any owner is known (the local
  // server starts), are the paired account's: the start keeps them, the saves', the notes', the
  // canvases' and the collections'; the owner's coming and a later loss of the owner are told to
  // them as before.
  void theStartKeepsTheCachedListUntilAnOwnerIsKnown() {
    WindowFixture w;
    w.defaults->setString(QStringLiteral("backend.mode"), QStringLiteral("self_hosted"));
    w.defaults->setString(QStringLiteral("backend.modeChosen"), QStringLiteral("true"));
    w.controller->start();
    QCOMPARE(w.controller->windowGate().gate(), Gate::Main);
    const auto resets = [&w] {
      return QList<int>{w.saves.resets, w.notes.resets, w.canvases.resets, w.collections.resets};
    };
    QCOMPARE(resets(), QList<int>({0, 0, 0, 0}));
    w.account.owner = QStringLiteral("self-hosted");
    Q_EMIT w.account.changed();
    QTRY_COMPARE(resets(), QList<int>({1, 1, 1, 0}));  // told the owner, each keeps its cached list
    QCOMPARE(w.saves.keptFor, std::optional<QString>(QStringLiteral("self-hosted")));
    w.account.owner.reset();
    Q_EMIT w.account.changed();
    QTRY_COMPARE(resets(), QList<int>({2, 2, 2, 1}));
    QCOMPARE(w.saves.keptFor, std::nullopt);
  }

  void defaultDestinationIsExact_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("item");
    QTest::newRow("saves") << "saves"
                           << "allBookmarks";
    QTest::newRow("library") << "library"
                             << "collection";
    QTest::newRow("other case") << "Saves"
                                << "home";
    QTest::newRow("anything") << "nowhere"
                              << "home";
  }
  void defaultDestinationIsExact() {
    QFETCH(QString, value);
    QFETCH(QString, item);
    WindowFixture w;
    w.defaults->setString(QStringLiteral("settings.defaultDestination"), value);
    w.account.signIn(QStringLiteral("u1"));
    w.controller->start();
    QCOMPARE(w.controller->selectedSidebarKey(), item);
  }

  void refreshFailuresShowOneToastNamingTheFirst() {
    WindowFixture w;
    w.saves.refreshError = QStringLiteral("saves down");
    w.saves.plansError = QStringLiteral("plans down");
    w.account.signIn(QStringLiteral("u1"));
    w.controller->start();
    QTRY_VERIFY(w.toasts.hasToast());
    QCOMPARE(w.toasts.message(), QStringLiteral("Some Mivo content could not be refreshed: saves down"));
    QCOMPARE(w.toasts.currentToast()->duration, 5.0);
  }

  void accountChangeDuringRefreshReportsNothing() {
    WindowFixture w;
    w.saves.holdRefreshes = true;
    w.saves.refreshError = QStringLiteral("late failure");
    w.account.ageGateAnswer = true;
    w.account.signIn(QStringLiteral("u1"));
    w.controller->start();
    QTRY_COMPARE(w.saves.refreshes, 1);  // the first refresh is on its way
    w.saves.refreshError.reset();
    w.account.signIn(QStringLiteral("u2"));
    QTRY_COMPARE(w.saves.refreshes, 2);
    w.saves.releaseRefreshes();  // the first refresh's failure comes late
    QTRY_VERIFY(w.controller->windowGate().needsAgeGate());
    QCOMPARE(w.saves.refreshesEnded, 2);
    QVERIFY(!w.toasts.hasToast());
    QCOMPARE(w.account.ageChecks, 1);  // only for u2
    QVERIFY(w.controller->windowGate().needsAgeGate());
    w.account.signOut();
    QVERIFY(!w.controller->windowGate().needsAgeGate());
  }

  void onboardingWaitsAndIsCancelledByAnAccountChange() {
    WindowFixture w;
    w.account.signIn(QStringLiteral("u1"));
    w.controller->start();
    QVERIFY(w.controller->windowGate().isOnboardingScheduled());
    w.account.signOut();  // the sign-in screen is up: onboarding must not show over it
    QVERIFY(!w.controller->windowGate().isOnboardingScheduled());
    QTest::qWait(700);  // past the onboarding's delay
    QVERIFY(!w.controller->windowGate().showOnboarding());
    w.account.signIn(QStringLiteral("u2"));
    QTRY_VERIFY_WITH_TIMEOUT(w.controller->windowGate().showOnboarding(), 10000);
    WindowFixture done;
    done.defaults->setString(QStringLiteral("hasCompletedOnboarding"), QStringLiteral("true"));
    done.account.signIn(QStringLiteral("u1"));
    done.controller->start();
    QVERIFY(!done.controller->windowGate().isOnboardingScheduled());
  }

  // --- backend choice

  void accountRecordDecidesTheBackend_data() {
    QTest::addColumn<QVariant>("record");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<int>("gate");
    QTest::addColumn<bool>("asksToSelfHost");
    QTest::newRow("cloud") << QVariant(QVariantMap{{"backendMode", "cloud"}}) << false << int(Gate::Main)
                           << false;
    QTest::newRow("self-hosted asks")
        << QVariant(QVariantMap{{"backendMode", "self_hosted"}}) << false << int(Gate::BackendChoice) << true;
    QTest::newRow("other case") << QVariant(QVariantMap{{"backendMode", "Cloud"}}) << false
                                << int(Gate::BackendChoice) << false;
    QTest::newRow("a number") << QVariant(QVariantMap{{"backendMode", 1}}) << false
                              << int(Gate::BackendChoice) << false;
    QTest::newRow("offline") << QVariant() << true << int(Gate::BackendChoice) << false;
  }
  void accountRecordDecidesTheBackend() {
    QFETCH(QVariant, record);
    QFETCH(bool, fails);
    QFETCH(int, gate);
    QFETCH(bool, asksToSelfHost);
    WindowFixture w;
    w.services.record = record;
    w.services.recordFails = fails;
    w.account.signIn(QStringLiteral("u1"), /*interactiveSignIn=*/true);
    w.controller->start();
    QTRY_COMPARE(w.services.accountRecordRequests, 1);
    QTRY_COMPARE(int(w.controller->windowGate().gate()), gate);
    QCOMPARE(w.controller->windowGate().showProfileSelfHostConfirmation(), asksToSelfHost);
    QCOMPARE(w.services.backendModeApplications, 0);  // never switched without the user
    QCOMPARE(w.services.cloudRecords, gate == int(Gate::Main) ? 1 : 0);
    if (asksToSelfHost) {
      w.controller->windowGate().confirmProfileSelfHost();
      QCOMPARE(w.services.backendModeApplications, 1);
      QCOMPARE(w.controller->windowGate().backendModeRaw(), QStringLiteral("self_hosted"));
      QCOMPARE(w.controller->windowGate().gate(), Gate::Main);
    }
  }

  void choosingABackendWritesBothSettings() {
    WindowFixture w;
    w.services.recordFails = true;
    w.account.signIn(QStringLiteral("u1"), true);
    w.controller->start();
    QTRY_COMPARE(w.controller->windowGate().gate(), Gate::BackendChoice);
    w.controller->windowGate().chooseSelfHostedBackend();
    QCOMPARE(w.services.cloudRecords, 0);
    QCOMPARE(w.services.backendModeApplications, 1);
    QCOMPARE(w.controller->windowGate().gate(), Gate::Main);
    QVERIFY(!w.controller->showPairingNudge());  // it waits until the onboarding is done
    w.controller->windowGate().setShowOnboarding(true);
    w.defaults->setString(QStringLiteral("hasCompletedOnboarding"), QStringLiteral("true"));
    QVERIFY(!w.controller->showPairingNudge());
    w.controller->windowGate().setShowOnboarding(false);
    QVERIFY(w.controller->showPairingNudge());
    w.controller->openPairingSettings();
    QVERIFY(!w.controller->showPairingNudge());
    QCOMPARE(w.controller->selectedSettingsSection(), QStringLiteral("selfHosting"));
    w.controller->closeSettings();
    QVERIFY(!w.controller->showPairingNudge());  // answered for good
  }

  // --- sidebar

  void sidebarRowsAndCounts() {
    WindowFixture w;
    signedInWithLibrary(w);
    const auto& rows = w.controller->sidebarModel()->rows();
    auto find = [&](const QString& title) {
      return *std::find_if(rows.cbegin(), rows.cend(), [&](const SidebarRow& r) { return r.title == title; });
    };
    QCOMPARE(find("Your Saves").count, 6);
    QCOMPARE(find("Notes").count, 3);
    QCOMPARE(find("Archived").count, 1);
    QCOMPARE(find("Picks").count, 3);
    QCOMPARE(find("Canvases").count, 2);
    QCOMPARE(find("Recipes").count, 1);
    QCOMPARE(find("Today").itemKey, QStringLiteral("note:n-today"));
    QCOMPARE(find("Reading list").section, QStringLiteral("Pinned"));
    QCOMPARE(sidebarRowAccessibilityValue(1, true), QStringLiteral("Selected, 1 items"));
    QCOMPARE(sidebarRowAccessibilityValue(0, false), QString());
    w.defaults->setString(QStringLiteral("backend.mode"), QStringLiteral("self_hosted"));
    w.controller->selectSidebarItem(SidebarItem::plain(K::notes));
    QVERIFY(std::none_of(rows.cbegin(), rows.cend(), [](const SidebarRow& r) { return r.title == "Picks"; }));
  }

  void smartCountsAreCachedUntilSavesOrRulesChange() {
    WindowFixture w;
    signedInWithLibrary(w);
    const int before = w.controller->smartCountComputations();
    w.controller->selectSidebarItem(SidebarItem::plain(K::notes));
    w.notes.setNotes(w.notes.list);
    Q_EMIT w.canvases.changed();
    QCOMPARE(w.controller->smartCountComputations(), before);
    w.saves.setSaves({makeSave("x", "Pie", "https://pie.example", "Food", 1)});
    QCOMPARE(w.controller->smartCountComputations(), before + 1);
    QCOMPARE(w.controller->smartCollectionCounts().value("sm1"), 1);
    w.smart.setRules(w.smart.list, {{"sm1", "Travel"}});
    QCOMPARE(w.controller->smartCollectionCounts().value("sm1"), 0);
  }

  void collectionsStateRowsAndRetry() {
    WindowFixture w;
    w.collections.error = QStringLiteral("boom");
    w.controller->retryCollections();
    QCOMPARE(w.collections.forcedRefreshes, 0);  // nobody signed in
    w.account.signIn(QStringLiteral("u1"));
    Q_EMIT w.collections.changed();
    const auto& rows = w.controller->sidebarModel()->rows();
    QVERIFY(std::any_of(rows.cbegin(), rows.cend(),
                        [](const SidebarRow& r) { return r.kind == SidebarRow::Kind::retry; }));
    w.controller->retryCollections();
    QCOMPARE(w.collections.forcedRefreshes, 1);
  }

  void todayRowOpensTheDailyNote() {
    WindowFixture w;
    signedInWithLibrary(w);
    w.controller->openBookmarkInInspector("s1");
    w.notes.dailyNoteID = QStringLiteral("n-today");
    w.controller->openTodayNote();
    QTRY_COMPARE(w.controller->selectedSidebarItem(), SidebarItem::with(K::note, "n-today"));
    QVERIFY(!w.controller->selectedBookmark());
  }

  // --- commands

  void commandsChangeTheSelection() {
    WindowFixture w;
    signedInWithLibrary(w);
    Q_EMIT w.commands.openTag(QStringLiteral("##Recipes#"));
    QCOMPARE(w.controller->selectedSidebarItem(), SidebarItem::with(K::tag, "recipes"));
    Q_EMIT w.commands.openTag(QStringLiteral("###"));
    QCOMPARE(w.controller->selectedSidebarItem(), SidebarItem::with(K::tag, "recipes"));
    Q_EMIT w.commands.openNote(QVariant());
    QCOMPARE(w.controller->selectedSidebarItem(), SidebarItem::plain(K::notes));
    Q_EMIT w.commands.openNote(QString());
    QCOMPARE(w.controller->selectedSidebarItem(), SidebarItem::with(K::note, ""));
    Q_EMIT w.commands.navigateToCategory(QStringLiteral("Food"));
    QCOMPARE(w.controller->selectedSidebarItem(), SidebarItem::with(K::category, "Food"));
    QCOMPARE(w.library->listing()->visibleCount(), 1);  // the library follows the window's sidebar
    Q_EMIT w.commands.navigateToCategory(42);
    QCOMPARE(w.controller->selectedSidebarItem(), SidebarItem::with(K::category, "Food"));
    Q_EMIT w.commands.toggleAskMivo(QString());
    QCOMPARE(w.controller->selectedSidebarItem(), SidebarItem::plain(K::askMivo));
    QCOMPARE(w.controller->navigation().pendingAskQuestion(), QString());
    Q_EMIT w.commands.toggleAskMivo(QStringLiteral(" what to cook? "));
    QCOMPARE(w.controller->navigation().pendingAskQuestion(), QStringLiteral(" what to cook? "));
    Q_EMIT w.commands.setGridView();
    QCOMPARE(w.library->presentation()->viewMode(), ViewMode::grid);
    Q_EMIT w.commands.setListView();
    QCOMPARE(w.library->presentation()->viewMode(), ViewMode::list);
    w.controller->openBookmarkInInspector("s1");
    // A section with no screen: its command leaves the window as it is, no blank page.
    QVERIFY(!w.controller->canOpenSettings(QStringLiteral("noSuchSection")));
    for (const QString& section : {QStringLiteral("general"), QStringLiteral("selfHosting"),
                                   QStringLiteral("importData"), QStringLiteral("integrations")})
      QVERIFY(w.controller->canOpenSettings(section));
    // "Import Bookmarks..." opens the settings page at Import, leaving the save shown.
    QVERIFY(w.controller->selectedBookmark());
    Q_EMIT w.commands.showImport();
    QVERIFY(w.controller->showSettings());
    QCOMPARE(w.controller->selectedSettingsSection(), QStringLiteral("importData"));
    QVERIFY(!w.controller->selectedBookmark());
    w.controller->closeSettings();
    Q_EMIT w.commands.openSettingsInMainWindow();
    QVERIFY(w.controller->showSettings());
    w.controller->closeSettings();
    // A screen by its row (the View menu's): a sheet row is presented over the window, a page row
    // selected as its sidebar item.
    w.controller->showScreen(QStringLiteral("creatorTools"));
    QCOMPARE(w.controller->windowSheets().presentedSheet(), QStringLiteral("creatorTools"));
    w.controller->windowSheets().dismissSheet();
    w.controller->showScreen(QStringLiteral("explore"));
    QCOMPARE(w.controller->selectedSidebarItem(), SidebarItem::plain(K::explore));
    QCOMPARE(w.controller->windowSheets().presentedSheet(), QString());
    const int refreshes = w.saves.forcedRefreshes;
    Q_EMIT w.commands.enrichmentDidWrite();
    QTRY_COMPARE(w.saves.forcedRefreshes, refreshes + 1);
    w.account.signOut();
    Q_EMIT w.commands.enrichmentDidWrite();
    QTest::qWait(20);  // a span in which a refresh would have started
    QCOMPARE(w.saves.forcedRefreshes, refreshes + 1);
  }

  void openBookmarkCommandWaitsForTheSaveThenFetches() {
    WindowFixture w;
    signedInWithLibrary(w);
    Q_EMIT w.commands.openBookmark(QStringLiteral("s2"));
    QTRY_COMPARE(w.controller->selectedBookmarkId(), QStringLiteral("s2"));
    QCOMPARE(w.services.reported.last(), QStringLiteral("s2"));
    w.saves.remote = {makeSave("far", "Remote save", "https://far.example", "", 1)};
    Q_EMIT w.commands.openBookmark(QStringLiteral("far"));
    QTRY_COMPARE_WITH_TIMEOUT(w.controller->selectedBookmarkId(), QStringLiteral("far"), 10000);
    Q_EMIT w.commands.openBookmark(QStringLiteral("missing"));
    QTRY_VERIFY_WITH_TIMEOUT(w.toasts.hasToast(), 10000);
    QVERIFY(w.toasts.message().startsWith(QStringLiteral("Could not open this saved item: ")));
  }

  // An open waiting for its save to be listed ends inside the window's destruction, with no
  // timer left for the event loop to fire on the gone window.
  void anOpenWaitingForItsSaveEndsWithTheWindow() {
    WindowFixture w;
    signedInWithLibrary(w);
    QCoro::Task<void> opening = w.controller->openBookmark(QStringLiteral("not-listed-yet"));
    QVERIFY(!opening.isReady());
    w.controller.reset();
    QVERIFY(opening.isReady());
  }

  // A save opened from a canvas or tag page switches to all saves and stays selected.
  void saveOpenedInAllSavesStaysSelected() {
    WindowFixture w;
    signedInWithLibrary(w);
    w.controller->selectSidebarItem(SidebarItem::with(K::tag, "food"));
    w.controller->openBookmarkInAllSaves("s3");
    QCOMPARE(w.controller->selectedSidebarItem(), SidebarItem::plain(K::allBookmarks));
    QCOMPARE(w.controller->selectedBookmarkId(), QStringLiteral("s3"));
    QVERIFY(w.controller->isInspectorPresented());
  }

  void linkedNoteOpensInPlaceOfTheSave() {
    WindowFixture w;
    signedInWithLibrary(w);
    auto save = makeSave("deep", "Note save", "mivo://note/n2", "", 1);
    auto linked = makeSave("linked", "Linked", "https://x.example", "", 1);
    w.saves.setSaves({save, linked});
    Note note = makeNote("n9", "Linked note", "", 1);
    note.properties = {{"bookmarkType", "note"}, {"bookmarkId", "linked"}};
    w.notes.setNotes({note});
    w.controller->openBookmarkInInspector("deep");
    QCOMPARE(w.controller->selectedSidebarItem(), SidebarItem::with(K::note, "n2"));
    w.controller->openBookmarkInInspector("linked");
    QCOMPARE(w.controller->selectedSidebarItem(), SidebarItem::with(K::note, "n9"));
    QVERIFY(!w.controller->selectedBookmark());
  }

  void newListReconcilesTheSelection() {
    WindowFixture w;
    signedInWithLibrary(w);
    w.controller->selectSidebarItem(SidebarItem::plain(K::allBookmarks));
    w.library->selection()->handleBookmarkClick(1, 0);
    w.library->selection()->handleBookmarkClick(0, LibrarySelection::CommandModifier);
    QCOMPARE(w.controller->selectedBookmarkId(), QStringLiteral("s1"));
    QCOMPARE(w.controller->multiSelectedIds(), (QStringList{"s1", "s2"}));
    auto renamed = makeSave("s1", "Renamed", "https://a.example", "Food", 5);
    w.saves.setSaves({renamed, makeSave("s3", "Kyoto", "https://k.example", "Travel", 7)});
    QCOMPARE(w.controller->multiSelectedIds(), QStringList{"s1"});
    QCOMPARE(w.controller->selectedBookmark()->displayTitle(), QStringLiteral("Renamed"));
    QCOMPARE(w.controller->bookmarkSelectionAnchorID(), std::optional<QString>("s1"));
    // The same number of saves in another order: each is found where it is now.
    w.saves.setSaves({makeSave("s3", "Kyoto", "https://k.example", "Travel", 7), renamed});
    QCOMPARE(w.controller->multiSelectedIds(), QStringList{"s1"});
    QCOMPARE(w.controller->selectedBookmark()->displayTitle(), QStringLiteral("Renamed"));
    w.saves.setSaves({});
    QVERIFY(!w.controller->bookmarkSelectionAnchorID());
    QCOMPARE(w.controller->selectedBookmarkId(), QStringLiteral("s1"));  // the open save stays open
  }

  // --- the library browser

  // The shared selection may name saves the window has not loaded: the window sees the ones it
  // knows, in the library's visible order, and reports a save opened once.
  void windowSeesTheSelectionByKnownIDsOnly() {
    WindowFixture w;
    signedInWithLibrary(w);
    w.controller->selectSidebarItem(SidebarItem::plain(K::allBookmarks));
    WindowNavigation& navigation = w.controller->navigation();
    navigation.setSelection({QStringLiteral("s2"), {"s2", "gone", "s1"}, {"s2", "gone", "s1"}, "gone"});
    QCOMPARE(w.controller->selectedBookmarkId(), QStringLiteral("s2"));
    QCOMPARE(w.controller->multiSelectedIds(), (QStringList{"s1", "s2"}));
    QCOMPARE(w.library->selection()->multiSelectedCount(), 3);
    QVERIFY(!w.controller->bookmarkSelectionAnchorID());
    QCOMPARE(w.services.reported, QStringList{"s2"});
    navigation.setSelection({QStringLiteral("s2"), {"s2", "s1"}, {"s2", "s1"}, std::nullopt});
    QCOMPARE(w.services.reported, QStringList{"s2"});  // the same save is not reported again
    navigation.clearSelection();
    QVERIFY(w.controller->selectedBookmarkId().isEmpty());
    QVERIFY(w.controller->multiSelectedIds().isEmpty());
    QVERIFY(w.library->selection()->selectedBookmarkId().isEmpty());
  }

  // Clicks, keys and the multi-selection are the library's; the window shows what it picked, and
  // a save the window opens from elsewhere is shown by the library as well.
  void windowAndLibraryStayInStep() {
    WindowFixture w;
    signedInWithLibrary(w);
    w.controller->selectSidebarItem(SidebarItem::plain(K::allBookmarks));
    QVERIFY(w.library->handleArrowKey(1));
    QCOMPARE(w.controller->selectedBookmarkId(), QStringLiteral("s1"));
    w.library->selection()->handleBookmarkClick(2, LibrarySelection::ShiftModifier);
    QCOMPARE(w.controller->multiSelectedIds(), (QStringList{"s1", "s2", "s3"}));
    QCOMPARE(w.controller->selectedBookmarkId(), QStringLiteral("s3"));
    QCOMPARE(w.controller->bookmarkSelectionAnchorID(), std::optional<QString>("s1"));
    w.controller->openRelatedBookmark(QStringLiteral("s5"));
    QCOMPARE(w.library->selection()->selectedBookmarkId(), QStringLiteral("s5"));
    QCOMPARE(w.controller->selectedBookmarkId(), QStringLiteral("s5"));
    w.controller->setInspectorPresented(false);  // closed by hand; a plain click shows it again
    QVERIFY(!w.controller->isInspectorPresented());
    w.library->selection()->handleBookmarkClick(1, LibrarySelection::ShiftModifier);
    QVERIFY(!w.controller->isInspectorPresented());
    w.library->selection()->handleBookmarkClick(0, 0);
    QVERIFY(w.controller->isInspectorPresented());
    w.controller->selectSidebarItem(SidebarItem::plain(K::notes));
    QCOMPARE(w.library->selectedSidebarItem(), SidebarItem::plain(K::notes));
    QVERIFY(w.library->selection()->selectedBookmarkId().isEmpty());
    QVERIFY(w.controller->multiSelectedIds().isEmpty());
  }

  // A change notifies only the parts of the window it touches, and the sidebar's rows are built
  // again only when something they show changed.
  void changesNotifyOnlyTheirParts() {
    WindowFixture w;
    signedInWithLibrary(w);
    w.controller->selectSidebarItem(SidebarItem::plain(K::allBookmarks));
    MainWindowController* window = w.controller.get();
    QSignalSpy gate(&window->windowGate(), &WindowGate::changed);
    QSignalSpy content(window, &MainWindowController::contentChanged);
    QSignalSpy selection(window, &MainWindowController::selectionChanged);
    QSignalSpy sidebar(window, &MainWindowController::sidebarChanged);
    QSignalSpy panes(window, &MainWindowController::panesChanged);
    QSignalSpy sheets(&window->windowSheets(), &WindowSheets::changed);
    QSignalSpy libraryKeys(&window->windowSheets(), &WindowSheets::libraryKeysActiveChanged);
    const auto quiet = [&](std::initializer_list<QSignalSpy*> spies) {
      for (QSignalSpy* spy : spies) {
        if (!spy->isEmpty()) return false;
      }
      return true;
    };
    const int builds = window->sidebarBuilds();

    w.library->selection()->handleBookmarkClick(1, 0);
    w.library->selection()->handleBookmarkClick(2, LibrarySelection::CommandModifier);
    QVERIFY(!selection.isEmpty());
    QVERIFY(quiet({&gate, &content, &sidebar, &panes, &sheets}));
    selection.clear();

    window->windowSheets().setShowCommandBar(true);
    window->windowSheets().setShowCommandBar(false);
    QCOMPARE(sheets.size(), 2);
    window->toggleSidebar();
    QCOMPARE(sidebar.size(), 1);
    QVERIFY(quiet({&gate, &content, &selection, &panes}));
    QCOMPARE(window->sidebarBuilds(), builds);

    libraryKeys.clear();
    sheets.clear();
    window->selectSidebarItem(SidebarItem::plain(K::notes));
    QCOMPARE(window->sidebarBuilds(), builds + 1);
    QVERIFY(!content.isEmpty());
    QVERIFY(!selection.isEmpty());
    QVERIFY(!libraryKeys.isEmpty());  // the library list left
    QVERIFY(quiet({&gate, &sheets}));
  }

  // The library keys wait while the window shows something in front of the list.
  void libraryKeysWaitForTheWindow() {
    WindowFixture w;
    QVERIFY(!w.controller->windowSheets().libraryKeysActive());  // signed out
    signedInWithLibrary(w);
    w.controller->selectSidebarItem(SidebarItem::plain(K::allBookmarks));
    QVERIFY(w.controller->windowSheets().libraryKeysActive());
    w.controller->windowSheets().setShowCommandBar(true);
    QVERIFY(!w.controller->windowSheets().libraryKeysActive());
    QVERIFY(w.controller->windowSheets().handleEscapeKey());
    QVERIFY(!w.controller->windowSheets().showCommandBar());
    QVERIFY(!w.controller->windowSheets().handleEscapeKey());  // the library's turn
    QVERIFY(w.controller->windowSheets().libraryKeysActive());
    w.controller->windowSheets().presentSheet(QStringLiteral("selfHostPairing"));
    QVERIFY(!w.controller->windowSheets().libraryKeysActive());
    w.controller->windowSheets().dismissSheet();
    w.controller->selectSidebarItem(SidebarItem::plain(K::home));
    QVERIFY(!w.controller->windowSheets().libraryKeysActive());
  }

  void sheetsArePresentedByName() {
    WindowFixture w;
    w.controller->windowSheets().presentSheet(QStringLiteral("selfHostPairing"));
    QCOMPARE(w.controller->windowSheets().presentedSheet(), QStringLiteral("selfHostPairing"));
    w.controller->windowSheets().presentSheet(QStringLiteral("unknown"));
    QCOMPARE(w.controller->windowSheets().presentedSheet(), QStringLiteral("selfHostPairing"));
    w.controller->windowSheets().presentSheet(QStringLiteral("selfHostDevices"));
    QCOMPARE(w.controller->windowSheets().presentedSheet(), QStringLiteral("selfHostDevices"));
    w.controller->windowSheets().dismissSheet();
    QVERIFY(w.controller->windowSheets().presentedSheet().isEmpty());
  }

  // What stands over the content comes one at a time: whichever of the command bar, a sheet of the
  // sheet host (the template picker and the smart collection editor among them) and the split
  // note picker is shown last replaces the one shown before, never stacks on it; a sheet the user
  // works in (the smart collection editor, the creator tools) stays, and the later is not shown.
  void theLayerShownLastReplacesTheOneBefore_data() {
    QTest::addColumn<QString>("earlier");
    QTest::addColumn<QString>("later");
    const QStringList layers{QStringLiteral("commandBar"), QStringLiteral("creatorTools"),
                             QStringLiteral("templatePicker"), QStringLiteral("newSmartCollection"),
                             QStringLiteral("splitPicker")};
    for (const QString& earlier : layers)
      for (const QString& later : layers)
        if (earlier != later)
          QTest::addRow("%s, then %s", qPrintable(earlier), qPrintable(later)) << earlier << later;
  }
  void theLayerShownLastReplacesTheOneBefore() {
    QFETCH(QString, earlier);
    QFETCH(QString, later);
    WindowFixture w;
    WindowSheets& sheets = w.controller->windowSheets();
    const auto show = [&sheets](const QString& layer) {
      if (layer == QLatin1String("commandBar"))
        sheets.setShowCommandBar(true);
      else if (layer == QLatin1String("templatePicker"))
        sheets.setShowTemplatePicker(true);
      else if (layer == QLatin1String("newSmartCollection"))
        sheets.setShowNewSmartCollection(true);
      else if (layer == QLatin1String("splitPicker"))
        sheets.setShowSplitPicker(true);
      else
        sheets.presentSheet(layer);
    };
    const auto shownLayers = [&sheets] {
      QStringList shown;
      if (sheets.showCommandBar()) shown << QStringLiteral("commandBar");
      if (!sheets.presentedSheet().isEmpty()) shown << sheets.presentedSheet();
      if (sheets.showTemplatePicker() && sheets.presentedSheet() != QLatin1String("templatePicker"))
        shown << QStringLiteral("templatePicker (beside the host)");
      if (sheets.showNewSmartCollection() && sheets.presentedSheet() != QLatin1String("newSmartCollection"))
        shown << QStringLiteral("newSmartCollection (beside the host)");
      if (sheets.showSplitPicker()) shown << QStringLiteral("splitPicker");
      return shown;
    };
    show(earlier);
    QCOMPARE(shownLayers(), QStringList{earlier});
    show(later);
    const bool holdsWork =
        earlier == QLatin1String("creatorTools") || earlier == QLatin1String("newSmartCollection");
    QCOMPARE(shownLayers(), QStringList{holdsWork ? earlier : later});
  }

  void sidebarChangeClearsTheSelectionButKeepsTheLibraryInspector() {
    WindowFixture w;
    signedInWithLibrary(w);
    w.controller->selectSidebarItem(SidebarItem::plain(K::collection));
    w.controller->navigation().inspectLibraryCategory("Food");
    QVERIFY(w.controller->isInspectorPresented());
    w.controller->selectSidebarItem(SidebarItem::plain(K::home));
    w.controller->selectSidebarItem(SidebarItem::plain(K::collection));
    QVERIFY(!w.controller->navigation().libraryInspection());
    w.controller->navigation().inspectLibraryCategory("Food");
    w.controller->openSettings("general");
    w.controller->selectSidebarItem(SidebarItem::plain(K::collection));
    QVERIFY(w.controller->showSettings());  // the same item: no change, settings stay
    w.controller->selectSidebarItem(SidebarItem::plain(K::allBookmarks));
    QVERIFY(!w.controller->showSettings());
    // A source row of the Ask chat opens its save beside the chat.
    w.controller->selectSidebarItem(SidebarItem::plain(K::askMivo));
    w.controller->navigation().openSaveInInspector("s1");
    QVERIFY(w.controller->isInspectorPresented());
    QCOMPARE(w.controller->selectedBookmarkId(), QStringLiteral("s1"));
    // A save under a note never opens the inspector.
    w.controller->openBookmarkInInspector("s1");
    w.controller->selectSidebarItem(SidebarItem::with(K::note, "n1"));
    QVERIFY(!w.controller->isInspectorPresented());
    // Closing by hand turns the wish off; a close without content leaves it on.
    w.controller->setInspectorPresented(false);
    QVERIFY(w.controller->showInspector());
    w.controller->selectSidebarItem(SidebarItem::plain(K::allBookmarks));
    w.controller->openBookmarkInInspector("s1");
    w.controller->setInspectorPresented(false);
    QVERIFY(!w.controller->showInspector());
  }

  // Screens navigate through the window's navigation: the places they open, the saves it hands
  // on to the window, and what the Ask chat and the library inspector read from it.
  void screensNavigateThroughTheWindowNavigation() {
    WindowFixture w;
    signedInWithLibrary(w);
    WindowNavigation& nav = w.controller->navigation();
    nav.openCollection("c1");
    QCOMPARE(w.controller->selectedSidebarItem(), SidebarItem::with(K::customCollection, "c1"));
    QCOMPARE(nav.collectionId(), QStringLiteral("c1"));
    QCOMPARE(nav.canvasId(), QString());
    nav.openCanvas("v1");
    QCOMPARE(w.controller->contentPlace(), QStringLiteral("canvas"));
    QCOMPARE(nav.canvasId(), QStringLiteral("v1"));
    QCOMPARE(nav.collectionId(), QString());
    nav.openNote("n1");
    QCOMPARE(w.controller->selectedSidebarItem(), SidebarItem::with(K::note, "n1"));

    w.controller->selectSidebarItem(SidebarItem::plain(K::allBookmarks));
    w.controller->setInspectorPresented(false);
    nav.openSave("s2");
    QCOMPARE(w.controller->selectedBookmarkId(), QStringLiteral("s2"));
    QVERIFY(w.controller->isInspectorPresented());
    nav.openSaveInInspector("s1");
    QCOMPARE(w.controller->selectedBookmarkId(), QStringLiteral("s1"));

    // The library inspector: a resource, back to its category; another place forgets it.
    w.controller->selectSidebarItem(SidebarItem::plain(K::collection));
    nav.inspectLibraryResource("Book", QVariantMap{{"name", "Dune"}});
    QVERIFY(w.controller->canInspectLibrarySelection());
    QVERIFY(w.controller->isInspectorPresented());
    QCOMPARE(nav.libraryInspectorCategory(), QStringLiteral("Book"));
    QCOMPARE(nav.libraryInspectorResource().toMap().value("name").toString(), QStringLiteral("Dune"));
    nav.inspectLibraryResource("Book", QVariant());
    QVERIFY(nav.libraryInspection() && nav.libraryInspection()->isFolder());
    w.controller->selectSidebarItem(SidebarItem::plain(K::explore));
    QVERIFY(!nav.libraryInspection());
    QVERIFY(!w.controller->canInspectLibrarySelection());

    // A question handed to the Ask chat waits until the chat takes it.
    w.controller->askFromHome("soup tonight?");
    QCOMPARE(w.controller->contentPlace(), QStringLiteral("askMivo"));
    QCOMPARE(nav.pendingAskQuestion(), QStringLiteral("soup tonight?"));
    nav.clearPendingAskQuestion();
    QCOMPARE(nav.pendingAskQuestion(), QString());
  }

  // A navigation that outlives the window opens no saves through it.
  void navigationOutlivesItsWindow() {
    WindowFixture w;
    WindowNavigation shared;
    {
      MainWindowController window(MainWindowController::Ports{w.account,
                                                              w.saves,
                                                              w.notes,
                                                              w.canvases,
                                                              w.collections,
                                                              w.smart,
                                                              w.clipboard,
                                                              w.services,
                                                              *w.defaults,
                                                              w.toasts,
                                                              {},
                                                              &shared});
      w.seedSmallLibrary();
      shared.openSave("s1");
      QCOMPARE(shared.shownId(), QStringLiteral("s1"));
      shared.setShown(std::nullopt);
    }
    shared.openSave("s1");
    QCOMPARE(shared.shownId(), QString());
  }

  // --- confirmations

  // A save deleted in the library leaves the window's selection; a failure is shown.
  void deleteFromTheLibraryAndSignOut() {
    WindowFixture w;
    signedInWithLibrary(w);
    w.controller->selectSidebarItem(SidebarItem::plain(K::allBookmarks));
    w.library->selection()->handleBookmarkClick(3, 0);
    QCOMPARE(w.controller->selectedBookmarkId(), QStringLiteral("s4"));
    w.library->operations()->requestDelete(3);
    w.library->operations()->confirmDelete();
    QTRY_VERIFY(!w.controller->selectedBookmark());
    QVERIFY(!w.controller->bookmarkSelectionAnchorID());
    QCOMPARE(w.saves.deleted, QStringList{"s4"});
    w.saves.deleteFailures = {"s5"};
    w.library->operations()->requestDelete(3);  // s5 moved up
    w.library->operations()->confirmDelete();
    QTRY_VERIFY(w.toasts.hasToast());
    QCOMPARE(w.toasts.message(),
             QStringLiteral("Could not delete this save: The server refused the deletion."));
    w.controller->windowSheets().setShowSignOutConfirmation(true);
    w.controller->windowSheets().confirmSignOut();
    QCOMPARE(w.account.signOuts, 1);
    QCOMPARE(w.controller->windowGate().gate(), Gate::SignIn);
  }

  // --- panes

  void panesFollowTheirRules() {
    WindowFixture w;
    signedInWithLibrary(w);
    w.controller->selectSidebarItem(SidebarItem::with(K::note, "n1"));
    QVERIFY(w.controller->showAddPaneMenu());
    QCOMPARE(w.controller->addPaneHelp(), QStringLiteral("Open another pane alongside"));
    w.controller->addNotePane("n1");  // the main column shows it
    QVERIFY(w.controller->extraPanes().empty());
    w.controller->addNotePane("n2");
    w.controller->addNotePane("n2");
    QCOMPARE(w.controller->extraPanes().size(), size_t(1));
    QCOMPARE(w.controller->addPaneHelp(), QStringLiteral("Add another pane (2/4)"));
    w.controller->addPane(Pane::make(Pane::Kind::canvas, "c1"));
    w.controller->addPane(Pane::make(Pane::Kind::canvas, "c1"));
    QCOMPARE(w.controller->normalizedPaneFractions(), (std::vector<double>{1.0 / 3, 1.0 / 3, 1.0 / 3}));
    w.controller->addPane(Pane::make(Pane::Kind::askMivo, std::nullopt));
    w.controller->addPane(Pane::make(Pane::Kind::bookmark, "s1"));
    QCOMPARE(w.controller->extraPanes().size(), size_t(3));
    QVERIFY(w.controller->paneLimitReached());
    QCOMPARE(w.controller->addPaneAccessibilityValue(), QStringLiteral("4 of 4 panes open"));
    w.controller->setPairFraction(0, 0.75);
    QCOMPARE(w.controller->pairFraction(0), 0.75);
    const QVariantList widths = w.controller->paneColumnWidths(10);
    for (const QVariant& width : widths) QCOMPARE(width.toDouble(), 0.0);
    w.controller->closePane(2);
    QCOMPARE(w.controller->extraPanes().size(), size_t(2));
    QCOMPARE(w.controller->paneFractions().size(), size_t(3));
    w.controller->retargetPane(1, "n3");
    QCOMPARE(w.controller->extraPanes()[0].targetId, std::optional<QString>("n3"));
    w.controller->closePane(1);
    w.controller->closePane(1);
    QCOMPARE(w.controller->paneFractions(), std::vector<double>{1.0});
    w.controller->selectSidebarItem(SidebarItem::plain(K::home));
    QVERIFY(!w.controller->showAddPaneMenu());
  }

  void paneShares() {
    QCOMPARE(paneColumnWidths({2, 1, 1}, 2, 1012), (std::vector<double>{500, 250, 250}));
    const auto dragged = withPaneDividerFraction({2, 1, 1}, 2, 0, 0.6);
    QCOMPARE(dragged.size(), size_t(3));
    QVERIFY(qFuzzyCompare(dragged[0], 0.45) && qFuzzyCompare(dragged[1], 0.30) &&
            qFuzzyCompare(dragged[2], 0.25));
    QCOMPARE(normalizedPaneFractions({1.0}, 2).size(), size_t(3));
    QCOMPARE(paneColumnWidths({1, 1}, 1, 3), (std::vector<double>{0, 0}));
    QCOMPARE(paneDividerFraction({0, 0, 1}, 2, 0), 0.5);
    QCOMPARE(normalizedPaneFractions({0, 0}, 1), (std::vector<double>{0.5, 0.5}));
  }

  // --- drops

  void dropsSaveLinksAndImportOnlyLocalMarkdown() {
    WindowFixture w;
    signedInWithLibrary(w);
    w.controller->handleDrop({QUrl("https://example.com/README.md"),
                              QUrl::fromLocalFile("/tmp/notes/Plan.MD"), QUrl("https://example.com/page")},
                             {});
    QCOMPARE(w.services.savedLinks,
             (QStringList{"https://example.com/README.md", "https://example.com/page"}));
    QCOMPARE(w.services.importedNotes, QStringList{"/tmp/notes/Plan.MD"});
    // Other local files go to the bookmark service as links (whose refusal is told), not imported.
    w.controller->handleDrop(
        {QUrl::fromLocalFile("/tmp/photos/beach.jpg"), QUrl::fromLocalFile("/tmp/My memo.txt")}, {});
    QCOMPARE(w.services.savedLinks.mid(2),
             (QStringList{"file:///tmp/photos/beach.jpg", "file:///tmp/My memo.txt"}));
    QCOMPARE(w.services.importedNotes.size(), 1);
    w.controller->handleDrop({}, QStringLiteral("http://text.example"));
    w.controller->handleDrop({}, QStringLiteral("just words"));
    QCOMPARE(w.services.savedLinks.size(), 5);
  }
};

QTEST_MAIN(MainWindowControllerTest)
#include "MainWindowControllerTest.moc"
