// CanvasArranger: groups a canvas's cards into themes and lays the groups out as columns. It
// describes each card in one line, asks the language model behind Ask (through the `ask`
// function handed in, which answers with the reply text) for two to five themes, and places each
// theme's cards in a column centred on x = 0; cards the model did not name go to one more column.
// A reply without a usable grouping falls back to grouping by first tag, else category, else
// "other". Only x, y, width and height of a card ever change. Stateless; describing, parsing and
// layout are pure (any thread); arrange runs on the main thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "Bookmarks/Bookmark.hpp"
#include "Bookmarks/BookmarkRows.hpp"
#include "Canvas/MivoCanvas.hpp"
#include "Data/Note.hpp"

namespace mivo {

struct NodeDescriptor {
  QString id;
  QString title;
  QStringList tags;
  std::optional<QString> category;
};

struct CanvasGroup {
  QString theme;
  QStringList ids;
  friend bool operator==(const CanvasGroup&, const CanvasGroup&) = default;
};

struct CanvasArrangeOutcome {
  bool arranged = false;
  std::vector<CanvasNode> cards;  // when arranged
  QString message;                // when failed, for the user
};

namespace CanvasArranger {

inline constexpr double kColumnSpacing = 320;
inline constexpr double kRowSpacing = 110;
inline constexpr double kCardWidth = 220;
inline constexpr double kCardHeight = 96;

// Sends one question without history and answers with the reply text; throws on failure.
using AskFunction = std::function<QCoro::Task<QString>(QString prompt)>;

QCoro::Task<CanvasArrangeOutcome> arrange(std::vector<CanvasNode> cards, std::vector<Note> notes,
                                          BookmarkRows bookmarks, AskFunction ask);

NodeDescriptor describe(const CanvasNode& card, const std::vector<Note>& notes,
                        const BookmarkRows& bookmarks);
QString buildPrompt(const std::vector<NodeDescriptor>& descriptors);
// The part of a model reply that should hold JSON: the text between the first two code fences
// (a fence tagged json counts as plain), else the first "{" through the last "}"; else none.
std::optional<QString> extractJSON(const QString& reply);
// The groups of a {"groups": [{"theme", "ids"}]} reply, keeping only known ids; none when
// nothing usable remains.
std::optional<std::vector<CanvasGroup>> parseGroups(const QString& reply, const QSet<QString>& validIds);
std::vector<CanvasNode> layout(const std::vector<CanvasGroup>& groups, std::vector<CanvasNode> cards);
std::vector<CanvasNode> groupLocally(std::vector<CanvasNode> cards, const std::vector<Note>& notes,
                                     const BookmarkRows& bookmarks);

}  // namespace CanvasArranger

}  // namespace mivo
