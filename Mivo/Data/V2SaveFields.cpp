#include "Data/V2SaveFields.hpp"

#include <nlohmann/json.hpp>

namespace mivo {

namespace {

template <class Record, class Value>
struct Member {
  const char* key;
  Value Record::* field;
};

using Fields = V2SaveFields;
using Text = std::optional<QString>;

constexpr Member<Fields, Text> kTexts[] = {
    {saveKey::displayTitle, &Fields::displayTitle},
    {saveKey::previewText, &Fields::previewText},
    {saveKey::status, &Fields::status},
    {saveKey::statusReason, &Fields::statusReason},
    {saveKey::sourcePlatform, &Fields::sourcePlatform},
    {saveKey::sourcePermalinkUrl, &Fields::sourcePermalinkUrl},
    {saveKey::sourceOriginalSharedUrl, &Fields::sourceOriginalSharedUrl},
    {saveKey::category, &Fields::category},
    {saveKey::type, &Fields::type},
    {saveKey::mediaKind, &Fields::mediaKind},
    {saveKey::contentTypeIcon, &Fields::contentTypeIcon},
    {saveKey::primaryMediaId, &Fields::primaryMediaId},
    {saveKey::thumbnailMediaId, &Fields::thumbnailMediaId},
    {saveKey::platformDisplayName, &Fields::platformDisplayName},
    {saveKey::sourceHost, &Fields::sourceHost},
    {saveKey::clientRequestId, &Fields::clientRequestId},
    {saveKey::mediaIntent, &Fields::mediaIntent},
};

constexpr Member<Fields, std::optional<bool>> kFlags[] = {
    {saveKey::isActivelyProcessing, &Fields::isActivelyProcessing},
    {saveKey::isTextOnly, &Fields::isTextOnly},
};

constexpr Member<Fields, std::optional<QStringList>> kLists[] = {
    {saveKey::tags, &Fields::tags},
    {saveKey::takeaways, &Fields::takeaways},
};

constexpr Member<Fields::Details, Text> kDetailTexts[] = {
    {saveKey::userNote, &Fields::Details::userNote},
    {saveKey::searchableText, &Fields::Details::searchableText},
    {saveKey::caption, &Fields::Details::caption},
};

constexpr Member<V2SaveEntities, QStringList> kEntityLists[] = {
    {saveKey::people, &V2SaveEntities::people},
    {saveKey::organizations, &V2SaveEntities::organizations},
    {saveKey::places, &V2SaveEntities::places},
    {saveKey::topics, &V2SaveEntities::topics},
};

template <class Record, class Value, std::size_t N>
void encodeMembers(nlohmann::json& object, const Record& record, const Member<Record, Value> (&members)[N]) {
  for (const auto& member : members) coding::put(object, member.key, record.*member.field);
}

template <class Record, class Value, std::size_t N, class Read>
void decodeMembers(Record& record, const Member<Record, Value> (&members)[N], Read read) {
  for (const auto& member : members) record.*member.field = read(member.key);
}

}  // namespace

nlohmann::json V2SaveFields::encode() const {
  nlohmann::json object = nlohmann::json::object();
  encodeMembers(object, *this, kTexts);
  encodeMembers(object, *this, kFlags);
  encodeMembers(object, *this, kLists);
  if (entities) {
    nlohmann::json found = nlohmann::json::object();
    encodeMembers(found, *entities, kEntityLists);
    object[saveKey::entities] = std::move(found);
  }
  if (details) {
    nlohmann::json inner = nlohmann::json::object();
    encodeMembers(inner, *details, kDetailTexts);
    object[saveKey::details] = std::move(inner);
  }
  return object;
}

V2SaveFields V2SaveFields::decode(const nlohmann::json& object, const coding::CodingPath& path) {
  const coding::ObjectReader reader(object, path);
  V2SaveFields fields;
  decodeMembers(fields, kTexts, [&reader](const char* key) { return reader.text(key); });
  decodeMembers(fields, kFlags, [&reader](const char* key) { return reader.flag(key); });
  decodeMembers(fields, kLists, [&reader](const char* key) { return reader.texts(key); });
  fields.entities =
      reader.record(saveKey::entities, [](const nlohmann::json& value, const coding::CodingPath& at) {
        const coding::ObjectReader found(value, at);
        V2SaveEntities entities;
        decodeMembers(entities, kEntityLists,
                      [&found](const char* key) { return found.texts(key).value_or(QStringList()); });
        return entities;
      });
  fields.details =
      reader.record(saveKey::details, [](const nlohmann::json& value, const coding::CodingPath& at) {
        const coding::ObjectReader inner(value, at);
        Details details;
        decodeMembers(details, kDetailTexts, [&inner](const char* key) { return inner.text(key); });
        return details;
      });
  return fields;
}

}  // namespace mivo
