// The home page's rules, free of state: the greeting, the home order of the saves, the dashboard
// cards and the saves they carry, the type text of the recent-saves table, and the local answer
// roads' choice of related saves and their prompt. Any thread.
#pragma once

#include <QString>
#include <cstddef>
#include <span>
#include <variant>
#include <vector>

#include "Bookmarks/Bookmark.hpp"
#include "Bookmarks/BookmarkRows.hpp"

namespace mivo {

inline constexpr int kHomeCardLimit = 20;
inline constexpr int kRecentSavesRows = 6;
inline constexpr int kHomeStripCards = 8;
inline constexpr int kHomeRelevantSaves = 10;
inline constexpr int kHomeSourceCards = 5;
inline constexpr int kHomeAgentTimeoutSeconds = 120;

// "Good morning" (5 to 11), "Good afternoon" (12 to 16), else "Good evening".
QString homeGreeting(int hour);

// The rows of `saves` in the home order, only the first `count` placed: newest createdAt first,
// then the greater id first; equal saves keep their order.
std::vector<std::size_t> homeOrder(const BookmarkRows& saves, std::size_t count);
// The first `count` saves of the home order. Only those are copied, however long the list.
std::vector<Bookmark> homeNewest(const BookmarkRows& saves, std::size_t count);

// One card of the dashboard. The home page makes only `recent` cards; the dashboard shows only
// those.
struct HomeCard {
  enum class Kind { todaysPick, nowPlaying, inFocus, rediscover, pattern, recent };
  Kind kind = Kind::recent;
  // The save of a recent or today's-pick card; the title of an in-focus or pattern card; the
  // result id of a rediscovery card.
  QString key;
  std::vector<Bookmark> saves;  // the save of a recent or today's-pick card
  QString id() const;
  static HomeCard recent(const Bookmark& save);
};

// The first kHomeCardLimit saves of the home order as recent cards.
std::vector<HomeCard> dashboardCards(const BookmarkRows& ordered);
// The saves of the recent cards, in card order.
std::vector<Bookmark> recentBookmarks(const std::vector<HomeCard>& cards);

// "youtube_video" reads "YouTube Video" (see Bookmarks/TypeWords.hpp).
QString formatSaveType(const QString& type);

// Up to `limit` saves of `pool`, the most related to `question` first: the number of distinct
// question words longer than two characters found in a save's text, ties newer first, then in
// pool order. Unmatched saves fill the remaining places.
std::vector<Bookmark> relevantSaves(const QString& question, const BookmarkRows& pool, int limit);
// The same over the rows `order` names, in that order (e.g. homeOrder's), copying only the chosen.
std::vector<Bookmark> relevantSaves(const QString& question, const BookmarkRows& pool,
                                    std::span<const std::size_t> order, int limit);

// The local engines' prompt: the instructions, the question and one block per save.
QString localHomePrompt(const QString& question, const BookmarkRows& saves);

}  // namespace mivo
