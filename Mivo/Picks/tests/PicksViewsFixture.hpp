// The picks and map views over seeded services: a bookmark service whose profile source serves a
// fixed set of picks and whose backend address refuses connections (so every request fails at
// once), a places service filled with a fixture of places, and the design system registered for
// QML. Main thread.
#pragma once

#include <QObject>
#include <memory>

#include "Bookmarks/BookmarkService.hpp"
#include "Data/BookmarkSQLiteStore.hpp"
#include "Data/MivoImageLoader.hpp"
#include "Data/V2DynamicAPI.hpp"
#include "Data/V2MediaReadURLResolver.hpp"
#include "Design/Theme.hpp"
#include "Picks/PicksService.hpp"
#include "Picks/PlacesService.hpp"
#include "TestSupport.hpp"

class QQmlEngine;

namespace mivo::testing {

class FixedPicks : public BookmarkProfileSource {
 public:
  QCoro::Task<std::vector<VornPick>> picks(int) override { co_return served; }
  QCoro::Task<std::vector<Plan>> plans(int) override { co_return std::vector<Plan>{}; }
  QCoro::Task<VornPick> createPick(PickDraft draft) override;
  std::vector<VornPick> served;
  std::vector<PickDraft> drafts;
};

class PicksViewsFixture : public QObject {
  Q_OBJECT
  Q_PROPERTY(int createdCount READ createdCount)
 public:
  PicksViewsFixture();
  ~PicksViewsFixture() override;
  // Registers the design system and the Picks singletons.
  void install(QQmlEngine& engine);
  // Publishes the seeded picks through the bookmark service and waits for them.
  Q_INVOKABLE void loadPicks();
  // Fills the map with three places (and one without coordinates).
  Q_INVOKABLE void loadPlaces();
  int createdCount() const { return static_cast<int>(profile.drafts.size()); }
  // The last created pick's sent values.
  Q_INVOKABLE QVariantMap lastDraft() const;

  Environment env;
  V2DynamicAPI dynamic{*env.client};
  BookmarkSQLiteStore cache{*env.cores, env.pool};
  FixedPicks profile;
  Theme theme{false};
  MivoImageLoader images{*env.defaults, env.pool};
  V2MediaReadURLResolver mediaURLs{*env.client, cache};
  std::unique_ptr<BookmarkService> bookmarks;
  std::unique_ptr<PicksService> picks;
  std::unique_ptr<PlacesService> places;
};

}  // namespace mivo::testing
