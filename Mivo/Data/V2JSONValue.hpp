// V2JSONValue: one JSON value of the v2 API (text, number, Boolean, object, array, null), with
// conversion from and to loosely typed Qt values (QVariant) and from and to JSON text.
// Plain value; any thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "Data/JSONCoding.hpp"
#include "Data/NumberVariant.hpp"
#include "Data/ServiceError.hpp"

namespace mivo {

class V2DynamicAPIError : public ServiceError {
 public:
  explicit V2DynamicAPIError(const QString& typeName)
      : ServiceError(("Unsupported V2 request value: " + typeName + ".").toStdString()),
        typeName_(typeName) {}
  const QString& typeName() const { return typeName_; }
  QString localizedDescription() const { return QString::fromStdString(what()); }

 private:
  QString typeName_;
};

// A value that cannot be written as JSON (a number that is not finite).
class V2EncodingError : public ServiceError {
 public:
  using ServiceError::ServiceError;
};

class V2JSONValue {
 public:
  enum class Kind { string, number, boolean, object, array, null };
  using Object = std::map<QString, V2JSONValue>;
  using Array = std::vector<V2JSONValue>;

  V2JSONValue() = default;  // null
  static V2JSONValue fromString(QString text);
  static V2JSONValue fromNumber(double number);
  static V2JSONValue fromBool(bool value);
  static V2JSONValue fromObject(Object object);
  static V2JSONValue fromArray(Array array);

  // Throws V2DynamicAPIError naming the type of the first value that has no JSON form.
  static V2JSONValue fromAny(const QVariant& value);
  QVariant foundationObject() const;

  // Throws coding::JSONDecodingError (data corrupted) for anything that is not exactly one JSON
  // value.
  static V2JSONValue decode(const QByteArray& json);
  static V2JSONValue fromJson(const nlohmann::json& json);
  // Throws V2EncodingError for a number that is not finite.
  QByteArray encode() const;
  nlohmann::json toJson() const;

  Kind kind() const { return kind_; }
  const QString& string() const { return string_; }
  double number() const { return number_; }
  bool boolean() const { return bool_; }
  const Object& object() const { return object_; }
  const Array& array() const { return array_; }

  friend bool operator==(const V2JSONValue& a, const V2JSONValue& b);

 private:
  Kind kind_ = Kind::null;
  QString string_;
  double number_ = 0;
  bool bool_ = false;
  Object object_;
  Array array_;
};

// The answer of every request of the untyped layer: the whole body as one JSON value.
struct V2AnyResponse {
  V2JSONValue value;
  static V2AnyResponse decodeV2(const QByteArray& body) { return {V2JSONValue::decode(body)}; }
};

// The body of every request of the untyped layer: the values as one JSON object.
struct V2JSONObjectRequest {
  V2JSONValue::Object values;
  QByteArray encode() const { return V2JSONValue::fromObject(values).encode(); }
};

// An object's "data" member when it has one, else the value unchanged.
QVariant unwrapDataMember(const QVariant& object);

}  // namespace mivo
