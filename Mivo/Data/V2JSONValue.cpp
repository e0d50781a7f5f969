/*
 * Holds one JSON value and converts it between QVariant, nlohmann JSON and bytes. `fromAny` and
 * `foundationObject` are the QVariant side, `fromJson` and `toJson` the JSON side, with `decode`
 * and `encode` adding the bytes. Containers are converted by recursion, so a failure in a nested
 * element ends the whole conversion with an exception. Numbers are kept as doubles throughout.
 */
#include "Data/V2JSONValue.hpp"

#include <QVariantList>
#include <QVariantMap>
#include <cmath>
#include <nlohmann/json.hpp>

namespace mivo {

// `kind_` says which member holds the value, and each maker sets the two together; the other
// members keep their defaults. A default-made value serves as JSON null.
V2JSONValue V2JSONValue::fromString(QString text) {
  V2JSONValue v;
  v.kind_ = Kind::string;
  v.string_ = std::move(text);
  return v;
}
// Takes any double, even NaN or infinity; `toJson` is where those are refused.
V2JSONValue V2JSONValue::fromNumber(double number) {
  V2JSONValue v;
  v.kind_ = Kind::number;
  v.number_ = number;
  return v;
}
V2JSONValue V2JSONValue::fromBool(bool value) {
  V2JSONValue v;
  v.kind_ = Kind::boolean;
  v.bool_ = value;
  return v;
}
V2JSONValue V2JSONValue::fromObject(Object object) {
  V2JSONValue v;
  v.kind_ = Kind::object;
  v.object_ = std::move(object);
  return v;
}
V2JSONValue V2JSONValue::fromArray(Array array) {
  V2JSONValue v;
  v.kind_ = Kind::array;
  v.array_ = std::move(array);
  return v;
}

V2JSONValue V2JSONValue::fromAny(const QVariant& value) {
  // Every number type becomes a double, so integers beyond 2^53 can lose their last digits:
  // 9007199254740993 turns into 9007199254740992.
  if (isNumberVariant(value)) return fromNumber(value.toDouble());
  switch (value.metaType().id()) {
    case QMetaType::QString:
      return fromString(value.toString());
    case QMetaType::Bool:
      return fromBool(value.toBool());
    case QMetaType::QVariantMap: {
      Object object;
      const QVariantMap map = value.toMap();
      for (auto it = map.begin(); it != map.end(); ++it) object.emplace(it.key(), fromAny(it.value()));
      return fromObject(std::move(object));
    }
    case QMetaType::QVariantHash: {
      Object object;
      const QVariantHash hash = value.toHash();
      for (auto it = hash.begin(); it != hash.end(); ++it) object.emplace(it.key(), fromAny(it.value()));
      return fromObject(std::move(object));
    }
    case QMetaType::QVariantList:
    // `toList` also converts a QStringList, giving one text variant per entry, so both list types
    // share this loop.
    case QMetaType::QStringList: {
      Array array;
      for (const QVariant& element : value.toList()) array.push_back(fromAny(element));
      return fromArray(std::move(array));
    }
    // Null has to be a variant holding nullptr. An invalid, default-made QVariant is not taken as
    // null: it falls through to the throw below and is reported as "invalid".
    case QMetaType::Nullptr:
      return V2JSONValue();
    default:
      break;
  }
  throw V2DynamicAPIError(value.isValid() ? QString::fromLatin1(value.typeName())
                                          : QStringLiteral("invalid"));
}

QVariant V2JSONValue::foundationObject() const {
  switch (kind_) {
    case Kind::string:
      return string_;
    case Kind::number:
      return number_;
    case Kind::boolean:
      return bool_;
    case Kind::object: {
      QVariantMap map;
      for (const auto& [key, value] : object_) map.insert(key, value.foundationObject());
      return map;
    }
    case Kind::array: {
      QVariantList list;
      list.reserve(static_cast<qsizetype>(array_.size()));
      for (const auto& value : array_) list.push_back(value.foundationObject());
      return list;
    }
    case Kind::null:
      break;
  }
  // A valid variant that holds nullptr, not an empty QVariant, so that `fromAny` reads it back as
  // null instead of throwing.
  return QVariant::fromValue(nullptr);
}

V2JSONValue V2JSONValue::fromJson(const nlohmann::json& json) {
  switch (json.type()) {
    case nlohmann::json::value_t::null:
      return V2JSONValue();
    case nlohmann::json::value_t::boolean:
      return fromBool(json.get<bool>());
    // The three number types of the parser merge into one, so whether the source said 5 or 5.0 is
    // no longer known afterwards.
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      return fromNumber(json.get<double>());
    case nlohmann::json::value_t::string:
      return fromString(QString::fromStdString(json.get<std::string>()));
    case nlohmann::json::value_t::array: {
      Array array;
      array.reserve(json.size());
      for (const auto& element : json) array.push_back(fromJson(element));
      return fromArray(std::move(array));
    }
    case nlohmann::json::value_t::object: {
      Object object;
      for (auto it = json.begin(); it != json.end(); ++it) {
        object.insert_or_assign(QString::fromStdString(it.key()), fromJson(it.value()));
      }
      return fromObject(std::move(object));
    }
    default:
      break;
  }
  // Reached for binary or discarded values, which have no JSON form. The function ends without a
  // return, so this call must not come back.
  coding::dataCorrupted({}, QStringLiteral("The data is not a JSON value."));
}

V2JSONValue V2JSONValue::decode(const QByteArray& json) {
  try {
    // The whole buffer must be one JSON value: empty input or text after the value makes the
    // parser throw, and the handler reports that as corrupted data.
    return fromJson(nlohmann::json::parse(json.constBegin(), json.constEnd()));
  } catch (const nlohmann::json::exception& error) {
    coding::dataCorrupted({}, QStringLiteral("The data couldn't be read because it isn't valid JSON (%1).")
                                  .arg(QString::fromUtf8(error.what())));
  }
}

nlohmann::json V2JSONValue::toJson() const {
  switch (kind_) {
    case Kind::string:
      return string_.toStdString();
    case Kind::number:
      // The library would write NaN or infinity as null without complaint; throwing keeps a wrong
      // value from going out unnoticed.
      if (!std::isfinite(number_))
        throw V2EncodingError("Unable to encode a number that is not finite as JSON.");
      // Written as a double, so a whole number such as 5 is encoded as 5.0.
      return number_;
    case Kind::boolean:
      return bool_;
    case Kind::object: {
      // Starting from an explicit object makes an empty map come out as {}; a default-made JSON
      // value would stay null. The array below is started the same way, for [].
      nlohmann::json object = nlohmann::json::object();
      for (const auto& [key, value] : object_) object[key.toStdString()] = value.toJson();
      return object;
    }
    case Kind::array: {
      nlohmann::json array = nlohmann::json::array();
      for (const auto& value : array_) array.push_back(value.toJson());
      return array;
    }
    case Kind::null:
      break;
  }
  return nullptr;
}

QByteArray V2JSONValue::encode() const { return QByteArray::fromStdString(toJson().dump()); }

bool operator==(const V2JSONValue& a, const V2JSONValue& b) {
  // Values of different kinds are never equal, so the number 1 does not match true. Within one
  // kind the stored members are compared, which also means that a NaN is not equal to itself.
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case V2JSONValue::Kind::string:
      return a.string_ == b.string_;
    case V2JSONValue::Kind::number:
      return a.number_ == b.number_;
    case V2JSONValue::Kind::boolean:
      return a.bool_ == b.bool_;
    case V2JSONValue::Kind::object:
      return a.object_ == b.object_;
    case V2JSONValue::Kind::array:
      return a.array_ == b.array_;
    case V2JSONValue::Kind::null:
      return true;
  }
  return false;
}

QVariant unwrapDataMember(const QVariant& object) {
  if (object.metaType().id() == QMetaType::QVariantMap) {
    const QVariantMap map = object.toMap();
    // Presence is what counts: {"data": null} gives null, not the surrounding object. One level is
    // removed, so a "data" member inside the result stays.
    if (const auto it = map.constFind(QStringLiteral("data")); it != map.constEnd()) return it.value();
  }
  return object;
}

}  // namespace mivo
