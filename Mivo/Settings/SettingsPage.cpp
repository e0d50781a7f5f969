/*
 * Owns the state objects of the sections and drives them when the page is shown or the section
 * changes. Showing the page resets the view state synchronously, then starts a coroutine for the
 * work that waits on services. The feedback board is replaced at each showing, while the other
 * section objects live as long as the page. The selected section is shared between both paths and
 * decides when feedback is loaded.
 */
#include "Settings/SettingsPage.hpp"

#include <algorithm>

#include "Data/ScreenTable.hpp"
#include "Design/ToolTipPlacement.hpp"
#include "External/MacMusicCoordinator.hpp"
#include "Shell/AuthService.hpp"
#include "Shell/PrivacyService.hpp"

namespace mivo {

SettingsPage::SettingsPage(Dependencies deps, QObject* parent)
    : QObject(parent),
      music_(deps.music),
      privacy_(deps.privacy),
      sections_(deps.selfHosted),
      general_(deps.loginItem, deps.defaults),
      appearance_(deps.defaults, deps.theme),
      account_(deps.auth),
      cache_(std::move(deps.cache)),
      notifications_(deps.notifications, deps.defaults),
      privacyActions_(std::move(deps.privacyActions)),
      serviceKeys_(deps.secrets, deps.pool),
      about_(deps.productSite, deps.version, deps.build),
      agents_(deps.agents, deps.defaults),
      integrations_(deps.music, deps.selfHosted),
      feedbackDeps_{deps.api,
                    [&auth = deps.auth]() -> std::optional<QString> {
                      // The user is looked up at each call, so a board sees a later sign-in or
                      // sign-out.
                      if (!auth.currentUser()) return std::nullopt;
                      return auth.currentUser()->uid;
                    },
                    FeedbackDiagnostics::current(deps.version, deps.build)},
      feedback_(std::make_unique<FeedbackBoard>(feedbackDeps_)) {
  // Captures this rather than the board, so the signal reaches whichever board is current after a
  // replacement.
  connect(&deps.auth, &AuthService::stateChanged, this, [this] { feedback_->userChanged(); });
}

void SettingsPage::pageShown(const QString& section) {
  // Stored before the coroutine starts, which reads it to decide whether to load feedback.
  selected_ = section;
  sections_.refresh();
  if (!subTabSelection_.isEmpty()) {
    subTabSelection_.clear();
    Q_EMIT subTabSelectionChanged();
  }
  cache_.pageShown();
  notifications_.pageShown();
  // A board of the page's own; what the old one still had running ends unread.
  feedback_ = std::make_unique<FeedbackBoard>(feedbackDeps_);
  // Tells QML to fetch the new pointer, since the old board has just been deleted.
  Q_EMIT feedbackChanged();
  privacyActions_.pageShown();
  serviceKeys_.pageShown();
  agents_.pageShown();
  integrations_.pageShown();
  auto task = appearanceTask();
}

QCoro::Task<void> SettingsPage::appearanceTask() {
  const std::weak_ptr<bool> alive = alive_;
  if (privacy_) co_await privacy_->refreshProfile();
  if (alive.expired()) co_return;
  if (music_) auto refresh = music_->refreshLinkState();
  // Runs only after the profile refresh has finished, if there is a privacy service.
  general_.pageShown();
  // Tests the selection as it is now, which may have changed during the wait above.
  if (selected_ == QLatin1String("feedback")) co_await feedback_->load();
}

void SettingsPage::sectionSelected(const QString& section) {
  if (section == selected_) return;
  selected_ = section;
  if (section == QLatin1String("integrations") && music_) auto refresh = music_->refreshLinkState();
  if (section == QLatin1String("feedback")) feedback_->reload();
}

void SettingsPage::setSubTab(const QString& sectionTitle, const QString& title) {
  // A missing entry also reads as an empty string, so contains() is needed to let an empty title
  // be stored the first time.
  if (subTabSelection_.value(sectionTitle).toString() == title && subTabSelection_.contains(sectionTitle))
    return;
  subTabSelection_.insert(sectionTitle, title);
  Q_EMIT subTabSelectionChanged();
}

QString SettingsPage::sectionTitle(const QString& key) const {
  const Screen* section = findScreen(QStringLiteral("settings.") + key);
  return section ? section->title : QString();
}

QString SettingsPage::sectionSubtitle(const QString& key) const {
  const Screen* section = findScreen(QStringLiteral("settings.") + key);
  return section ? section->subtitle : QString();
}

qreal SettingsPage::contentInset(qreal pageWidth) const {
  constexpr qreal kBlockWidth = 840;
  constexpr qreal kSideInset = 34;
  // A page 1000 wide gives (1000 - 840) / 2 + 34 = 114; one 600 wide has no margin left and gives
  // 34.
  return (pageWidth - std::min(pageWidth, kBlockWidth)) / 2 + kSideInset;
}

qreal SettingsPage::sectionHelpRoom(qreal besideList, qreal pageWidth) const {
  // Narrower than this, a tip's words wrap a line each.
  constexpr qreal kNarrowestTip = 120;
  // The tip's gap from the row, and as much again before the content.
  const qreal room = besideList + contentInset(pageWidth) - 2 * kToolTipGap;
  // A room of exactly 120 is still returned, while 119 becomes 0.
  return room >= kNarrowestTip ? room : 0;
}

}  // namespace mivo
