// The Reflect views over a scripted library: the dashboard service over a list of saves the test
// seeds (`seed(n)`: n saves over the last weeks with categories, topics and people), a daily
// connection naming two of them, a fixed narrative, and the steps' categories and questions
// recorded; the design system and the image items registered for QML. Main thread.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "Data/BookmarkSQLiteStore.hpp"
#include "Data/MivoImageLoader.hpp"
#include "Data/V2MediaReadURLResolver.hpp"
#include "Design/Theme.hpp"
#include "Platform/UserDefaults.hpp"
#include "Reflect/ReflectService.hpp"
#include "TestSupport.hpp"

class QQmlEngine;

namespace mivo::testing {

class ReflectViewsFixture : public QObject {
  Q_OBJECT
  Q_PROPERTY(QStringList categories MEMBER categories)
  Q_PROPERTY(QStringList questions MEMBER questions)
 public:
  ReflectViewsFixture();
  ~ReflectViewsFixture() override;
  void install(QQmlEngine& engine);
  Q_INVOKABLE void seed(int count);

  Environment env;
  BookmarkSQLiteStore cache{*env.cores, env.pool};
  Theme theme{false};
  MivoImageLoader images{*env.defaults, env.pool};
  V2MediaReadURLResolver mediaURLs{*env.client, cache};
  QTemporaryDir dir;
  UserDefaults defaults{dir.filePath(QStringLiteral("settings.ini"))};
  // Mid-month, so the month's own saves never depend on the day the test runs.
  QDateTime now{QDate(2026, 3, 18), QTime(12, 0)};
  std::vector<Bookmark> library;
  QStringList categories, questions;
  std::unique_ptr<ReflectService> reflect;
};

// `count` saves, the newest first: a day apart from `now`, in Food and Travel with the topics
// bread and maps and the people Ada Lovelace and Grace Hopper, and two older Fitness saves.
std::vector<Bookmark> reflectLibrary(int count, const QDateTime& now);

}  // namespace mivo::testing
