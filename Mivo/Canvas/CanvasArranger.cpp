/*
 * Arranges canvas cards into columns by theme. Each card is reduced to a title, tags and category,
 * those are written into a prompt, and the reply is parsed back into groups of card ids. When the
 * reply can't be used, cards are grouped by their own tags or category instead. Both routes end in
 * the same layout step, which only moves and sizes cards and keeps their order in the list. A
 * failed request ends the run with a message and no cards.
 */
#include "Canvas/CanvasArranger.hpp"

#include <QHash>
#include <nlohmann/json.hpp>

#include "Data/AppLog.hpp"
#include "Data/FailureSentence.hpp"
#include "Data/ServiceError.hpp"

namespace mivo::CanvasArranger {

namespace {

const QString kFence = QStringLiteral("```");

// Returns a pointer into the caller's vector, valid only while that vector is unchanged, or null
// when the id is absent or matches nothing. The first match wins.
const Note* findNote(const std::optional<QString>& id, const std::vector<Note>& notes) {
  if (!id) return nullptr;
  for (const Note& note : notes)
    if (note.id() == *id) return &note;
  return nullptr;
}

const Bookmark* findBookmark(const std::optional<QString>& id, const BookmarkRows& bookmarks) {
  if (!id) return nullptr;
  for (const Bookmark& bookmark : bookmarks)
    if (bookmark.id() == *id) return &bookmark;
  return nullptr;
}

// A service error supplies its own user message. The pointer form of the cast yields null for
// other exceptions, which then get the general sentence.
QString describeError(const std::exception& error) {
  if (const auto* service = dynamic_cast<const ServiceError*>(&error)) return service->userMessage();
  return failureSentence(error);
}

}  // namespace

// A note or bookmark card whose reference can't be found still gets a descriptor, titled
// "Untitled" and without tags. Only bookmarks carry a category, so text, label and drawing cards
// have nothing to group by locally.
NodeDescriptor describe(const CanvasNode& card, const std::vector<Note>& notes,
                        const BookmarkRows& bookmarks) {
  NodeDescriptor d{card.id, {}, {}, std::nullopt};
  switch (card.kind) {
    case CanvasNode::Kind::note:
      if (const Note* note = findNote(card.refId, notes)) {
        d.title = note->displayTitle();
        d.tags = note->tags;
      } else {
        d.title = QStringLiteral("Untitled");
      }
      break;
    case CanvasNode::Kind::bookmark:
      if (const Bookmark* bookmark = findBookmark(card.refId, bookmarks)) {
        d.title = bookmark->displayTitle();
        d.tags = bookmark->tags.value_or(QStringList{});
        d.category = bookmark->category;
      } else {
        d.title = QStringLiteral("Untitled");
      }
      break;
    case CanvasNode::Kind::text:
      // The default applies only when no text is set; an empty string is kept as the title.
      d.title = card.text.value_or(QStringLiteral("Text card"));
      break;
    case CanvasNode::Kind::label:
      d.title = card.text.value_or(QStringLiteral("Label"));
      break;
    case CanvasNode::Kind::stroke:
    case CanvasNode::Kind::shape:
      d.title = QStringLiteral("drawing");
      break;
  }
  return d;
}

// Writes one line per card, for example "[id=n1] Soup — tags: quick, dinner". The JSON keys shown
// to the model are the ones parseGroups reads, so change them in both places.
QString buildPrompt(const std::vector<NodeDescriptor>& descriptors) {
  QStringList cards;
  for (const NodeDescriptor& d : descriptors) {
    QString line = QStringLiteral("[id=") + d.id + QStringLiteral("] ") + d.title;
    if (!d.tags.isEmpty()) line += QStringLiteral(" \u2014 tags: ") + d.tags.join(QStringLiteral(", "));
    if (d.category) line += QStringLiteral(" \u2014 category: ") + *d.category;
    cards << line;
  }
  const QStringList lines{
      QStringLiteral("I have these cards on a canvas \u2014 please cluster them into thematic groups."),
      QString(),
      cards.join(QLatin1Char('\n')),
      QString(),
      QStringLiteral("Respond with ONLY valid JSON in this exact shape \u2014 no prose before or after:"),
      QStringLiteral("{"),
      QStringLiteral("  \"groups\": ["),
      QStringLiteral(
          "    { \"theme\": \"Short theme name\", \"ids\": [\"<exact id 1>\", \"<exact id 2>\"] },"),
      QStringLiteral("    \u2026"),
      QStringLiteral("  ]"),
      QStringLiteral("}"),
      QString(),
      QStringLiteral("Rules:"),
      QStringLiteral("- Use 2 to 5 groups."),
      QStringLiteral("- Use the EXACT ids I gave you in brackets."),
      QStringLiteral("- Every id must appear in exactly one group."),
      QStringLiteral("- Group by topic, not by item type."),
  };
  return lines.join(QLatin1Char('\n'));
}

// Prefers the first complete fenced block and otherwise takes the span from the first opening
// brace to the last closing one. The result is not checked to be JSON; parseGroups does that.
std::optional<QString> extractJSON(const QString& reply) {
  QString plain = reply;
  // Dropping the language tag lets one search handle both fence styles. For "```json{}```" the
  // fences then sit at 0 and 5, and the two characters between them are returned.
  plain.replace(kFence + QStringLiteral("json"), kFence);
  const qsizetype open = plain.indexOf(kFence);
  if (open >= 0) {
    const qsizetype close = plain.indexOf(kFence, open + kFence.size());
    if (close >= 0) return plain.mid(open + kFence.size(), close - open - kFence.size()).trimmed();
  }
  // Also reached when a fence is opened but never closed. It searches the untouched reply: "ok {}
  // x" has braces at 3 and 4 and gives "{}".
  const qsizetype first = reply.indexOf(QLatin1Char('{'));
  const qsizetype last = reply.lastIndexOf(QLatin1Char('}'));
  if (first >= 0 && last >= 0 && first < last) return reply.mid(first, last - first + 1);
  return std::nullopt;
}

// Strict about shape but lenient about ids: one malformed entry rejects the whole reply, while
// unknown ids are dropped, as are groups left empty by that. An empty result means the caller
// should group locally.
std::optional<std::vector<CanvasGroup>> parseGroups(const QString& reply, const QSet<QString>& validIds) {
  const std::optional<QString> text = extractJSON(reply);
  if (!text) return std::nullopt;
  std::vector<CanvasGroup> groups;
  try {
    const QByteArray bytes = text->toUtf8();
    const nlohmann::json root = nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size());
    // A missing key or a root that isn't an object throws here, and the catch below turns that
    // into the same empty result as a parse error.
    const auto& list = root.at("groups");
    if (!list.is_array()) return std::nullopt;
    for (const auto& entry : list) {
      const auto& theme = entry.at("theme");
      const auto& ids = entry.at("ids");
      if (!theme.is_string() || !ids.is_array()) return std::nullopt;
      CanvasGroup group{QString::fromStdString(theme.get<std::string>()), {}};
      for (const auto& id : ids) {
        if (!id.is_string()) return std::nullopt;
        const QString value = QString::fromStdString(id.get<std::string>());
        if (validIds.contains(value)) group.ids << value;
      }
      if (!group.ids.isEmpty()) groups.push_back(std::move(group));
    }
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  if (groups.empty()) return std::nullopt;
  return groups;
}

// Columns are spread evenly around x = 0 and rows around y = 0. Three groups sit at -1, 0 and 1
// times the column spacing, and cards in no group form one more column at 2. An id listed in two
// groups ends up where the later one puts it.
std::vector<CanvasNode> layout(const std::vector<CanvasGroup>& groups, std::vector<CanvasNode> cards) {
  QHash<QString, std::size_t> index;
  // With duplicate ids only the first card is indexed; the others are never marked as placed and
  // join the leftovers.
  for (std::size_t i = 0; i < cards.size(); ++i)
    if (!index.contains(cards[i].id)) index.insert(cards[i].id, i);
  std::vector<bool> placed(cards.size(), false);
  const double groupCount = static_cast<double>(groups.size());
  const double left = -(groupCount - 1) * kColumnSpacing * 0.5;
  for (std::size_t a = 0; a < groups.size(); ++a) {
    const double columnX = static_cast<double>(a) * kColumnSpacing + left;
    const QStringList& ids = groups[a].ids;
    const double offset = static_cast<double>(ids.size() - 1) * kRowSpacing * 0.5;
    for (qsizetype i = 0; i < ids.size(); ++i) {
      const auto found = index.constFind(ids[i]);
      // An unknown id is skipped but its row stays empty, since the row number and the offset
      // count the full list.
      if (found == index.constEnd()) continue;
      CanvasNode& card = cards[*found];
      card.x = columnX;
      card.y = static_cast<double>(i) * kRowSpacing - offset;
      card.width = kCardWidth;
      card.height = kCardHeight;
      placed[*found] = true;
    }
  }
  std::vector<std::size_t> leftovers;
  for (std::size_t i = 0; i < cards.size(); ++i)
    if (!placed[i]) leftovers.push_back(i);
  const double leftoverX = groupCount * kColumnSpacing + left;
  // The size is converted before subtracting, because an unsigned zero minus one would wrap
  // around. Leftover cards are moved but keep their own width and height.
  const double leftoverOffset = (static_cast<double>(leftovers.size()) - 1) * kRowSpacing * 0.5;
  for (std::size_t e = 0; e < leftovers.size(); ++e) {
    CanvasNode& card = cards[leftovers[e]];
    card.x = leftoverX;
    card.y = static_cast<double>(e) * kRowSpacing - leftoverOffset;
  }
  return cards;
}

// The key is the first tag in lower case behind a "#", else the category, else "other". Tags
// "Food" and "food" therefore share "#food", while a category "Food" stays a separate group.
// Columns follow the order in which keys first appear.
std::vector<CanvasNode> groupLocally(std::vector<CanvasNode> cards, const std::vector<Note>& notes,
                                     const BookmarkRows& bookmarks) {
  std::vector<CanvasGroup> groups;
  QHash<QString, std::size_t> byKey;
  for (const CanvasNode& card : cards) {
    const NodeDescriptor d = describe(card, notes, bookmarks);
    QString key = QStringLiteral("other");
    if (!d.tags.isEmpty())
      key = QLatin1Char('#') + d.tags.first().toLower();
    else if (d.category)
      key = *d.category;
    const auto found = byKey.constFind(key);
    if (found == byKey.constEnd()) {
      // Stores the position the new group is about to take. An index stays valid when the vector
      // grows, which a pointer would not.
      byKey.insert(key, groups.size());
      groups.push_back({key, {card.id}});
    } else {
      groups[*found].ids << card.id;
    }
  }
  return layout(groups, std::move(cards));
}

// Parameters are taken by value so that they live in the coroutine while it waits for the reply.
// With fewer than two cards it returns before asking anything.
QCoro::Task<CanvasArrangeOutcome> arrange(std::vector<CanvasNode> cards, std::vector<Note> notes,
                                          BookmarkRows bookmarks, AskFunction ask) {
  if (cards.size() < 2) co_return CanvasArrangeOutcome{false, {}, QStringLiteral("Need at least 2 cards.")};
  std::vector<NodeDescriptor> descriptors;
  descriptors.reserve(cards.size());
  for (const CanvasNode& card : cards) descriptors.push_back(describe(card, notes, bookmarks));
  const QString prompt = buildPrompt(descriptors);
  QString reply;
  try {
    reply = co_await ask(prompt);
  } catch (const std::exception& error) {
    const QString description = describeError(error);
    qCCritical(AppLog::canvasArranger, "arrange failed: %s", qUtf8Printable(description));
    co_return CanvasArrangeOutcome{false, {}, description};
  }
  // The ids are collected before the cards are moved into the layout, and they limit the parsed
  // groups to cards that exist.
  QSet<QString> ids;
  for (const CanvasNode& card : cards) ids.insert(card.id);
  if (const auto groups = parseGroups(reply, ids))
    co_return CanvasArrangeOutcome{true, layout(*groups, std::move(cards)), {}};
  // An unusable reply still counts as success, with the local grouping as its result. Only too few
  // cards or an exception from the request report failure.
  co_return CanvasArrangeOutcome{true, groupLocally(std::move(cards), notes, bookmarks), {}};
}

}  // namespace mivo::CanvasArranger
