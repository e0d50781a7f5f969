/*
 * Evaluates the rules of smart collections against saves and converts collections to and from
 * JSON. Each rule goes by its field to a text, tag or date matcher, and a save is kept when all
 * the rules of a collection hold. The raw names of fields and operators are what the JSON stores,
 * so encoding, decoding and the enum order must stay in step. Decoding throws on the first
 * malformed part and returns no partial list.
 */
#include "Library/SmartCollection.hpp"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace mivo {

namespace {

using nlohmann::json;

// Seconds between 1970-01-01 and 2001-01-01 UTC.
constexpr double kReferenceOffset = 978307200;

// Composes characters, so an "é" stored as one code point equals one stored as "e" plus an accent.
QString canonical(const QString& text) { return text.normalized(QString::NormalizationForm_C); }
QString lowered(const QString& text) { return canonical(text.toLower()); }
// An empty needle matches nothing here, whereas QString::contains would find it in any text.
bool contains(const QString& haystack, const QString& needle) {
  return !needle.isEmpty() && haystack.contains(needle);
}

// A signed decimal integer: one optional sign, digits only, within 64 bits.
std::optional<qint64> parseDays(const QString& value) {
  qsizetype start = 0;
  if (!value.isEmpty() && (value[0] == u'+' || value[0] == u'-')) start = 1;
  if (start == value.size()) return std::nullopt;
  // Checked by hand because toLongLong would also accept surrounding spaces and a second sign.
  // "+7" gives 7 and "-3" gives -3; "", "-" and " 7" give nothing.
  for (qsizetype i = start; i < value.size(); ++i)
    if (value[i] < u'0' || value[i] > u'9') return std::nullopt;
  bool ok = false;
  const qint64 days = QStringView(value).mid(start).toLongLong(&ok);
  if (!ok) {
    // The digits are parsed without their sign, and the magnitude of the smallest 64-bit value is
    // one more than the largest positive one, so this value needs its own case.
    if (value[0] == u'-' && QStringView(value).mid(1) == u"9223372036854775808")
      return std::numeric_limits<qint64>::min();
    return std::nullopt;
  }
  return value[0] == u'-' ? -days : days;
}

// Compares without regard to case or to how accents are composed. A missing field satisfies
// notEquals and fails the other operators, withinDays included, although a present text passes
// withinDays.
bool matchesText(const std::optional<QString>& field, const FilterRule& rule) {
  using Op = FilterRule::Operator;
  if (!field) return rule.op == Op::notEquals;
  const QString f = lowered(*field);
  const QString v = lowered(rule.value);
  switch (rule.op) {
    case Op::equals:
      return f == v;
    case Op::contains:
      return contains(f, v);
    case Op::notEquals:
      return f != v;
    case Op::withinDays:
      return true;
  }
  return false;
}

// Equality on tags respects case, while contains ignores it: for the tag "Travel", equals "travel"
// fails and contains "travel" holds. notEquals means that no tag is equal, so a save without tags
// satisfies it.
bool matchesTags(const std::optional<QStringList>& tags, const FilterRule& rule) {
  using Op = FilterRule::Operator;
  const QString value = canonical(rule.value);
  auto anyEqual = [&] {
    return tags &&
           std::any_of(tags->begin(), tags->end(), [&](const QString& t) { return canonical(t) == value; });
  };
  switch (rule.op) {
    case Op::equals:
      return anyEqual();
    case Op::contains: {
      if (!tags) return false;
      const QString v = lowered(rule.value);
      return std::any_of(tags->begin(), tags->end(),
                         [&](const QString& t) { return contains(lowered(t), v); });
    }
    case Op::notEquals:
      return !anyEqual();
    case Op::withinDays:
      return false;
  }
  return false;
}

// Any operator but withinDays, an empty value or one that is not a whole number lets the save
// pass, so such a rule filters nothing.
bool matchesDate(double createdAt, const FilterRule& rule, double now) {
  if (rule.op != FilterRule::Operator::withinDays || rule.value.isEmpty()) return true;
  const std::optional<qint64> days = parseDays(rule.value);
  if (!days) return true;
  // With now at 1000000 and a value of 7, the cutoff is 1000000 - 604800 = 395200; a save made
  // exactly then is left out. The product is taken in doubles, so a huge day count cannot overflow
  // an integer. A negative count puts the cutoff after now.
  const double cutoff = now + static_cast<double>(*days) * -86400.0;
  return createdAt > cutoff;
}

// Returns a reference into the object, so the parsed document must outlive its use. A missing key
// throws with the key's name in the message.
const json& member(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end()) throw std::invalid_argument(std::string("smart collections: missing ") + key);
  return *it;
}

QString memberText(const json& object, const char* key) {
  const json& value = member(object, key);
  if (!value.is_string()) throw std::invalid_argument(std::string("smart collections: bad ") + key);
  return QString::fromStdString(value.get<std::string>());
}

}  // namespace

const std::vector<FilterRule::Field>& allFilterFields() {
  using F = FilterRule::Field;
  static const std::vector<F> all{F::category, F::platform, F::tag, F::title, F::type, F::dateRange};
  return all;
}

const std::vector<FilterRule::Operator>& allFilterOperators() {
  using O = FilterRule::Operator;
  static const std::vector<O> all{O::equals, O::contains, O::notEquals, O::withinDays};
  return all;
}

// The enum value is the index into the names, so their order must follow the enum's declaration.
// Renaming one makes collections stored under the old name fail to decode.
QString rawValue(FilterRule::Field field) {
  static const char* const names[] = {"category", "platform", "tag", "title", "type", "dateRange"};
  return QString::fromLatin1(names[static_cast<int>(field)]);
}

QString rawValue(FilterRule::Operator op) {
  static const char* const names[] = {"equals", "contains", "notEquals", "withinDays"};
  return QString::fromLatin1(names[static_cast<int>(op)]);
}

// Searches the list of all fields, so a field left out of allFilterFields could be written but not
// read back. Case counts.
std::optional<FilterRule::Field> filterFieldFromRawValue(const QString& raw) {
  for (const auto field : allFilterFields())
    if (rawValue(field) == raw) return field;
  return std::nullopt;
}

std::optional<FilterRule::Operator> filterOperatorFromRawValue(const QString& raw) {
  for (const auto op : allFilterOperators())
    if (rawValue(op) == raw) return op;
  return std::nullopt;
}

// Only the first letter ends up upper-case: "category" gives "Category" and "dateRange" gives
// "Daterange".
QString filterFieldTitle(FilterRule::Field field) {
  const QString raw = rawValue(field);
  return raw.left(1).toUpper() + raw.mid(1).toLower();
}

bool smartCollectionMatches(const Bookmark& save, const FilterRule& rule, double now) {
  using F = FilterRule::Field;
  switch (rule.field) {
    case F::category:
      return matchesText(save.category, rule);
    case F::platform:
      return matchesText(save.platform, rule);
    case F::title:
      return matchesText(save.title, rule);
    case F::type:
      // A missing type is matched as empty text, unlike a missing category, platform or title:
      // equals with an empty value holds for it.
      return matchesText(save.type.value_or(QString()), rule);
    case F::tag:
      return matchesTags(save.tags, rule);
    case F::dateRange:
      return matchesDate(save.createdAt, rule, now);
  }
  return false;
}

// Returns copies in the order of the saves. A collection without rules keeps every save, as all_of
// holds for an empty range. The caller's single now gives all saves the same cutoff.
std::vector<Bookmark> SmartCollection::matchingBookmarks(const BookmarkRows& saves, double now) const {
  std::vector<Bookmark> kept;
  for (const Bookmark& save : saves) {
    const bool member = std::all_of(rules.begin(), rules.end(), [&](const FilterRule& rule) {
      return smartCollectionMatches(save, rule, now);
    });
    if (member) kept.push_back(save);
  }
  return kept;
}

QByteArray encodeSmartCollections(const std::vector<SmartCollection>& collections) {
  // Ordered objects keep the file's key order.
  nlohmann::ordered_json ordered = nlohmann::ordered_json::array();
  for (const SmartCollection& collection : collections) {
    nlohmann::ordered_json object;
    object["id"] = collection.id.toStdString();
    object["name"] = collection.name.toStdString();
    object["icon"] = collection.icon.toStdString();
    nlohmann::ordered_json rules = nlohmann::ordered_json::array();
    for (const FilterRule& rule : collection.rules) {
      nlohmann::ordered_json r;
      r["field"] = rawValue(rule.field).toStdString();
      r["op"] = rawValue(rule.op).toStdString();
      r["value"] = rule.value.toStdString();
      rules.push_back(std::move(r));
    }
    object["rules"] = std::move(rules);
    // In memory the time counts from 1970, in the file from 2001: 978307260 is written as 60.
    // Decoding adds the same offset back.
    object["createdAt"] = collection.createdAt - kReferenceOffset;
    ordered.push_back(std::move(object));
  }
  return QByteArray::fromStdString(ordered.dump());
}

// Keys it does not ask for are ignored; a missing or mistyped one rejects the whole input, so the
// caller must expect std::invalid_argument.
std::vector<SmartCollection> decodeSmartCollections(const QByteArray& bytes) {
  // The last argument turns parser exceptions off; bad syntax yields a discarded value, reported
  // below with the same exception type as a wrong shape.
  const json document = json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
  if (document.is_discarded() || !document.is_array())
    throw std::invalid_argument("smart collections: not a JSON array");
  std::vector<SmartCollection> collections;
  for (const json& object : document) {
    if (!object.is_object()) throw std::invalid_argument("smart collections: not an object");
    SmartCollection collection;
    collection.id = memberText(object, "id");
    collection.name = memberText(object, "name");
    collection.icon = memberText(object, "icon");
    const json& rules = member(object, "rules");
    if (!rules.is_array()) throw std::invalid_argument("smart collections: bad rules");
    for (const json& rule : rules) {
      if (!rule.is_object()) throw std::invalid_argument("smart collections: bad rule");
      const auto field = filterFieldFromRawValue(memberText(rule, "field"));
      const auto op = filterOperatorFromRawValue(memberText(rule, "op"));
      // An unknown name is refused, not skipped: dropping one rule would let the collection match
      // more saves.
      if (!field || !op) throw std::invalid_argument("smart collections: unknown field or operator");
      collection.rules.push_back({*field, *op, memberText(rule, "value")});
    }
    const json& createdAt = member(object, "createdAt");
    if (!createdAt.is_number()) throw std::invalid_argument("smart collections: bad createdAt");
    collection.createdAt = createdAt.get<double>() + kReferenceOffset;
    collections.push_back(std::move(collection));
  }
  return collections;
}

}  // namespace mivo
