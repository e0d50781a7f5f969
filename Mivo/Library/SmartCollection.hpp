// Smart collections: a named list of rules over the saves, a save being a member when every
// rule matches it. The records, the evaluation of one rule (`smartCollectionMatches`), the
// membership of a collection, and the JSON form of the collections file (dates as seconds
// since 2001-01-01 UTC, keys in declaration order, compact). Pure; any thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

#include "Bookmarks/Bookmark.hpp"
#include "Bookmarks/BookmarkRows.hpp"

namespace mivo {

struct FilterRule {
  enum class Field { category, platform, tag, title, type, dateRange };
  enum class Operator { equals, contains, notEquals, withinDays };
  Field field = Field::category;
  Operator op = Operator::equals;
  QString value;
  bool operator==(const FilterRule&) const = default;
};

struct SmartCollection {
  QString id;
  QString name;
  QString icon;
  std::vector<FilterRule> rules;
  double createdAt = 0;  // seconds since 1970 UTC

  // The saves for which every rule matches, in input order; all saves without rules.
  std::vector<Bookmark> matchingBookmarks(const BookmarkRows& saves, double now) const;
  bool operator==(const SmartCollection&) const = default;
};

const std::vector<FilterRule::Field>& allFilterFields();
const std::vector<FilterRule::Operator>& allFilterOperators();
QString rawValue(FilterRule::Field field);
QString rawValue(FilterRule::Operator op);
std::optional<FilterRule::Field> filterFieldFromRawValue(const QString& raw);
std::optional<FilterRule::Operator> filterOperatorFromRawValue(const QString& raw);
// The editor's option text: the raw value with its first letter upper case, the rest lower.
QString filterFieldTitle(FilterRule::Field field);

// Whether one rule holds for one save; `now` (seconds since 1970) for withinDays on dateRange.
bool smartCollectionMatches(const Bookmark& save, const FilterRule& rule, double now);

QByteArray encodeSmartCollections(const std::vector<SmartCollection>& collections);
// Throws std::invalid_argument on anything outside the file's format.
std::vector<SmartCollection> decodeSmartCollections(const QByteArray& bytes);

}  // namespace mivo
