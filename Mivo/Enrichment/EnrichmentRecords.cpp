/*
 * Reads loosely typed server JSON into optional values, builds the JSON objects for parsed recipes
 * and itineraries, and turns failures into user texts. The readers chain: jsonMember returns an
 * optional that the typed readers accept as it is, so a missing key and a value of the wrong type
 * both end as an absent value, or an empty list. The two queries on a result derive the job's
 * outcome from its step log and its count of unanswered steps, and change neither.
 */
#include "Enrichment/EnrichmentRecords.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Data/FailureSentence.hpp"

namespace mivo {

// Only objects are walked, so an array cannot be indexed by a path, and a key that itself contains
// a dot cannot be reached. A key that is present with a null value returns a JSON null, not an
// absent value.
std::optional<QJsonValue> jsonMember(const QJsonValue& value, const QString& path) {
  QJsonValue current = value;
  for (const QString& key : path.split(QLatin1Char('.'))) {
    if (!current.isObject()) return std::nullopt;
    const QJsonObject object = current.toObject();
    const auto it = object.constFind(key);
    if (it == object.constEnd()) return std::nullopt;
    current = *it;
  }
  return current;
}

std::optional<QString> jsonTrimmedString(const std::optional<QJsonValue>& value) {
  if (!value || !value->isString()) return std::nullopt;
  QString text = value->toString().trimmed();
  if (text.isEmpty()) return std::nullopt;
  return text;
}

// The two forms differ on fractions: the number 12.9 gives 12 and -12.9 gives -12, while the text
// "12.9" is refused.
std::optional<qint64> jsonIntValue(const std::optional<QJsonValue>& value) {
  if (!value) return std::nullopt;
  if (value->isDouble()) {
    const double number = value->toDouble();
    // 2^63 is the first double outside the signed 64-bit range.
    if (!std::isfinite(number) || number >= 9223372036854775808.0 || number < -9223372036854775808.0)
      return std::nullopt;
    // The range check has to come first: converting a double that does not fit into an integer is
    // undefined behaviour in C++.
    return static_cast<qint64>(std::trunc(number));
  }
  if (value->isString()) {
    const QString text = value->toString();
    qsizetype start = 0;
    if (text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-'))) start = 1;
    // Refuses an empty text and a lone sign, which have no digits for the loop below to look at.
    if (text.size() <= start) return std::nullopt;
    for (qsizetype i = start; i < text.size(); ++i)
      if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9')) return std::nullopt;
    bool ok = false;
    const qint64 number = (text.startsWith(QLatin1Char('+')) ? text.mid(1) : text).toLongLong(&ok);
    // Digits alone do not prove that the number fits: "9223372036854775808" passes the loop and
    // fails here.
    if (!ok) return std::nullopt;
    return number;
  }
  return std::nullopt;
}

QStringList jsonStringList(const std::optional<QJsonValue>& value) {
  QStringList list;
  if (!value || !value->isArray()) return list;
  for (const QJsonValue element : value->toArray())
    if (element.isString()) list << element.toString();
  return list;
}

namespace {

// An absent text is written as an explicit null, so the objects below carry the same keys whatever
// was found.
QJsonValue optionalString(const std::optional<QString>& text) {
  return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

}  // namespace

QJsonObject SelfHostAIRecipe::jsonObject() const {
  return {{QStringLiteral("isRecipe"), true},
          {QStringLiteral("title"), optionalString(title)},
          {QStringLiteral("ingredients"), QJsonArray::fromStringList(ingredients)},
          {QStringLiteral("instructions"), QJsonArray::fromStringList(instructions)},
          {QStringLiteral("tips"), QJsonArray::fromStringList(tips)}};
}

QJsonObject SelfHostAIItineraryDay::jsonObject() const {
  return {{QStringLiteral("day"), optionalString(day)},
          {QStringLiteral("title"), optionalString(title)},
          {QStringLiteral("stops"), QJsonArray::fromStringList(stops)},
          {QStringLiteral("notes"), QJsonArray::fromStringList(notes)}};
}

QJsonObject SelfHostAIItinerary::jsonObject() const {
  QJsonArray dayObjects;
  for (const SelfHostAIItineraryDay& d : days) dayObjects.append(d.jsonObject());
  return {{QStringLiteral("isItinerary"), true},
          {QStringLiteral("title"), optionalString(title)},
          {QStringLiteral("destination"), optionalString(destination)},
          {QStringLiteral("duration"), optionalString(duration)},
          {QStringLiteral("days"), dayObjects},
          {QStringLiteral("tips"), QJsonArray::fromStringList(tips)}};
}

QString SelfHostEnrichmentError::text(Kind kind) {
  switch (kind) {
    case Kind::mediaUnavailable:
      return QStringLiteral("The local server did not return the media bytes.");
    case Kind::undecodableImage:
      return QStringLiteral("The image could not be decoded.");
    case Kind::imageTooLarge:
      return QStringLiteral("The image is too large to process.");
    case Kind::notAnImage:
      return QStringLiteral("The linked resource is not an image.");
    case Kind::notHTML:
      return QStringLiteral("The page is not HTML.");
    case Kind::badResponse:
      return QStringLiteral("The page could not be fetched.");
    case Kind::unparsableAIResponse:
      return QStringLiteral("The local model did not answer with JSON.");
    case Kind::speechNotAuthorized:
      return QStringLiteral(
          "Speech recognition is not authorized — allow it in the system's privacy settings.");
    case Kind::speechUnavailable:
      return QStringLiteral("Speech recognition is unavailable on this computer right now.");
    case Kind::refusedAddress:
      return QStringLiteral("The link points at a local or private address, which enrichment does not read.");
  }
  // Each Kind has its own case and there is no default; a new Kind without a text would end here
  // with an empty message.
  return {};
}

// text() is static and reads only its argument, so it can be called here before kind_ is
// initialised.
SelfHostEnrichmentError::SelfHostEnrichmentError(Kind kind)
    : std::runtime_error(text(kind).toStdString()), kind_(kind) {}

QString failureText(const std::exception& error) { return failureSentence(error).left(160); }

// Skipped steps do not count. With three steps, one skipped and two failed, unansweredSteps must
// be at least 2; if one of the failures did get an answer, the count is 1 and the job does not
// wait. An empty or wholly skipped log gives false.
bool SelfHostEnrichmentResult::waitsForNetwork() const {
  const auto ran = std::count_if(steps.begin(), steps.end(), [](const auto& step) { return !step.skipped; });
  return ran > 0 && unansweredSteps >= ran && allStepsFailure().has_value();
}

// A single successful step is enough to return nothing. A failed step without an error text is
// listed as "name: failed".
std::optional<QString> SelfHostEnrichmentResult::allStepsFailure() const {
  QStringList failures;
  for (const SelfHostEnrichmentStep& step : steps) {
    if (step.skipped) continue;
    if (step.ok) return std::nullopt;
    failures << step.name + QStringLiteral(": ") + step.error.value_or(QStringLiteral("failed"));
  }
  if (failures.isEmpty()) return std::nullopt;
  return failures.join(QStringLiteral("; "));
}

}  // namespace mivo
