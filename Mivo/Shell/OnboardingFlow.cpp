/*
 * Holds the onboarding texts and moves a page index through them. `primary` and `back` step the
 * index and announce it with `pageChanged`; the permissions page ends the walk, where `primary`
 * calls `complete`. That stores a flag under `kCompletedKey`, which `hasCompleted` reads back.
 */
#include "Shell/OnboardingFlow.hpp"

#include "Platform/UserDefaults.hpp"

namespace mivo {

namespace {

// The map keys here and in `page` are what readers of `pages` look up, so renaming one means
// changing them too. Icon names must be Latin-1; the text may hold any character.
QVariantMap feature(const char* icon, const QString& text) {
  return {{QStringLiteral("icon"), QString::fromLatin1(icon)}, {QStringLiteral("text"), text}};
}

QVariantMap page(const QString& title, const QString& subtitle, QVariantList features) {
  return {{QStringLiteral("title"), title},
          {QStringLiteral("subtitle"), subtitle},
          {QStringLiteral("features"), std::move(features)}};
}

}  // namespace

OnboardingFlow::OnboardingFlow(UserDefaults* defaults, QObject* parent)
    : QObject(parent), defaults_(defaults) {}

QVariantList OnboardingFlow::pages() {
  // Built on the first call and shared afterwards, so the texts stay fixed for the life of the
  // process.
  static const QVariantList table{
      page(QStringLiteral("Here's how Mivo works"),
           QStringLiteral("Your memory for the internet. Three things and you'll have it."),
           {feature("square.and.arrow.down", QStringLiteral("Save links from any app or browser")),
            feature("text.magnifyingglass", QStringLiteral("Ask naturally — no folders needed")),
            feature("sparkles", QStringLiteral("Rediscover what you forgot you saved"))}),
      page(QStringLiteral("Save from anywhere"),
           QStringLiteral(
               "The browser extension, the share sheet, or a pasted link — they all land in the same "
               "library."),
           {feature("safari", QStringLiteral("Browser: click the Mivo icon in the toolbar")),
            feature("square.and.arrow.up", QStringLiteral("Share any page to Mivo")),
            feature("command", QStringLiteral("Ctrl+V a link straight into the app"))}),
      page(QStringLiteral("Command everything"),
           QStringLiteral("Global shortcuts keep Mivo one keystroke away, from any app."),
           {feature("command", QStringLiteral("Ctrl+K opens the Command Bar")),
            feature("square.and.arrow.down.on.square",
                    QStringLiteral("Ctrl+Shift+O quick-saves the clipboard")),
            feature("text.magnifyingglass", QStringLiteral("Search saves and notes, or ask Mivo"))}),
      page(QStringLiteral("Always within reach"),
           QStringLiteral("Mivo lives in your menu bar — recent saves and quick capture, one click away."),
           {feature("menubar.arrow.down.rectangle", QStringLiteral("Menu bar icon for instant access")),
            feature("clock", QStringLiteral("Recent saves at a glance")),
            feature("keyboard", QStringLiteral("Hotkeys work while Mivo is hidden"))}),
  };
  return table;
}

QString OnboardingFlow::primaryTitle() const {
  return onPermissionsPage() ? QStringLiteral("Get started") : QStringLiteral("Continue");
}

QString OnboardingFlow::pageLabel() const {
  // The index counts from zero, the label from one: index 0 reads "Page 1".
  return QStringLiteral("Page %1 of %2").arg(currentPage_ + 1).arg(pageCount());
}

void OnboardingFlow::primary() {
  // This test is also the upper bound: the index grows only while another page follows.
  if (onPermissionsPage()) {
    complete();
    return;
  }
  // Set before the signal, so a listener that reads the direction in its handler sees the one for
  // this step.
  advanceDirection_ = 1;
  ++currentPage_;
  Q_EMIT pageChanged();
}

void OnboardingFlow::back() {
  // On the first page nothing changes and no signal is sent.
  if (currentPage_ < 1) return;
  advanceDirection_ = -1;
  --currentPage_;
  Q_EMIT pageChanged();
}

void OnboardingFlow::skip() {
  // Ignored on the permissions page, where only `primary` finishes the flow.
  if (onPermissionsPage()) return;
  complete();
}

// Signals even when already on the first page. The stored completion flag is not cleared.
void OnboardingFlow::restart() {
  currentPage_ = 0;
  advanceDirection_ = 1;
  Q_EMIT pageChanged();
}

// The flag is stored before `finished`, so a handler that asks `hasCompleted` already gets true.
// Without defaults nothing is stored, but the flow still finishes.
void OnboardingFlow::complete() {
  if (defaults_) defaults_->setString(QLatin1String(kCompletedKey), QStringLiteral("true"));
  Q_EMIT finished();
}

bool OnboardingFlow::hasCompleted(const UserDefaults& defaults) {
  // Only the exact text "true" counts; a missing value, "1" or "TRUE" means not completed.
  return defaults.string(QLatin1String(kCompletedKey)) == QStringLiteral("true");
}

}  // namespace mivo
