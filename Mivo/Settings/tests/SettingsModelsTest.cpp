// The settings page's rules: the sections listed per backend mode and their screen-table rows,
// the remembered sub-tabs, launch at login over a scripted login item and over a real autostart
// entry in a temporary XDG_CONFIG_HOME, and the stored General and Appearance choices.
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include "Data/ScreenTable.hpp"
#include "Data/SelfHostSecretStore.hpp"
#include "Data/ServiceError.hpp"
#include "Design/Theme.hpp"
#include "Platform/InMemoryKeychain.hpp"
#include "Platform/UserDefaults.hpp"
#include "Settings/AboutSettings.hpp"
#include "Settings/AppearanceSettings.hpp"
#include "Settings/GeneralSettings.hpp"
#include "Settings/NotificationSettings.hpp"
#include "Settings/ServiceKeysSettings.hpp"
#include "Settings/SettingsSectionList.hpp"
#include "Settings/XdgAutostartLoginItem.hpp"
#include "TestSupport.hpp"

using namespace mivo;

namespace {

// A login item whose status and failures the test sets; it counts the changes asked of it.
class ScriptedLoginItem : public LoginItemService {
 public:
  // Handed back by status() as it stands. Tests also assign it directly, which changes the status
  // without adding to either counter.
  LoginItemStatus current = LoginItemStatus::notRegistered;
  // While true, both change calls throw a ServiceError after counting themselves and before
  // touching `current`, so a refused change leaves the old status in place.
  bool refuse = false;
  // Raised before the refusal check, so a refused attempt counts as a call too.
  int registers = 0;
  int unregisters = 0;
  LoginItemStatus status() const override { return current; }
  void registerItem() override {
    ++registers;
    if (refuse) throw ServiceError("The operation is not permitted.");
    current = LoginItemStatus::enabled;
  }
  void unregisterItem() override {
    ++unregisters;
    if (refuse) throw ServiceError("The operation is not permitted.");
    current = LoginItemStatus::notRegistered;
  }
};

// Reduces the screens to their section keys, keeping order, so one comparison checks both which
// sections are listed and in what order.
QStringList entriesOf(const std::vector<const Screen*>& screens) {
  QStringList entries;
  for (const Screen* screen : screens) entries << screen->settingsSection;
  return entries;
}

// Reads the keys through the model's rows and KeyRole, as a view would, so it shows what the list
// currently publishes.
QStringList keysOf(const SettingsSectionList& list) {
  QStringList keys;
  for (int row = 0; row < list.rowCount(); ++row)
    keys << list.data(list.index(row), SettingsSectionList::KeyRole).toString();
  return keys;
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot named with the suffix `_data` supplies the
// rows for the slot it is named after. The class has no members: each test builds its own objects,
// and the one thing shared between tests is the process environment.
class SettingsModelsTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // The list shows the screen table's settings entries that the backend mode lists, in table
  // order, with the table's titles and lines.
  void sectionsListedPerBackendMode() {
    const QStringList all{"general",       "appearance",   "account", "aiCLI",      "selfHosting", "cache",
                          "notifications", "integrations", "privacy", "importData", "feedback",    "about"};
    const QStringList selfHostedOnes{"general", "appearance",    "aiCLI",      "selfHosting",
                                     "cache",   "notifications", "importData", "about"};
    QCOMPARE(entriesOf(settingsScreens()), all);
    QCOMPARE(entriesOf(listedSettingsScreens(false)), all);
    QCOMPARE(entriesOf(listedSettingsScreens(true)), selfHostedOnes);
    // The list reads the mode again at each refresh.
    bool selfHosted = false;
    // The lambda holds a reference, so changing the local variable changes the mode the list will
    // see. The variable has to be declared before the list in order to outlive it.
    SettingsSectionList list([&selfHosted] { return selfHosted; });
    QCOMPARE(keysOf(list), all);
    selfHosted = true;
    // Attached after the list is built and after the mode changes, so the count covers the two
    // refreshes below and nothing earlier.
    QSignalSpy reset(&list, &QAbstractItemModel::modelReset);
    list.refresh();
    QCOMPARE(keysOf(list), selfHostedOnes);
    // Row 2 is "account" in the full list and "aiCLI" in the self-hosted one, so title and line
    // also prove that the roles follow the refreshed rows.
    QCOMPARE(list.data(list.index(2), SettingsSectionList::TitleRole).toString(), QStringLiteral("AI & CLI"));
    QCOMPARE(list.data(list.index(2), SettingsSectionList::SubtitleRole).toString(),
             QStringLiteral("Local agents and your paired devices"));
    // The mode has not changed since the last refresh, so this one must not reset the model. The
    // count stays at 1; a needless reset would make attached views rebuild their rows.
    list.refresh();
    QCOMPARE(reset.count(), 1);
    QVERIFY(findScreen(u"settingsSidebar")->isBuilt());
  }

  // `calls` is the number of register and unregister requests together. The message "kept" is a
  // marker, not a text shown to the user: it stands for the message left by the successful
  // registration that precedes each row.
  void launchAtLoginCallsTheServiceOnlyForAChange_data() {
    QTest::addColumn<LoginItemStatus>("status");
    QTest::addColumn<bool>("refuse");
    QTest::addColumn<bool>("turnOn");
    QTest::addColumn<int>("calls");
    QTest::addColumn<bool>("switchAfter");
    QTest::addColumn<QString>("message");
    QTest::newRow("on while enabled") << LoginItemStatus::enabled << false << true << 0 << true << "kept";
    QTest::newRow("off while not registered")
        << LoginItemStatus::notRegistered << false << false << 0 << false << "kept";
    // A pending approval counts as switched off. Turning off therefore asks nothing of the
    // service, while turning on from the same status, two rows below, registers once more.
    QTest::newRow("off while approval pending")
        << LoginItemStatus::requiresApproval << false << false << 0 << false << "kept";
    QTest::newRow("on") << LoginItemStatus::notRegistered << false << true << 1 << true
                        << "Mivo will launch when you log in.";
    QTest::newRow("on again while approval pending") << LoginItemStatus::requiresApproval << false << true
                                                     << 1 << true << "Mivo will launch when you log in.";
    // A successful switch-off clears the message, unlike the "kept" rows, where no change is made
    // and the earlier message stays.
    QTest::newRow("off") << LoginItemStatus::enabled << false << false << 1 << false << "";
    // The request is made and counted, but the status stays notRegistered, so the switch falls
    // back to off. The next row is the mirror case, where a refused switch-off leaves it on.
    QTest::newRow("on refused") << LoginItemStatus::notRegistered << true << true << 1 << false
                                << "Could not update login settings: The operation is not permitted.";
    QTest::newRow("off refused") << LoginItemStatus::enabled << true << false << 1 << true
                                 << "Could not update login settings: The operation is not permitted.";
  }
  void launchAtLoginCallsTheServiceOnlyForAChange() {
    QFETCH(LoginItemStatus, status);
    QFETCH(bool, refuse);
    QFETCH(bool, turnOn);
    QFETCH(int, calls);
    QFETCH(bool, switchAfter);
    QFETCH(QString, message);
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("settings.ini")));
    ScriptedLoginItem item;
    GeneralSettings general(item, defaults);
    // An earlier message, to tell "kept" from a change.
    item.current = LoginItemStatus::notRegistered;
    general.setLaunchAtLogin(true);
    QCOMPARE(general.startupMessage(), QStringLiteral("Mivo will launch when you log in."));
    // Drops the registration made by the preparation above. That step never unregisters, so the
    // other counter is still 0.
    item.registers = 0;
    // Changes the status behind the settings object's back. In the row "on", a registration has
    // just succeeded, yet the status is put back to notRegistered and one call is expected: the
    // decision has to rest on the service's present status, not on the switch value remembered
    // from before.
    item.current = status;
    item.refuse = refuse;
    general.setLaunchAtLogin(turnOn);
    QCOMPARE(item.registers + item.unregisters, calls);
    QCOMPARE(general.launchAtLogin(), switchAfter);
    QCOMPARE(general.startupMessage(), message == QLatin1String("kept")
                                           ? QStringLiteral("Mivo will launch when you log in.")
                                           : message);
  }

  // Construction does not read the login item: the switch stays off although the item is enabled,
  // until pageShown() fetches the status. Showing the page must neither register nor unregister
  // anything, nor leave a message.
  void showingThePageReadsTheLoginItem() {
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("settings.ini")));
    ScriptedLoginItem item;
    item.current = LoginItemStatus::enabled;
    GeneralSettings general(item, defaults);
    QVERIFY(!general.launchAtLogin());
    general.pageShown();
    QVERIFY(general.launchAtLogin());
    QCOMPARE(item.registers + item.unregisters, 0);
    QVERIFY(general.startupMessage().isEmpty());
  }

  void autostartEntryInTheConfigFolder() {
    QTemporaryDir config;
    // Set before the item is used, so the entry goes into the temporary folder and not into the
    // autostart folder of whoever runs the test.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    // The space, quotes and dollar sign exercise both escaping steps. `"beta"$1` first becomes
    // `\"beta\"\$1` inside the quoted Exec argument, and then each backslash is doubled, giving
    // `\\"beta\\"\\$1` in the file.
    const QString program = config.filePath(QStringLiteral("my apps/Mivo \"beta\"$1"));
    XdgAutostartLoginItem item(QStringLiteral("mivo"), program);
    QCOMPARE(item.entryPath(), config.filePath(QStringLiteral("autostart/mivo.desktop")));
    // Building the item writes nothing; the entry appears with registerItem().
    QCOMPARE(item.status(), LoginItemStatus::notRegistered);
    item.registerItem();
    QCOMPARE(item.status(), LoginItemStatus::enabled);
    QFile entry(item.entryPath());
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    QVERIFY2(text.startsWith(QStringLiteral("[Desktop Entry]\nType=Application\n")), qPrintable(text));
    // Quoted for the Exec line, then its backslashes escaped once more for the string value.
    QVERIFY2(text.contains(QStringLiteral("\nExec=\"") + config.path() +
                           QStringLiteral("/my apps/Mivo \\\\\"beta\\\\\"\\\\$1\"\n")),
             qPrintable(text));
    item.unregisterItem();
    QCOMPARE(item.status(), LoginItemStatus::notRegistered);
    item.unregisterItem();  // nothing to remove is no failure

    // A file where the autostart folder belongs: the change is refused with the reason.
    QTemporaryDir blocked;
    // The same item is used again after the variable changes. The refusal below can come about
    // only if the folder is looked up at each call and not remembered from construction.
    qputenv("XDG_CONFIG_HOME", blocked.path().toUtf8());
    QFile blocker(blocked.filePath(QStringLiteral("autostart")));
    // Opening for writing creates the empty file, which then occupies the name the folder would
    // need.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QVERIFY_THROWS_EXCEPTION(ServiceError, item.registerItem());
    // The failed attempt must not be reported as a registration.
    QCOMPARE(item.status(), LoginItemStatus::notRegistered);
    // The variable belongs to the whole process and names a folder that is deleted when `blocked`
    // goes out of scope, so it must not stay set for the tests that follow.
    qunsetenv("XDG_CONFIG_HOME");
  }

  // The status is passed as a plain integer, which lets the rows go beyond the known values 0 to
  // 4. Both 7 and -1 must give the neutral "Unknown" and not fall into a neighbouring case.
  void notificationPermissionTexts_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<int>("tone");
    QTest::newRow("not determined") << 0 << "Not requested"
                                    << "questionmark.circle" << int(StatusTone::Neutral);
    QTest::newRow("denied") << 1 << "Denied"
                            << "exclamationmark.circle.fill" << int(StatusTone::Error);
    QTest::newRow("authorized") << 2 << "Allowed"
                                << "checkmark.circle.fill" << int(StatusTone::Success);
    QTest::newRow("provisional") << 3 << "Provisionally allowed"
                                 << "checkmark.circle.fill" << int(StatusTone::Success);
    QTest::newRow("ephemeral") << 4 << "Allowed for this session"
                               << "checkmark.circle.fill" << int(StatusTone::Success);
    QTest::newRow("unknown") << 7 << "Unknown"
                             << "questionmark.circle" << int(StatusTone::Neutral);
    QTest::newRow("negative") << -1 << "Unknown"
                              << "questionmark.circle" << int(StatusTone::Neutral);
  }
  void notificationPermissionTexts() {
    QFETCH(int, status);
    QFETCH(QString, text);
    QFETCH(QString, symbol);
    QFETCH(int, tone);
    QCOMPARE(NotificationSettings::statusText(status), text);
    QCOMPARE(NotificationSettings::statusSymbol(status), symbol);
    QCOMPARE(int(NotificationSettings::statusTone(status)), tone);
  }

  // Keys are stored trimmed while the fields keep what was typed; an empty field deletes its
  // key; a refused write keeps the old key and is said.
  void serviceKeysSaveTrimmedAndReportRefusals() {
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("settings.ini")));
    InMemoryKeychain keychain;
    SelfHostSecretStore secrets(keychain, defaults);
    // Declared before `keys`, and therefore destroyed after it, so the pool outlives the settings
    // object that was given it.
    QThreadPool pool;
    const QString service = QString::fromLatin1(kSelfHostKeychainService);
    // One key starts in the legacy keychain and the other in the data protection one, so a single
    // load covers both the move and the plain read.
    keychain.put(service, QStringLiteral("provider-google-books-key"), "books-old", KeychainKind::legacy);
    keychain.put(service, QStringLiteral("provider-spotify-client-id"), "id-old",
                 KeychainKind::dataProtection);
    ServiceKeysSettings keys(secrets, pool);
    testing::await(keys.loadKeys());
    QCOMPARE(keys.googleBooksKey(), QStringLiteral("books-old"));  // moved out of the legacy keychain
    QCOMPARE(
        keychain.peek(service, QStringLiteral("provider-google-books-key"), KeychainKind::dataProtection),
        "books-old");
    QCOMPARE(keys.spotifyClientID(), QStringLiteral("id-old"));
    keys.setSpotifyClientID(QStringLiteral("id-typed"));
    testing::await(keys.loadKeys());  // read once per page: what is typed stays
    QCOMPARE(keys.spotifyClientID(), QStringLiteral("id-typed"));

    // The setters change the fields alone. Trimming, and deleting a key whose field holds nothing
    // but spaces, happen in saveKeys().
    keys.setTmdbKey(QStringLiteral("  tmdb-123\n"));
    keys.setGoogleBooksKey(QStringLiteral("   "));
    testing::await(keys.saveKeys());
    QCOMPARE(keys.tmdbKey(), QStringLiteral("  tmdb-123\n"));
    QCOMPARE(keychain.peek(service, QStringLiteral("provider-tmdb-key"), KeychainKind::dataProtection),
             "tmdb-123");
    QCOMPARE(
        keychain.peek(service, QStringLiteral("provider-google-books-key"), KeychainKind::dataProtection),
        std::nullopt);
    QCOMPARE(
        keychain.peek(service, QStringLiteral("provider-spotify-client-id"), KeychainKind::dataProtection),
        "id-typed");
    // This field was never filled in, so saving must leave no entry at all, not an empty one.
    QCOMPARE(keychain.peek(service, QStringLiteral("provider-spotify-client-secret"),
                           KeychainKind::dataProtection),
             std::nullopt);
    QVERIFY(!keys.saveFailed());
    QCOMPARE(keys.savedMessage(), QStringLiteral("Saved. Lookups use them from the next request."));

    // Makes writes fail for this one key, while the others can still be stored.
    keychain.failAdds(QStringLiteral("provider-tmdb-key"), true);
    // Has to be announced before the save that logs it. Qt Test also fails the test if the
    // announced message never comes, so this checks that the refusal is logged.
    QTest::ignoreMessage(QtCriticalMsg,
                         QRegularExpression(QStringLiteral("Keychain write for provider-tmdb-key")));
    keys.setTmdbKey(QStringLiteral("tmdb-456"));
    testing::await(keys.saveKeys());
    QVERIFY(keys.saveFailed());
    QCOMPARE(keys.savedMessage(),
             QStringLiteral("The keychain refused: TMDB API key. Those keys were not changed."));
    // The value from the first save survives, so a refused replacement does not cost the user the
    // key that worked.
    QCOMPARE(keychain.peek(service, QStringLiteral("provider-tmdb-key"), KeychainKind::dataProtection),
             "tmdb-123");
  }

  void aboutPagesAndVersion() {
    const AboutSettings about(QStringLiteral("https://mivo.app"), QStringLiteral("1.4"),
                              QStringLiteral("212"));
    QCOMPARE(about.versionText(), QStringLiteral("1.4 (212)"));
    QCOMPARE(about.websiteHost(), QStringLiteral("mivo.app"));
    QCOMPARE(about.blog(), QUrl(QStringLiteral("https://mivo.app/blog")));
    QCOMPARE(about.terms(), QUrl(QStringLiteral("https://mivo.app/terms")));
    // The version text needs both the version and the build number; with either one missing it is
    // empty, not a half-filled "1.4 ()".
    QVERIFY(
        AboutSettings(QStringLiteral("https://mivo.app"), QStringLiteral("1.4"), {}).versionText().isEmpty());
    QVERIFY(
        AboutSettings(QStringLiteral("https://mivo.app"), {}, QStringLiteral("212")).versionText().isEmpty());
    // A site that is no web address gives no links.
    QVERIFY(AboutSettings(QStringLiteral("file:///etc"), {}, {}).privacyPolicy().isEmpty());
  }

  void storedChoices() {
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("settings.ini")));
    ScriptedLoginItem item;
    GeneralSettings general(item, defaults);
    // Nothing is stored yet, so this is the built-in default.
    QCOMPARE(general.defaultDestination(), QStringLiteral("home"));
    general.setDefaultDestination(QStringLiteral("saves"));
    // The setter writes through at once, with no separate save step. The switch below is stored
    // the same way, as the text "true".
    QCOMPARE(defaults.string(QStringLiteral("settings.defaultDestination")), QStringLiteral("saves"));
    QVERIFY(!general.watchClipboard());
    general.setWatchClipboard(true);
    QCOMPARE(defaults.string(QStringLiteral("clipboardWatcherEnabled")), QStringLiteral("true"));

    Theme theme(false);
    AppearanceSettings appearance(defaults, theme);
    QCOMPARE(appearance.appearance(), QStringLiteral("system"));
    // One call does two things: it stores the choice and applies it to the theme passed in, so the
    // window's colours follow without a restart.
    appearance.setAppearance(QStringLiteral("dark"));
    QCOMPARE(defaults.string(QStringLiteral("settings.appearance")), QStringLiteral("dark"));
    QVERIFY(theme.dark());
    appearance.setAppearance(QStringLiteral("light"));
    QVERIFY(!theme.dark());
    QVERIFY(AppearanceSettings::prefersDark(QStringLiteral("dark")));
    QVERIFY(!AppearanceSettings::prefersDark(QStringLiteral("light")));
  }
};

// Supplies main() with an application object. The .moc include after it is needed because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(SettingsModelsTest)
#include "SettingsModelsTest.moc"
