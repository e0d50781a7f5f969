/*
 * Keeps the colour scheme choice in the defaults and turns it into a dark or light theme. The
 * constructor leaves the theme alone, so apply() has to be called once for a stored choice to
 * show.
 */
#include "Settings/AppearanceSettings.hpp"

#include <QGuiApplication>
#include <QPalette>

#include "Design/Theme.hpp"
#include "Platform/UserDefaults.hpp"

namespace mivo {

AppearanceSettings::AppearanceSettings(UserDefaults& defaults, Theme& theme, QObject* parent)
    : QObject(parent), defaults_(defaults), theme_(theme) {}

QString AppearanceSettings::appearance() const {
  return defaults_.string(QString::fromLatin1(kKey)).value_or(QStringLiteral("system"));
}

void AppearanceSettings::setAppearance(const QString& value) {
  // Choosing "system" while nothing is stored counts as no change and writes nothing.
  if (value == appearance()) return;
  // Stored before apply(), which reads the choice back from the defaults.
  defaults_.setString(QString::fromLatin1(kKey), value);
  apply();
  Q_EMIT appearanceChanged();
}

void AppearanceSettings::apply() { theme_.setDark(prefersDark(appearance())); }

bool AppearanceSettings::prefersDark(const QString& appearance) {
  if (appearance == QLatin1String("dark")) return true;
  if (appearance == QLatin1String("light")) return false;
  // Lightness runs from 0 to 255: a window colour at 127 counts as dark, at 128 as light.
  return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

}  // namespace mivo
