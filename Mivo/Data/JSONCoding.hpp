// The application's one JSON reader and writer, for its own records and for the v2 API's
// answers alike: typed readers of object members that report failures as JSONDecodingError
// (key not found, value not found, type mismatch, data corrupted) with the coding path of the
// offending value, writers that leave absent values out, and the two date forms. Stateless;
// any thread.
#pragma once

#include <QString>
#include <QStringList>
#include <exception>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace mivo::coding {

// One step of a coding path: an object key, or a position in a list.
struct CodingKey {
  QString name;
  std::optional<qsizetype> index;
  static CodingKey key(const char* name) { return {QString::fromUtf8(name), std::nullopt}; }
  static CodingKey position(qsizetype index) { return {QStringLiteral("Index %1").arg(index), index}; }
  bool operator==(const CodingKey&) const = default;
};
using CodingPath = std::vector<CodingKey>;

// The keys of a path joined with "."; a list position is written "Index n".
QString codingPathString(const CodingPath& path);

// The application's one decoding failure: what could not be read, and where. what() is the
// description followed by " (at <path>)" when the path is not empty.
class JSONDecodingError : public std::exception {
 public:
  enum class Kind { keyNotFound, valueNotFound, typeMismatch, dataCorrupted };
  JSONDecodingError(Kind kind, CodingPath path, QString description);
  Kind kind() const { return kind_; }
  // For keyNotFound the path ends with the missing key.
  const CodingPath& codingPath() const { return path_; }
  const QString& description() const { return description_; }
  const char* what() const noexcept override { return utf8_.c_str(); }

 private:
  Kind kind_;
  CodingPath path_;
  QString description_;
  std::string utf8_;
};

// How a record codes points in time (seconds since 1970 in memory).
enum class DateForm {
  // A JSON number of seconds, with fraction, since 2001-01-01 00:00:00 UTC.
  referenceSeconds,
  // Written as ISO 8601 text with milliseconds; read from epoch seconds or milliseconds
  // (numbers or numeric texts), ISO 8601 texts and "yyyy-MM-dd HH:mm:ss[.SSS]" with a zone.
  v2Text,
};

inline constexpr double kReferenceDateEpochSeconds = 978307200.0;

CodingPath appended(const CodingPath& path, CodingKey key);
[[noreturn]] void typeMismatch(const CodingPath& path, const char* expected);
// keyNotFound for `key` of the object at `path`.
[[noreturn]] void keyNotFound(const CodingPath& path, const char* key);
// valueNotFound: null, or a required value that is absent, at `path`.
[[noreturn]] void valueNotFound(const CodingPath& path);
[[noreturn]] void dataCorrupted(const CodingPath& path, const QString& description);

template <class Read>
using ReadResult = std::invoke_result_t<Read, const nlohmann::json&, const CodingPath&>;

// Reads the members of one JSON object. A missing key or null gives none for optional members;
// a present value of the wrong JSON type throws.
class ObjectReader {
 public:
  // Throws typeMismatch unless `value` is an object.
  ObjectReader(const nlohmann::json& value, CodingPath path);

  const nlohmann::json& json() const { return object_; }
  const CodingPath& path() const { return path_; }
  CodingPath pathTo(const char* key) const { return appended(path_, CodingKey::key(key)); }
  // The member, or nullptr when it is missing or null.
  const nlohmann::json* member(const char* key) const;
  // The member; throws keyNotFound or valueNotFound.
  const nlohmann::json& required(const char* key) const;
  // The member when it is an object (or a list); nullptr when it is missing or null; throws
  // typeMismatch for any other value.
  const nlohmann::json* object(const char* key) const;
  const nlohmann::json* list(const char* key) const;

  QString requiredText(const char* key) const;
  std::optional<QString> text(const char* key) const;
  bool requiredFlag(const char* key) const;
  std::optional<bool> flag(const char* key) const;
  std::optional<double> number(const char* key) const;
  qint64 requiredInteger(const char* key) const;
  std::optional<qint64> integer(const char* key) const;
  QStringList requiredTexts(const char* key) const;
  std::optional<QStringList> texts(const char* key) const;
  double requiredDate(const char* key, DateForm form) const;
  std::optional<double> date(const char* key, DateForm form) const;

  // Nested records: `read(json, path)` gives one record.
  template <class Read>
  auto record(const char* key, Read read) const -> std::optional<ReadResult<Read>> {
    const nlohmann::json* value = member(key);
    if (!value) return std::nullopt;
    return read(*value, pathTo(key));
  }
  template <class Read>
  auto requiredRecord(const char* key, Read read) const {
    return read(required(key), pathTo(key));
  }
  template <class Read>
  auto records(const char* key, Read read) const -> std::optional<std::vector<ReadResult<Read>>>;
  template <class Read>
  auto requiredRecords(const char* key, Read read) const;

 private:
  const nlohmann::json& object_;
  CodingPath path_;
};

// A list of records, `read(json, path)` giving one; throws typeMismatch unless `value` is a list.
template <class Read>
auto readList(const nlohmann::json& value, const CodingPath& at, const Read& read) {
  if (!value.is_array()) typeMismatch(at, "Array");
  std::vector<ReadResult<Read>> items;
  items.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    items.push_back(read(value[i], appended(at, CodingKey::position(static_cast<qsizetype>(i)))));
  }
  return items;
}

template <class Read>
auto ObjectReader::records(const char* key, Read read) const -> std::optional<std::vector<ReadResult<Read>>> {
  const nlohmann::json* value = member(key);
  if (!value) return std::nullopt;
  return readList(*value, pathTo(key), read);
}

template <class Read>
auto ObjectReader::requiredRecords(const char* key, Read read) const {
  return readList(required(key), pathTo(key), read);
}

// The text member `key` of `object`; empty when it is absent, not text, or `object` is no object.
QString textMember(const nlohmann::json& object, const char* key);

// Scalar readers, for values that are not object members.
QString readText(const nlohmann::json& value, const CodingPath& path);
qint64 readInteger(const nlohmann::json& value, const CodingPath& path);
double readDate(const nlohmann::json& value, const CodingPath& path, DateForm form);

// A v2 date from a JSON number (epoch seconds, or milliseconds above 1e10) or text; none for
// anything unreadable.
std::optional<double> parseV2DateValue(const nlohmann::json& value);

// A JSON number as a signed 64-bit integer: integral and within range, else none. Never casts
// a value that does not fit.
std::optional<qint64> exactInteger(const nlohmann::json& value);
// A double that is integral and within the signed 64-bit range, truncated toward zero first
// when `truncate` is set; none for anything else (not finite, out of range).
std::optional<qint64> checkedInt64(double value, bool truncate);

// Writers: absent values are left out.
void put(nlohmann::json& object, const char* key, const QString& value);
void put(nlohmann::json& object, const char* key, const std::optional<QString>& value);
void put(nlohmann::json& object, const char* key, const std::optional<bool>& value);
void put(nlohmann::json& object, const char* key, const std::optional<double>& value);
void put(nlohmann::json& object, const char* key, const std::optional<qint64>& value);
void put(nlohmann::json& object, const char* key, const QStringList& value);
void put(nlohmann::json& object, const char* key, const std::optional<QStringList>& value);
nlohmann::json encodeDate(double epochSeconds, DateForm form);
void putDate(nlohmann::json& object, const char* key, const std::optional<double>& value, DateForm form);

template <class T>
nlohmann::json encodeList(const std::vector<T>& items) {
  nlohmann::json array = nlohmann::json::array();
  for (const T& item : items) array.push_back(item.encode());
  return array;
}
template <class T>
void putRecords(nlohmann::json& object, const char* key, const std::optional<std::vector<T>>& items) {
  if (items) object[key] = encodeList(*items);
}
template <class T>
void putRecord(nlohmann::json& object, const char* key, const std::optional<T>& item) {
  if (item) object[key] = item->encode();
}

// Parses one JSON text; throws JSONDecodingError (data corrupted) when it is not JSON.
nlohmann::json parseJSON(const QByteArray& text);
QByteArray dumpJSON(const nlohmann::json& value);

// Texts equal under Unicode canonical equivalence.
bool canonicallyEqual(const QString& a, const QString& b);
bool canonicallyEqual(const std::optional<QString>& a, const std::optional<QString>& b);
bool canonicallyEqual(const std::optional<QStringList>& a, const std::optional<QStringList>& b);

}  // namespace mivo::coding

namespace mivo {

// Hash of a record's JSON form; agrees with field-by-field equality.
size_t hashEncoded(const nlohmann::json& encoded, size_t seed);

// The date strategy of record decoders: a JSON text that parseV2DateText (Data/V2Date.hpp)
// reads; anything else throws coding::JSONDecodingError "Invalid V2 date".
double decodeV2DateMember(const nlohmann::json& value);

}  // namespace mivo
