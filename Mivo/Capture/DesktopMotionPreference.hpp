// DesktopMotionPreference: whether the desktop asks for less motion, read from the desktop
// portal's settings (GNOME's org.gnome.desktop.interface enable-animations, false meaning reduce
// motion) and followed while it changes. Without a portal, or without that key, nothing is
// reported and the application keeps its animations. Main thread only.
#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <functional>
#include <optional>

namespace mivo {

class DesktopMotionPreference : public QObject {
  Q_OBJECT
 public:
  // `reduce` is called with the desktop's answer once it arrives, and again each time it changes.
  DesktopMotionPreference(QDBusConnection bus, std::function<void(bool reduce)> reduce,
                          QObject* parent = nullptr);

 private Q_SLOTS:
  void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

 private:
  void read();
  void report(const QVariant& value);

  QDBusConnection bus_;
  std::function<void(bool)> reduce_;
  std::optional<bool> reported_;
};

}  // namespace mivo
