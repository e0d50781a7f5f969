// The notes views over a seeded store: NotesServices on a backend that cannot be reached (every
// write fails), filled with a small realistic set of notes and saves through upsertLocal, and the
// design system registered for QML. Main thread.
#pragma once

#include <QObject>
#include <memory>

#include "Data/BookmarkSQLiteStore.hpp"
#include "Data/V2DynamicAPI.hpp"
#include "Data/V2ProfileDataAPI.hpp"
#include "Design/Theme.hpp"
#include "Notes/NotesServices.hpp"
#include "Platform/SearchIndex.hpp"
#include "Shell/AppCommands.hpp"
#include "TestSupport.hpp"

class QQmlEngine;

namespace mivo::testing {

class NotesViewsFixture : public QObject {
  Q_OBJECT
  Q_PROPERTY(mivo::NotesServices* notes READ notes CONSTANT)
 public:
  NotesViewsFixture();
  ~NotesViewsFixture() override;
  NotesServices* notes() { return services.get(); }
  // Registers the design system, the command hub and the "Mivo.Notes" types.
  void install(QQmlEngine& engine);
  void seed();

  Environment env;
  V2DynamicAPI dynamic{*env.client};
  V2ProfileDataAPI profile{dynamic, *env.client};
  BookmarkSQLiteStore cache{*env.cores, env.pool};
  RecordingSearchIndex index;
  std::vector<Bookmark> saves;
  Theme theme{false};
  AppCommands commands;
  std::unique_ptr<NotesServices> services;
};

}  // namespace mivo::testing
