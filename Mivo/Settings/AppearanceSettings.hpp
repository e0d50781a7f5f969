// AppearanceSettings: the colour scheme choice, "settings.appearance" ("system", "light" or
// "dark"; any other value follows the system). Choosing one stores it and turns the theme at
// once. Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

namespace mivo {

class Theme;
class UserDefaults;

class AppearanceSettings : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The settings page hands out its Appearance section")
  Q_PROPERTY(QString appearance READ appearance WRITE setAppearance NOTIFY appearanceChanged)

 public:
  static constexpr const char* kKey = "settings.appearance";

  AppearanceSettings(UserDefaults& defaults, Theme& theme, QObject* parent = nullptr);

  QString appearance() const;
  void setAppearance(const QString& value);
  // Sets the theme from the stored choice; "system" follows the palette's window colour.
  void apply();

  static bool prefersDark(const QString& appearance);

 Q_SIGNALS:
  void appearanceChanged();

 private:
  UserDefaults& defaults_;
  Theme& theme_;
};

}  // namespace mivo
