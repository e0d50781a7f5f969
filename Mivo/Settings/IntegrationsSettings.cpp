/*
 * Builds the Integrations page's texts and rows from the music coordinator's current state and
 * runs the link, unlink and default actions against it. The functions in the integrations
 * namespace depend only on their arguments; the class methods feed them live values and cope with
 * a null coordinator. Only the status line is stored here. The coordinator's stateChanged and each
 * setStatus both emit changed, the one signal behind all the properties, which makes QML read them
 * again.
 */
#include "Settings/IntegrationsSettings.hpp"

#include "External/MacMusicCoordinator.hpp"
#include "External/MusicProviderBackend.hpp"

namespace mivo {

namespace integrations {

QStringList groupTitles(size_t linkedCount, bool selfHosted) {
  QStringList titles{QStringLiteral("Music Services")};
  // A default is a choice only between two linked services: groupTitles(2, false) gives "Music
  // Services", "Default Provider", "Playback", and with one linked the middle title is gone.
  if (linkedCount >= 2) titles << QStringLiteral("Default Provider");
  titles << QStringLiteral("Playback");
  if (selfHosted) titles << QStringLiteral("Browser");
  return titles;
}

QString providerSubtitle(MacMusicProvider provider, bool linked) {
  if (provider == MacMusicProvider::spotify)
    return linked ? QStringLiteral("Connected for playback and saved-library access.")
                  : QStringLiteral("Use Spotify Premium to play and save songs.");
  return linked ? QStringLiteral("Connected. Unlink removes it from Mivo only.")
                : QStringLiteral("Use your Apple Music subscription to play and add songs.");
}

QString playbackSummary(std::optional<MacMusicProvider> active, size_t linkedCount) {
  // No active service has two causes: with fewer than two linked the user is told to link one,
  // with two to choose between them.
  if (!active)
    return linkedCount < 2 ? QStringLiteral("Link Spotify or Apple Music to play saved songs.")
                           : QStringLiteral("Choose the service Mivo should use by default.");
  return QStringLiteral("Mivo will use ") + displayName(*active) +
         QStringLiteral(" for saved songs and Now Playing.");
}

QString defaultRowDetail(bool selected) {
  return selected ? QStringLiteral("Default for playback and saving")
                  : QStringLiteral("Use this for saved songs");
}

}  // namespace integrations

IntegrationsSettings::IntegrationsSettings(MacMusicCoordinator* music, std::function<bool()> selfHosted,
                                           QObject* parent)
    : QObject(parent), music_(music), selfHosted_(std::move(selfHosted)) {
  // The coordinator is held as a plain pointer and not owned, so it has to outlive this object;
  // null is allowed and reads as nothing linked.
  if (music_) connect(music_, &MacMusicCoordinator::stateChanged, this, &IntegrationsSettings::changed);
}

QStringList IntegrationsSettings::groupTitles() const {
  return integrations::groupTitles(music_ ? music_->linkedProviders().size() : 0, selfHosted_());
}

QVariantList IntegrationsSettings::providerRows() const {
  QVariantList rows;
  for (MacMusicProvider provider : {MacMusicProvider::spotify, MacMusicProvider::appleMusic}) {
    const bool linked = music_ && music_->isLinked(provider);
    // Spotify is offered regardless of the coordinator. Apple Music needs the coordinator to
    // report it available, but a linked one stays available so that it can still be unlinked.
    const bool available =
        provider == MacMusicProvider::spotify || linked || (music_ && music_->appleMusicAvailable());
    rows << QVariantMap{
        {QStringLiteral("provider"), rawValue(provider)},
        {QStringLiteral("name"), displayName(provider)},
        {QStringLiteral("subtitle"), available ? integrations::providerSubtitle(provider, linked)
                                               : UnavailableMusicProviderBackend::message()},
        {QStringLiteral("linked"), linked},
        {QStringLiteral("available"), available},
        {QStringLiteral("connecting"), music_ && music_->connectingProvider() == provider},
        {QStringLiteral("isDefault"), linked && music_->selectedProvider() == provider}};
  }
  return rows;
}

QVariantList IntegrationsSettings::defaultRows() const {
  QVariantList rows;
  if (!music_) return rows;
  for (MacMusicProvider provider : music_->linkedProviders()) {
    const bool selected = music_->selectedProvider() == provider;
    rows << QVariantMap{{QStringLiteral("provider"), rawValue(provider)},
                        {QStringLiteral("name"), displayName(provider)},
                        {QStringLiteral("detail"), integrations::defaultRowDetail(selected)},
                        {QStringLiteral("selected"), selected}};
  }
  return rows;
}

QString IntegrationsSettings::playbackSummary() const {
  if (!music_) return integrations::playbackSummary(std::nullopt, 0);
  return integrations::playbackSummary(music_->activeProvider(), music_->linkedProviders().size());
}

bool IntegrationsSettings::hasActiveProvider() const {
  return music_ && music_->activeProvider().has_value();
}

void IntegrationsSettings::setStatus(QString message, bool isError) {
  statusMessage_ = std::move(message);
  statusIsError_ = isError;
  Q_EMIT changed();
}

void IntegrationsSettings::toggleMusicLink(const QString& provider) {
  // An unknown provider name does nothing. Dropping the task does not cancel it: a QCoro coroutine
  // starts at once and runs on by itself.
  if (const auto chosen = musicProviderFromRaw(provider)) auto task = toggle(*chosen);
}

QCoro::Task<void> IntegrationsSettings::toggle(MacMusicProvider provider) {
  if (!music_) co_return;
  // Clears the previous outcome, so that it doesn't stand beside an action still in progress.
  setStatus({}, false);
  if (music_->isLinked(provider)) {
    // The coordinator marks the service unlinked before its first suspension.
    auto unlinking = music_->disconnect(provider);
    // Set before the wait for two reasons: the emitted changed already finds the service unlinked,
    // and this object may be gone once the coroutine resumes, so no member is touched after the
    // co_await.
    setStatus(
        provider == MacMusicProvider::appleMusic
            ? QStringLiteral(
                  "Apple Music unlinked in Mivo. Revoke system access in the desktop's privacy settings.")
            : QStringLiteral("Spotify unlinked."),
        false);
    co_await std::move(unlinking);
    co_return;
  }
  co_await link(this, provider);
}

// Static, with a QPointer in place of this, because the page's object can be destroyed while the
// connection is pending. The caller must pass a live object, since self is dereferenced before the
// first wait.
QCoro::Task<void> IntegrationsSettings::link(QPointer<IntegrationsSettings> self, MacMusicProvider provider) {
  MacMusicCoordinator* music = self->music_;
  co_await music->connect(provider);
  // The outcome has no status line left to go to once the object is gone.
  if (!self) co_return;
  // Success is judged by the coordinator's linked state after the wait; its error text is
  // consulted only when the service is still not linked, and a missing or empty one gives way to
  // the general sentence.
  if (music->isLinked(provider)) {
    self->setStatus(displayName(provider) + QStringLiteral(" linked."), false);
  } else {
    const auto& error = music->errorMessage();
    self->setStatus(error && !error->isEmpty()
                        ? *error
                        : QStringLiteral("Couldn\u2019t link ") + displayName(provider) +
                              QStringLiteral(". Please try again."),
                    true);
  }
}

void IntegrationsSettings::setDefaultMusicProvider(const QString& provider) {
  const auto chosen = musicProviderFromRaw(provider);
  if (!chosen || !music_) return;
  if (music_->isLinked(*chosen)) {
    music_->clearError();
    music_->setSelectedProvider(*chosen);
  }
  setStatus(displayName(*chosen) + QStringLiteral(" is now the default."), false);
}

void IntegrationsSettings::pageShown() {
  // Without a message there is nothing to clear, so QML is spared a needless re-read of every row.
  if (!statusMessage_.isEmpty()) setStatus({}, false);
}

}  // namespace mivo
