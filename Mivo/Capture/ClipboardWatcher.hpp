// ClipboardWatcher: offers to save web addresses copied in other applications. When the
// "clipboardWatcherEnabled" setting is on at launch it polls the clipboard every 2 s; a change
// whose whole trimmed text is an http or https address, copied elsewhere and not among the last
// 20 offered, becomes the window's save prompt (`prompt`) and a "URL Copied" notification. It
// never saves by itself: the prompt's Save does. Contents present when watching starts are never
// offered. Main thread only.
#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>

namespace mivo {

class AppLifecycle;
class ClipboardLinkWatcher;
class ClipboardSource;
class NotificationCenter;
class UserDefaults;

inline constexpr const char* kClipboardWatcherEnabledKey = "clipboardWatcherEnabled";

// The longest copied text considered as an address: past it a copy is text, not a link.
inline constexpr qsizetype kLongestCopiedAddress = 8192;
// The white space around an address that a copy may hold besides it: the clipboard is read no
// further than the two together.
inline constexpr qsizetype kLongestAddressPadding = 64;

// The address a copied text offers: the whole trimmed text when it begins with "http://" or
// "https://" (that case), is at most kLongestCopiedAddress long and parses as a URL with a host;
// none otherwise.
std::optional<QString> copiedWebAddress(const QString& text);

class ClipboardWatcher : public QObject {
  Q_OBJECT
 public:
  static constexpr int kMaxRecent = 20;

  ClipboardWatcher(ClipboardSource& clipboard, ClipboardLinkWatcher& prompt, UserDefaults& defaults,
                   NotificationCenter* notifications,
                   std::chrono::milliseconds interval = std::chrono::seconds(2), QObject* parent = nullptr);

  bool isEnabled() const;
  bool isWatching() const { return timer_.isActive(); }
  // Starts polling when enabled; what the clipboard holds now is never offered.
  void startWatching();
  // One poll.
  void checkClipboard();
  // The launch step: watching starts when the setting is on.
  void registerWith(AppLifecycle& lifecycle);

 private:
  ClipboardSource& clipboard_;
  ClipboardLinkWatcher& prompt_;
  UserDefaults& defaults_;
  NotificationCenter* notifications_;
  QTimer timer_;
  quint64 lastChangeCount_;
  QStringList recentURLs_;
};

}  // namespace mivo
