// ShownToasts: every toast the window showed while it is kept, in order. A test checks what was
// said with it: a toast may be replaced by a later one, or its time may run out, before a loaded
// machine's test looks at the banner. Made and read on the main thread.
#pragma once

#include <QObject>
#include <algorithm>
#include <optional>
#include <vector>

#include "Data/ToastManager.hpp"

namespace mivo::testing {

class ShownToasts {
 public:
  explicit ShownToasts(ToastManager& toasts)
      : watch_(QObject::connect(&toasts, &ToastManager::currentToastChanged, &toasts, [this, &toasts] {
          if (const std::optional<Toast>& toast = toasts.currentToast()) shown_.push_back(*toast);
        })) {}
  ShownToasts(const ShownToasts&) = delete;
  ShownToasts& operator=(const ShownToasts&) = delete;
  ~ShownToasts() { QObject::disconnect(watch_); }

  // The latest toast shown whose message starts with `start`.
  std::optional<Toast> startingWith(const QString& start) const {
    for (auto it = shown_.rbegin(); it != shown_.rend(); ++it)
      if (it->message.startsWith(start)) return *it;
    return std::nullopt;
  }
  bool said(const QString& start) const { return startingWith(start).has_value(); }
  const std::vector<Toast>& all() const { return shown_; }
  // The first toast shown; none yet.
  std::optional<Toast> first() const { return shown_.empty() ? std::nullopt : std::optional(shown_.front()); }
  // Whether a toast said `text` anywhere in its message.
  bool saidSomewhere(const QString& text) const {
    return std::any_of(shown_.begin(), shown_.end(),
                       [&text](const Toast& t) { return t.message.contains(text); });
  }

 private:
  std::vector<Toast> shown_;
  QMetaObject::Connection watch_;
};

}  // namespace mivo::testing
