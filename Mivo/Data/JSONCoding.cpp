/*
 * Turns nlohmann JSON values into Qt texts, numbers, flags and dates and back, with failures
 * thrown as errors that carry the path to the value. ObjectReader looks a member up through
 * member() or required(), then checks it there or hands it, with its full path, to the free scalar
 * readers. Several optional readers test with member() first and then call their required twin, so
 * both keep the same type checks. The put functions write the same shapes, and the rest compares,
 * parses, dumps and hashes. No state is kept between calls.
 */
#include "Data/JSONCoding.hpp"

#include <QByteArray>
#include <QHash>
#include <cmath>

#include "Data/V2Date.hpp"

namespace mivo::coding {

namespace {

// 2^63: the first double above the signed 64-bit range; -2^63 is its lowest value.
constexpr double kInt64Bound = 9223372036854775808.0;

// Signed, unsigned and floating numbers are separate nlohmann types; all three reach the default
// and read as "a number".
const char* jsonTypeName(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::string:
      return "a string";
    case nlohmann::json::value_t::boolean:
      return "a bool";
    case nlohmann::json::value_t::object:
      return "a dictionary";
    case nlohmann::json::value_t::array:
      return "an array";
    case nlohmann::json::value_t::null:
      return "null";
    default:
      return "a number";
  }
}

// Serves the readers that hold the offending value, so the message can name both types;
// typeMismatch() below knows only the expected one.
[[noreturn]] void mismatch(const CodingPath& path, const char* expected, const nlohmann::json& found) {
  throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, path,
                          QStringLiteral("Expected to decode %1 but found %2 instead.")
                              .arg(QString::fromUtf8(expected), QString::fromUtf8(jsonTypeName(found))));
}

}  // namespace

// For example, the steps "items", position 2 and "title" give "items.Index 2.title"; an empty path
// gives an empty text.
QString codingPathString(const CodingPath& path) {
  QStringList parts;
  for (const CodingKey& key : path) parts.push_back(key.name);
  return parts.join(QLatin1Char('.'));
}

JSONDecodingError::JSONDecodingError(Kind kind, CodingPath path, QString description)
    : kind_(kind), path_(std::move(path)), description_(std::move(description)) {
  const QString where = codingPathString(path_);
  // Built here once because what() is noexcept and returns a pointer, which must stay valid as
  // long as the error lives.
  utf8_ =
      (description_ + (where.isEmpty() ? QString() : QStringLiteral(" (at %1)").arg(where))).toStdString();
}

CodingPath appended(const CodingPath& path, CodingKey key) {
  CodingPath longer = path;
  longer.push_back(std::move(key));
  return longer;
}

void typeMismatch(const CodingPath& path, const char* expected) {
  throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, path,
                          QStringLiteral("Expected %1").arg(QString::fromUtf8(expected)));
}

// Takes the path of the enclosing object and adds the key itself, whereas valueNotFound expects
// the complete path of the value. Passing a path that already ends in the key would name it twice.
void keyNotFound(const CodingPath& path, const char* key) {
  throw JSONDecodingError(JSONDecodingError::Kind::keyNotFound, appended(path, CodingKey::key(key)),
                          QStringLiteral("No value associated with key \"%1\".").arg(QString::fromUtf8(key)));
}

void valueNotFound(const CodingPath& path) {
  throw JSONDecodingError(JSONDecodingError::Kind::valueNotFound, path,
                          QStringLiteral("Expected a value but found null instead."));
}

void dataCorrupted(const CodingPath& path, const QString& description) {
  throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted, path, description);
}

// Casting a double outside the target range is undefined behaviour in C++, so each check comes
// before the cast. With `truncate`, 2.7 gives 2 and -2.7 gives -2; without it both give none.
std::optional<qint64> checkedInt64(double value, bool truncate) {
  if (!std::isfinite(value)) return std::nullopt;
  const double whole = std::trunc(value);
  if (!truncate && whole != value) return std::nullopt;
  // The bounds are uneven on purpose: -2^63 fits a qint64, 2^63 does not. Comparing with the
  // largest qint64 instead would not work, as that value rounds up to 2^63 when made a double.
  if (whole < -kInt64Bound || whole >= kInt64Bound) return std::nullopt;
  return static_cast<qint64>(whole);
}

std::optional<qint64> exactInteger(const nlohmann::json& value) {
  if (value.is_number_integer()) {
    // is_number_integer() holds for unsigned values too, so these are split off first. The parser
    // stores non-negative integers as unsigned, and 9223372036854775808 would turn negative if
    // read straight as signed.
    if (value.is_number_unsigned()) {
      const auto u = value.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) return std::nullopt;
      return static_cast<qint64>(u);
    }
    return value.get<std::int64_t>();
  }
  // A number written with a fraction or exponent still counts when it is whole: 3.0 gives 3, 3.5
  // gives none.
  if (value.is_number_float()) return checkedInt64(value.get<double>(), false);
  return std::nullopt;
}

QString readText(const nlohmann::json& value, const CodingPath& path) {
  if (value.is_null())
    throw JSONDecodingError(JSONDecodingError::Kind::valueNotFound, path,
                            QStringLiteral("Expected String value but found null instead."));
  if (!value.is_string()) mismatch(path, "String", value);
  return QString::fromStdString(value.get<std::string>());
}

// Two failures are kept apart: a value that is no number is a type mismatch, while a number such
// as 1.5 or 2^63 is corrupted data, quoted in the message as JSON.
qint64 readInteger(const nlohmann::json& value, const CodingPath& path) {
  if (!value.is_number()) mismatch(path, "Int", value);
  const auto integer = exactInteger(value);
  if (!integer)
    throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted, path,
                            QStringLiteral("Parsed JSON number <%1> does not fit in Int.")
                                .arg(QString::fromStdString(value.dump())));
  return *integer;
}

double readDate(const nlohmann::json& value, const CodingPath& path, DateForm form) {
  if (form == DateForm::referenceSeconds) {
    if (!value.is_number()) mismatch(path, "Double", value);
    const double seconds = value.get<double>();
    if (!std::isfinite(seconds))
      throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted, path, QStringLiteral("Invalid date"));
    // Moves the 2001-based count to the 1970 base used in memory: a stored 0 becomes 978307200.
    // encodeDate subtracts the same constant, so both must change together.
    return seconds + kReferenceDateEpochSeconds;
  }
  if (!value.is_string() && !value.is_number()) mismatch(path, "String", value);
  const std::optional<double> parsed = parseV2DateValue(value);
  if (!parsed)
    throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted, path, QStringLiteral("Invalid V2 date"));
  return *parsed;
}

std::optional<double> parseV2DateValue(const nlohmann::json& value) {
  if (value.is_string()) return parseV2DateText(value.get<std::string>());
  if (value.is_number()) return parseV2Date(QVariant(value.get<double>()));
  return std::nullopt;
}

// Only a reference to the JSON is kept, so the value must outlive the reader; a temporary must not
// be passed to a reader that is stored.
ObjectReader::ObjectReader(const nlohmann::json& value, CodingPath path)
    : object_(value), path_(std::move(path)) {
  // Uses path_ because the parameter `path` has already been moved from.
  if (!value.is_object()) mismatch(path_, "Dictionary<String, Any>", value);
}

// The pointer leads into the object being read and holds only while that member stays in place.
const nlohmann::json* ObjectReader::member(const char* key) const {
  const auto it = object_.find(key);
  if (it == object_.end() || it->is_null()) return nullptr;
  return &*it;
}

const nlohmann::json& ObjectReader::required(const char* key) const {
  const auto it = object_.find(key);
  if (it == object_.end()) keyNotFound(path_, key);
  // Null is reported at the member's own path, apart from a missing key, for which keyNotFound
  // adds the key to path_.
  if (it->is_null()) valueNotFound(pathTo(key));
  return *it;
}

const nlohmann::json* ObjectReader::object(const char* key) const {
  const nlohmann::json* value = member(key);
  if (value && !value->is_object()) mismatch(pathTo(key), "Dictionary<String, Any>", *value);
  return value;
}

const nlohmann::json* ObjectReader::list(const char* key) const {
  const nlohmann::json* value = member(key);
  if (value && !value->is_array()) mismatch(pathTo(key), "Array<Any>", *value);
  return value;
}

QString ObjectReader::requiredText(const char* key) const { return readText(required(key), pathTo(key)); }

std::optional<QString> ObjectReader::text(const char* key) const {
  const nlohmann::json* value = member(key);
  if (!value) return std::nullopt;
  return readText(*value, pathTo(key));
}

bool ObjectReader::requiredFlag(const char* key) const {
  const nlohmann::json& value = required(key);
  if (!value.is_boolean()) mismatch(pathTo(key), "Bool", value);
  return value.get<bool>();
}

// The member() test takes missing and null out first, so requiredFlag can then throw only for a
// wrong type.
std::optional<bool> ObjectReader::flag(const char* key) const {
  if (!member(key)) return std::nullopt;
  return requiredFlag(key);
}

// Whole numbers are accepted too, 3 giving 3.0; integers beyond 2^53 may lose their last digits.
std::optional<double> ObjectReader::number(const char* key) const {
  const nlohmann::json* value = member(key);
  if (!value) return std::nullopt;
  if (!value->is_number()) mismatch(pathTo(key), "Double", *value);
  return value->get<double>();
}

qint64 ObjectReader::requiredInteger(const char* key) const {
  return readInteger(required(key), pathTo(key));
}

std::optional<qint64> ObjectReader::integer(const char* key) const {
  if (!member(key)) return std::nullopt;
  return requiredInteger(key);
}

QStringList ObjectReader::requiredTexts(const char* key) const {
  const nlohmann::json& value = required(key);
  const CodingPath at = pathTo(key);
  if (!value.is_array()) mismatch(at, "Array<String>", value);
  QStringList texts;
  texts.reserve(static_cast<qsizetype>(value.size()));
  for (std::size_t i = 0; i < value.size(); ++i) {
    // Each element carries its position, so a bad second entry of "tags" is reported at
    // "tags.Index 1". A null element throws rather than being skipped.
    texts.push_back(readText(value[i], appended(at, CodingKey::position(static_cast<qsizetype>(i)))));
  }
  return texts;
}

std::optional<QStringList> ObjectReader::texts(const char* key) const {
  if (!member(key)) return std::nullopt;
  return requiredTexts(key);
}

double ObjectReader::requiredDate(const char* key, DateForm form) const {
  return readDate(required(key), pathTo(key), form);
}

std::optional<double> ObjectReader::date(const char* key, DateForm form) const {
  if (!member(key)) return std::nullopt;
  return requiredDate(key, form);
}

// A null QString is written as an empty text; only the optional overload can leave the key out. An
// existing member of that name is replaced.
void put(nlohmann::json& object, const char* key, const QString& value) { object[key] = value.toStdString(); }

void put(nlohmann::json& object, const char* key, const std::optional<QString>& value) {
  if (value) put(object, key, *value);
}

void put(nlohmann::json& object, const char* key, const std::optional<bool>& value) {
  if (value) object[key] = *value;
}

// A NaN or infinity is stored as it is, but nlohmann dumps it as null, which the optional readers
// then take as absent.
void put(nlohmann::json& object, const char* key, const std::optional<double>& value) {
  if (value) object[key] = *value;
}

void put(nlohmann::json& object, const char* key, const std::optional<qint64>& value) {
  if (value) object[key] = *value;
}

void put(nlohmann::json& object, const char* key, const QStringList& value) {
  nlohmann::json array = nlohmann::json::array();
  for (const QString& text : value) array.push_back(text.toStdString());
  object[key] = std::move(array);
}

// None leaves the key out while an empty list writes [], so the texts reader can tell the two
// apart again.
void put(nlohmann::json& object, const char* key, const std::optional<QStringList>& value) {
  if (value) put(object, key, *value);
}

nlohmann::json encodeDate(double epochSeconds, DateForm form) {
  if (form == DateForm::referenceSeconds) return epochSeconds - kReferenceDateEpochSeconds;
  return formatV2Date(epochSeconds).toStdString();
}

void putDate(nlohmann::json& object, const char* key, const std::optional<double>& value, DateForm form) {
  if (value) object[key] = encodeDate(*value, form);
}

// The whole text must be one JSON value: empty input or trailing characters fail. The base
// exception is caught so that nlohmann's range errors, as for 1e999, are converted along with
// syntax errors.
nlohmann::json parseJSON(const QByteArray& text) {
  try {
    return nlohmann::json::parse(text.constBegin(), text.constEnd());
  } catch (const nlohmann::json::exception& error) {
    throw JSONDecodingError(
        JSONDecodingError::Kind::dataCorrupted, {},
        QStringLiteral("The given data was not valid JSON. %1").arg(QString::fromUtf8(error.what())));
  }
}

QByteArray dumpJSON(const nlohmann::json& value) {
  // Invalid UTF-8 cannot come from QString; replace rather than throw to be safe.
  return QByteArray::fromStdString(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

bool canonicallyEqual(const QString& a, const QString& b) {
  // Both sides are decomposed before comparing, so U+00E9 equals "e" followed by U+0301. The plain
  // comparison first spares that work for identical texts.
  return a == b || a.normalized(QString::NormalizationForm_D) == b.normalized(QString::NormalizationForm_D);
}

bool canonicallyEqual(const std::optional<QString>& a, const std::optional<QString>& b) {
  // Two absent values are equal, but an absent one never equals an empty text.
  if (!a || !b) return !a && !b;
  return canonicallyEqual(*a, *b);
}

bool canonicallyEqual(const std::optional<QStringList>& a, const std::optional<QStringList>& b) {
  if (!a || !b) return !a && !b;
  if (a->size() != b->size()) return false;
  for (qsizetype i = 0; i < a->size(); ++i) {
    if (!canonicallyEqual(a->at(i), b->at(i))) return false;
  }
  return true;
}

// The lenient counterpart of ObjectReader::text: a wrong type gives an empty text instead of an
// error, so the caller cannot tell it from a member that is empty.
QString textMember(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

}  // namespace mivo::coding

namespace mivo {

// nlohmann::json keeps object keys sorted, so the order in which members were put does not affect
// the hash. Unlike dumpJSON, this dump throws on invalid UTF-8.
size_t hashEncoded(const nlohmann::json& encoded, size_t seed) {
  return qHash(QByteArray::fromStdString(encoded.dump()), seed);
}

// Stricter than readDate with v2Text, which also takes JSON numbers. It is given no path, so its
// errors do not say where the value stood.
double decodeV2DateMember(const nlohmann::json& value) {
  if (!value.is_string())
    throw coding::JSONDecodingError(
        coding::JSONDecodingError::Kind::typeMismatch, {},
        QStringLiteral("Expected to decode String but found another type instead."));
  const auto date = parseV2DateText(value.get<std::string>());
  if (!date) coding::dataCorrupted({}, QStringLiteral("Invalid V2 date"));
  return *date;
}

}  // namespace mivo
