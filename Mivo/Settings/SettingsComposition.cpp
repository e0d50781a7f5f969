/*
 * Builds the login item and the settings page from services owned elsewhere, then hands the page
 * to the QML engine. The page keeps references to the login item and to those services, so they
 * must outlive it. The backend mode and the owner ID are passed as functions and thus read anew at
 * each call.
 */
#include "Settings/SettingsComposition.hpp"

#include <QCoreApplication>
#include <QDesktopServices>

#include "Data/BackendMode.hpp"
#include "Data/DataComposition.hpp"
#include "Data/QmlInstance.hpp"
#include "External/ExternalComposition.hpp"
#include "Settings/SettingsPage.hpp"
#include "Settings/XdgAutostartLoginItem.hpp"
#include "Shell/FileChoosers.hpp"
#include "Shell/ShellComposition.hpp"

namespace mivo {

// The login item comes first because the page's dependencies refer to it; being declared before
// page_, it is also destroyed after it.
SettingsComposition::SettingsComposition(Context context)
    : loginItem_(std::make_unique<XdgAutostartLoginItem>(QStringLiteral("mivo"),
                                                         QCoreApplication::applicationFilePath())) {
  DataComposition& app = context.data;
  ShellComposition& shell = context.shell;
  UserDefaults& defaults = app.defaults();
  AuthService& auth = shell.auth();
  page_ = std::make_unique<SettingsPage>(SettingsPage::Dependencies{
      [&defaults] { return isSelfHostedBackend(defaults); }, *loginItem_, defaults, context.theme, auth,
      shell.notifications(), &shell.privacy(), context.external.music(),
      CacheSettings::Dependencies{
          [&auth] { return auth.activeOwnerID(); }, [&defaults] { return isSelfHostedBackend(defaults); },
          app.cache(), context.libraryData, context.mediaURLs, context.external, context.collections,
          context.images, defaults, std::move(context.resetSaves), context.saves, context.notes,
          context.canvases},
      PrivacySettings::Dependencies{
          shell.privacy(), auth,
          []() -> std::optional<QString> {
            const QString path =
                chooseFileToSave(QStringLiteral("Export My Data"), QStringLiteral("mivo-export.json"),
                                 QStringLiteral("JSON (*.json)"));
            // The file chooser reports a cancel as an empty path, which becomes nullopt as
            // PrivacySettings expects.
            return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
          },
          [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }},
      app.secrets(), app.pool(), shell.productSite(), QCoreApplication::applicationVersion(),
      QCoreApplication::instance() ? QCoreApplication::instance()->property("buildNumber").toString()
                                   : QString(),
      app.dynamicAPI(), context.agents});
}

// Defined here, where both types held by unique_ptr are complete; the header only forward-declares
// them, and deleting them needs the full definitions.
SettingsComposition::~SettingsComposition() = default;

void SettingsComposition::exposeTo(QQmlEngine& engine) { provideToQml(engine, *page_); }

}  // namespace mivo
