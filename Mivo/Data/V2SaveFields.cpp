/*
 * Writes and reads the save document through tables that pair a JSON key with a struct field. A
 * Coder specialisation handles one kind of value, encodeMembers and decodeMembers walk a table
 * with it, and the encodeRecord and decodeRecord overloads list the tables that make up a record.
 * Nested records and lists of records go through small templates that call those overloads again.
 * Because both directions share the tables, a plain member is added in one place and cannot be
 * written under one key and read under another. V2SaveFields::encodeOver and decode are the entry
 * points, and only the details are merged with what was stored before.
 */
#include "Data/V2SaveFields.hpp"

#include <nlohmann/json.hpp>

namespace mivo {

namespace {

using coding::CodingPath;
using coding::ObjectReader;
using Json = nlohmann::json;

// How one kind of member value is written and read.
template <class Value>
struct Coder;

// The optional specialisations keep unset apart from an empty or zero value: an unset field leaves
// its key out of the object, while an empty text is written.
template <>
struct Coder<std::optional<QString>> {
  static void put(Json& object, const char* key, const std::optional<QString>& value) {
    coding::put(object, key, value);
  }
  static std::optional<QString> read(const ObjectReader& reader, const char* key) { return reader.text(key); }
};

// False is a value of its own and is written; only an unset flag is left out.
template <>
struct Coder<std::optional<bool>> {
  static void put(Json& object, const char* key, const std::optional<bool>& value) {
    coding::put(object, key, value);
  }
  static std::optional<bool> read(const ObjectReader& reader, const char* key) { return reader.flag(key); }
};

// Whole numbers have their own reader call, apart from the one for doubles, so the field's type
// decides which numbers are accepted.
template <>
struct Coder<std::optional<qint64>> {
  static void put(Json& object, const char* key, const std::optional<qint64>& value) {
    coding::put(object, key, value);
  }
  static std::optional<qint64> read(const ObjectReader& reader, const char* key) {
    return reader.integer(key);
  }
};

template <>
struct Coder<std::optional<double>> {
  static void put(Json& object, const char* key, const std::optional<double>& value) {
    coding::put(object, key, value);
  }
  static std::optional<double> read(const ObjectReader& reader, const char* key) {
    return reader.number(key);
  }
};

// Unlike the plain QStringList below, this one keeps an absent list distinct from an empty one.
template <>
struct Coder<std::optional<QStringList>> {
  static void put(Json& object, const char* key, const std::optional<QStringList>& value) {
    coding::put(object, key, value);
  }
  static std::optional<QStringList> read(const ObjectReader& reader, const char* key) {
    return reader.texts(key);
  }
};

// A list that is always written (empty too) and read as empty when absent.
template <>
struct Coder<QStringList> {
  static void put(Json& object, const char* key, const QStringList& value) {
    coding::put(object, key, value);
  }
  static QStringList read(const ObjectReader& reader, const char* key) {
    return reader.texts(key).value_or(QStringList());
  }
};

// A JSON object carried as it is.
template <>
struct Coder<std::optional<Json>> {
  static void put(Json& object, const char* key, const std::optional<Json>& value) {
    // Assigning replaces whatever the key held; two nested objects are not merged member by
    // member.
    if (value) object[key] = *value;
  }
  static std::optional<Json> read(const ObjectReader& reader, const char* key) {
    const Json* value = reader.object(key);
    if (!value) return std::nullopt;
    // Copies the object out, so the record does not depend on the parsed document staying alive.
    return *value;
  }
};

// A JSON object whose member names are data rather than fixed keys, such as {"likes": 12, "views":
// 300}, held as a map from name to count.
template <>
struct Coder<std::optional<std::map<QString, qint64>>> {
  using Counts = std::map<QString, qint64>;
  static void put(Json& object, const char* key, const std::optional<Counts>& value) {
    if (!value) return;
    // Starts as an object, so a set but empty map is written as {} and not as null.
    Json counts = Json::object();
    for (const auto& [name, count] : *value) counts[name.toStdString()] = count;
    object[key] = std::move(counts);
  }
  static std::optional<Counts> read(const ObjectReader& reader, const char* key) {
    const Json* value = reader.object(key);
    if (!value) return std::nullopt;
    // A second reader, placed at the path of this key, so that an error in one count names that
    // count and not just the whole object.
    const ObjectReader members(*value, reader.pathTo(key));
    Counts counts;
    // The names come from the object itself, so each one is present and its count is read as
    // required; one bad count fails the whole record.
    for (const auto& item : value->items())
      counts.emplace(QString::fromStdString(item.key()), members.requiredInteger(item.key().c_str()));
    return counts;
  }
};

// One member of a record: its key and the field holding it.
template <class Record, class Value>
struct Member {
  // Only the pointer is kept, so the key must outlive the table; the saveKey constants do.
  const char* key;
  // A pointer to member, not a value: the same row serves any instance of the record, for writing
  // and for reading.
  Value Record::* field;
};

// Record, Value and the row count are deduced from the table, and Value picks the Coder at compile
// time. A table can therefore hold fields of one type only, which is why a record has several. The
// order of rows does not show in the result, since nlohmann::json keeps object members sorted by
// key.
template <class Record, class Value, std::size_t N>
void encodeMembers(Json& object, const Record& record, const Member<Record, Value> (&members)[N]) {
  for (const auto& member : members) Coder<Value>::put(object, member.key, record.*member.field);
}

// Assigns each field in the table, so a member absent from the JSON resets its field to none, or
// to an empty list for a plain QStringList.
template <class Record, class Value, std::size_t N>
void decodeMembers(Record& record, const ObjectReader& reader, const Member<Record, Value> (&members)[N]) {
  for (const auto& member : members) record.*member.field = Coder<Value>::read(reader, member.key);
}

using Fields = V2SaveFields;
using Details = V2SaveFields::Details;
using Step = V2SaveEnrichment::Step;
using Text = std::optional<QString>;
using Flag = std::optional<bool>;
using Integer = std::optional<qint64>;
using Number = std::optional<double>;

// A new text member needs a field, a saveKey constant and a row here. Without the row it compiles
// but is neither sent nor read.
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

constexpr Member<Fields, Flag> kFlags[] = {
    {saveKey::isActivelyProcessing, &Fields::isActivelyProcessing},
    {saveKey::isTextOnly, &Fields::isTextOnly},
};

// Optional lists: a set, empty list is sent as [], which differs from leaving the key out.
constexpr Member<Fields, std::optional<QStringList>> kLists[] = {
    {saveKey::tags, &Fields::tags},
    {saveKey::takeaways, &Fields::takeaways},
};

// Publication time is carried as text and not parsed here.
constexpr Member<Details, Text> kDetailTexts[] = {
    {saveKey::userNote, &Details::userNote},       {saveKey::searchableText, &Details::searchableText},
    {saveKey::caption, &Details::caption},         {saveKey::extractedText, &Details::extractedText},
    {saveKey::author, &Details::author},           {saveKey::authorHandle, &Details::authorHandle},
    {saveKey::publishedAt, &Details::publishedAt}, {saveKey::transcript, &Details::transcript},
    {saveKey::frameText, &Details::frameText},
};

// The two durations are independent members; neither is computed from the other.
constexpr Member<Details, Integer> kDetailIntegers[] = {
    {saveKey::durationSeconds, &Details::durationSeconds},
    {saveKey::durationMs, &Details::durationMs},
};

// Carried without looking inside, so members of a recipe or itinerary unknown to this code survive
// a read and a write.
constexpr Member<Details, std::optional<Json>> kDetailObjects[] = {
    {saveKey::recipe, &Details::recipe},
    {saveKey::itinerary, &Details::itinerary},
    {saveKey::visual, &Details::visual},
};

constexpr Member<Details, std::optional<std::map<QString, qint64>>> kDetailCounts[] = {
    {saveKey::stats, &Details::stats},
};

// These fields are not optional: a default V2SaveEntities is written with four empty lists, and a
// list missing from the JSON comes back empty.
constexpr Member<V2SaveEntities, QStringList> kEntityLists[] = {
    {saveKey::people, &V2SaveEntities::people},
    {saveKey::organizations, &V2SaveEntities::organizations},
    {saveKey::places, &V2SaveEntities::places},
    {saveKey::topics, &V2SaveEntities::topics},
};

// The thumbnail's readUrl and expiresAt have key constants but no row, so they are skipped on
// reading and never sent from this record.
constexpr Member<V2SaveThumbnail, Text> kThumbnailTexts[] = {
    {saveKey::mediaObjectId, &V2SaveThumbnail::mediaObjectId},
    {saveKey::dominantColor, &V2SaveThumbnail::dominantColor},
};
constexpr Member<V2SaveThumbnail, Integer> kThumbnailIntegers[] = {
    {saveKey::width, &V2SaveThumbnail::width},
    {saveKey::height, &V2SaveThumbnail::height},
};
// Written as held; it is not derived from width and height.
constexpr Member<V2SaveThumbnail, Number> kThumbnailNumbers[] = {
    {saveKey::aspectRatio, &V2SaveThumbnail::aspectRatio},
};

constexpr Member<V2SaveResource, Text> kResourceTexts[] = {
    {saveKey::type, &V2SaveResource::type},         {saveKey::name, &V2SaveResource::name},
    {saveKey::url, &V2SaveResource::url},           {saveKey::host, &V2SaveResource::host},
    {saveKey::evidence, &V2SaveResource::evidence}, {saveKey::searchQuery, &V2SaveResource::searchQuery},
};
constexpr Member<V2SaveResource, Number> kResourceNumbers[] = {
    {saveKey::confidence, &V2SaveResource::confidence},
};

// The position is plain data: lists keep the order of their array and are not sorted by it.
constexpr Member<V2SaveMedia, Integer> kMediaIntegers[] = {
    {saveKey::position, &V2SaveMedia::position},
};
constexpr Member<V2SaveMedia, Text> kMediaTexts[] = {
    {saveKey::mediaObjectId, &V2SaveMedia::mediaObjectId},
    {saveKey::kind, &V2SaveMedia::kind},
};

constexpr Member<V2SaveEnrichment, Integer> kEnrichmentIntegers[] = {
    {saveKey::version, &V2SaveEnrichment::version},
};
// "status" and "error" are key constants shared with other records; the object they are nested in
// tells them apart.
constexpr Member<V2SaveEnrichment, Text> kEnrichmentTexts[] = {
    {saveKey::status, &V2SaveEnrichment::status},
    {saveKey::at, &V2SaveEnrichment::at},
    {saveKey::engine, &V2SaveEnrichment::engine},
    {saveKey::error, &V2SaveEnrichment::error},
};

constexpr Member<Step, Text> kStepTexts[] = {
    {saveKey::name, &Step::name},
    {saveKey::error, &Step::error},
    {saveKey::detail, &Step::detail},
};
// A step with `ok` false is written as such, while one with `ok` unset has no "ok" member.
constexpr Member<Step, Flag> kStepFlags[] = {
    {saveKey::ok, &Step::ok},
    {saveKey::skipped, &Step::skipped},
};

// Each record's members, written and read through the same tables.
Json encodeRecord(const V2SaveEntities& entities) {
  Json object = Json::object();
  encodeMembers(object, entities, kEntityLists);
  return object;
}
void decodeRecord(V2SaveEntities& entities, const ObjectReader& reader) {
  decodeMembers(entities, reader, kEntityLists);
}

Json encodeRecord(const V2SaveThumbnail& thumbnail) {
  // A default Json is null, so without this a thumbnail with no member set would be written as
  // null instead of {}.
  Json object = Json::object();
  encodeMembers(object, thumbnail, kThumbnailTexts);
  encodeMembers(object, thumbnail, kThumbnailIntegers);
  encodeMembers(object, thumbnail, kThumbnailNumbers);
  return object;
}
void decodeRecord(V2SaveThumbnail& thumbnail, const ObjectReader& reader) {
  decodeMembers(thumbnail, reader, kThumbnailTexts);
  decodeMembers(thumbnail, reader, kThumbnailIntegers);
  decodeMembers(thumbnail, reader, kThumbnailNumbers);
}

Json encodeRecord(const V2SaveResource& resource) {
  Json object = Json::object();
  encodeMembers(object, resource, kResourceTexts);
  encodeMembers(object, resource, kResourceNumbers);
  return object;
}
void decodeRecord(V2SaveResource& resource, const ObjectReader& reader) {
  decodeMembers(resource, reader, kResourceTexts);
  decodeMembers(resource, reader, kResourceNumbers);
}

Json encodeRecord(const V2SaveMedia& media) {
  Json object = Json::object();
  encodeMembers(object, media, kMediaIntegers);
  encodeMembers(object, media, kMediaTexts);
  return object;
}
void decodeRecord(V2SaveMedia& media, const ObjectReader& reader) {
  decodeMembers(media, reader, kMediaIntegers);
  decodeMembers(media, reader, kMediaTexts);
}

Json encodeRecord(const Step& step) {
  Json object = Json::object();
  encodeMembers(object, step, kStepTexts);
  encodeMembers(object, step, kStepFlags);
  return object;
}
void decodeRecord(Step& step, const ObjectReader& reader) {
  decodeMembers(step, reader, kStepTexts);
  decodeMembers(step, reader, kStepFlags);
}

// The records holding lists of records, defined below the list helpers.
Json encodeRecord(const V2SaveEnrichment& enrichment);
// The templates below find by ordinary lookup only the overloads declared before them, and
// argument-dependent lookup does not search this unnamed namespace. An overload for a new record
// type must therefore be declared above the templates too.
void decodeRecord(V2SaveEnrichment& enrichment, const ObjectReader& reader);
void decodeRecord(Details& details, const ObjectReader& reader);

// Keeps the order of the vector; an empty vector gives [].
template <class Record>
Json encodeList(const std::vector<Record>& records) {
  Json list = Json::array();
  for (const Record& record : records) list.push_back(encodeRecord(record));
  return list;
}

// Has the shape the reader's record and records calls take as a callback: a JSON value and its
// path in, a finished record out. The path is passed on so that errors deep inside a list still
// name their full place.
template <class Record>
Record decodeOne(const Json& value, const CodingPath& at) {
  Record record;
  decodeRecord(record, ObjectReader(value, at));
  return record;
}

// An unset list writes no key, a set but empty one writes [].
template <class Record>
void putList(Json& object, const char* key, const std::optional<std::vector<Record>>& records) {
  if (records) object[key] = encodeList(*records);
}

// Record appears only in the result, so callers must name it, as in readList<Step>.
template <class Record>
std::optional<std::vector<Record>> readList(const ObjectReader& reader, const char* key) {
  return reader.records(key, &decodeOne<Record>);
}

template <class Record>
std::optional<Record> readRecord(const ObjectReader& reader, const char* key) {
  return reader.record(key, &decodeOne<Record>);
}

Json encodeRecord(const V2SaveEnrichment& enrichment) {
  Json object = Json::object();
  encodeMembers(object, enrichment, kEnrichmentIntegers);
  encodeMembers(object, enrichment, kEnrichmentTexts);
  putList(object, saveKey::steps, enrichment.steps);
  return object;
}
void decodeRecord(V2SaveEnrichment& enrichment, const ObjectReader& reader) {
  decodeMembers(enrichment, reader, kEnrichmentIntegers);
  decodeMembers(enrichment, reader, kEnrichmentTexts);
  // Steps are read through decodeOne<Step>, which leads back to the decodeRecord overload for
  // Step.
  enrichment.steps = readList<Step>(reader, saveKey::steps);
}

// Writes into an object it is given, where the encodeRecord overloads create their own; encodeOver
// relies on this to start from the stored details. Only set members are assigned, so the others in
// `object` stay as they were.
void encodeInto(Json& object, const Details& details) {
  encodeMembers(object, details, kDetailTexts);
  encodeMembers(object, details, kDetailIntegers);
  encodeMembers(object, details, kDetailObjects);
  encodeMembers(object, details, kDetailCounts);
  // The stored list is replaced as a whole; slides are not matched up one by one.
  putList(object, saveKey::media, details.media);
}
void decodeRecord(Details& details, const ObjectReader& reader) {
  decodeMembers(details, reader, kDetailTexts);
  decodeMembers(details, reader, kDetailIntegers);
  decodeMembers(details, reader, kDetailObjects);
  decodeMembers(details, reader, kDetailCounts);
  details.media = readList<V2SaveMedia>(reader, saveKey::media);
}

template <class Record>
void putRecord(Json& object, const char* key, const std::optional<Record>& record) {
  if (record) object[key] = encodeRecord(*record);
}

}  // namespace

// Stored {"caption": "a", "author": "b"} with only the caption set to "c" gives {"caption": "c",
// "author": "b"}. An unset field therefore means "keep", and cannot remove a stored member. The
// stored JSON is copied, not changed.
Json V2SaveFields::Details::encodeOver(const Json& stored) const {
  Json object = stored.is_object() ? stored : Json::object();
  encodeInto(object, *this);
  return object;
}

// The nullptr becomes a JSON null, which is not an object, so no stored details are found and the
// set members stand alone.
Json V2SaveFields::encode() const { return encodeOver(nullptr); }

Json V2SaveFields::encodeOver(const Json& save) const {
  // Starts empty and not from `save`: the result is a patch holding what this record sets. Stored
  // members outside the details are not repeated in it.
  Json object = Json::object();
  encodeMembers(object, *this, kTexts);
  encodeMembers(object, *this, kFlags);
  encodeMembers(object, *this, kLists);
  putRecord(object, saveKey::entities, entities);
  putList(object, saveKey::resources, resources);
  putRecord(object, saveKey::thumbnail, thumbnail);
  // With details unset the key is left out altogether, even when `save` has details. With details
  // set but empty, the stored ones are written back unchanged.
  if (details) {
    const Json* stored = nullptr;
    // `stored` points into `save`, which outlives its use here; it stays null when there is no
    // save or it has no details.
    if (save.is_object())
      if (const auto it = save.find(saveKey::details); it != save.end()) stored = &*it;
    // An absent stored value is passed as a JSON null, which Details::encodeOver treats as an
    // empty start.
    object[saveKey::details] = details->encodeOver(stored ? *stored : Json());
  }
  putRecord(object, saveKey::enrichment, enrichment);
  return object;
}

// `path` is where `object` sits in the whole answer, so that errors are named from the root. The
// first member of a wrong type throws and no partly filled record is returned.
V2SaveFields V2SaveFields::decode(const Json& object, const CodingPath& path) {
  const ObjectReader reader(object, path);
  V2SaveFields fields;
  decodeMembers(fields, reader, kTexts);
  decodeMembers(fields, reader, kFlags);
  decodeMembers(fields, reader, kLists);
  fields.entities = readRecord<V2SaveEntities>(reader, saveKey::entities);
  fields.resources = readList<V2SaveResource>(reader, saveKey::resources);
  fields.thumbnail = readRecord<V2SaveThumbnail>(reader, saveKey::thumbnail);
  // Details are read only into the fields they have; to keep other stored members when writing,
  // the raw save must be handed to encodeOver.
  fields.details = readRecord<Details>(reader, saveKey::details);
  fields.enrichment = readRecord<V2SaveEnrichment>(reader, saveKey::enrichment);
  return fields;
}

}  // namespace mivo
