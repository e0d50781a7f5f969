/*
 * Polls a change count by timer and reads the clipboard's text only when the count has moved. A
 * text then passes copiedWebAddress, the own-copy test and the list of recent offers before it
 * reaches the prompt and the notification. registerWith hands startWatching to the launch steps;
 * without that call or a direct one the timer stays still.
 */
#include "Capture/ClipboardWatcher.hpp"

#include <QUrl>

#include "Capture/ClipboardSource.hpp"
#include "Library/ClipboardLinkWatcher.hpp"
#include "Platform/UserDefaults.hpp"
#include "Shell/AppLifecycle.hpp"
#include "Shell/NotificationCenter.hpp"

namespace mivo {

std::optional<QString> copiedWebAddress(const QString& text) {
  // Checked before anything copies or parses the text: a copy may be any size.
  if (text.size() > kLongestCopiedAddress + kLongestAddressPadding) return std::nullopt;
  QString candidate = text.trimmed();
  // Example: 8,200 characters of which 10 are outer spaces pass the first bound of 8,256 and trim
  // to 8,190, within 8,192.
  if (candidate.size() > kLongestCopiedAddress) return std::nullopt;
  if (!candidate.startsWith(QLatin1String("http://")) && !candidate.startsWith(QLatin1String("https://")))
    return std::nullopt;
  const QUrl url(candidate, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
  return candidate;
}

ClipboardWatcher::ClipboardWatcher(ClipboardSource& clipboard, ClipboardLinkWatcher& prompt,
                                   UserDefaults& defaults, NotificationCenter* notifications,
                                   std::chrono::milliseconds interval, QObject* parent)
    : QObject(parent),
      clipboard_(clipboard),
      prompt_(prompt),
      defaults_(defaults),
      notifications_(notifications),
      lastChangeCount_(clipboard.changeCount()) {
  timer_.setInterval(interval);
  connect(&timer_, &QTimer::timeout, this, &ClipboardWatcher::checkClipboard);
}

bool ClipboardWatcher::isEnabled() const {
  const QString value =
      defaults_.string(QString::fromLatin1(kClipboardWatcherEnabledKey)).value_or(QString());
  // A setting never stored reads as an empty string and so counts as off.
  return value == QLatin1String("true") || value == QLatin1String("1");
}

void ClipboardWatcher::startWatching() {
  if (!isEnabled()) return;
  // Taken afresh, since the clipboard may have changed between construction and launch.
  lastChangeCount_ = clipboard_.changeCount();
  timer_.start();
}

void ClipboardWatcher::checkClipboard() {
  const quint64 count = clipboard_.changeCount();
  if (count == lastChangeCount_) return;
  // Stored before any test, so a refused copy is not read again at the next poll.
  lastChangeCount_ = count;
  const std::optional<QString> text = clipboard_.text(kLongestCopiedAddress + kLongestAddressPadding);
  if (!text) return;
  const std::optional<QString> url = copiedWebAddress(*text);
  if (!url || clipboard_.copiedHere() || recentURLs_.contains(*url)) return;
  recentURLs_.push_back(*url);
  // The 21st address pushes out the oldest, which may then be offered again.
  if (recentURLs_.size() > kMaxRecent) recentURLs_.removeFirst();
  prompt_.setCaptured(url, true);
  if (notifications_)
    notifications_->post(QStringLiteral("URL Copied"),
                         QStringLiteral("Save ") + *url + QStringLiteral(" to Mivo?"), {});
}

void ClipboardWatcher::registerWith(AppLifecycle& lifecycle) {
  lifecycle.registerStep(LaunchStep::clipboardWatcher, [this] { startWatching(); });
}

}  // namespace mivo
