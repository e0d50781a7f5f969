/*
 * Translates command and event structs to JSON text and back, in encode and decode pairs that must
 * agree on key names. Enumerations travel as names taken from constant tables, where a name's
 * position is the enum's value. Decoding goes through small typed readers that throw Undecodable
 * at the first broken rule; the public decoders turn that into nullopt, so a caller gets a whole
 * message or nothing. No state is kept between calls.
 */
#include "Companion/CompanionMessages.hpp"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace mivo {
namespace {

using nlohmann::json;

// Thrown inside a decoder when the message breaks a rule; turned into "undecodable".
struct Undecodable : std::runtime_error {
  Undecodable() : std::runtime_error("undecodable companion message") {}
};

std::string utf8(const QString& text) { return text.toStdString(); }
QString qt(const std::string& text) { return QString::fromStdString(text); }

// Folds a missing key and an explicit null into nullptr, which is what makes the two equal for the
// readers built on it. The pointer refers into the object and is valid only while that object
// lives.
const json* member(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

// A null counts as missing here as well, because the lookup goes through member. The returned
// reference points into the object, so the object must outlive it.
const json& required(const json& object, const char* key) {
  const json* value = member(object, key);
  if (!value) throw Undecodable();
  return *value;
}

QString asString(const json& value) {
  if (!value.is_string()) throw Undecodable();
  return qt(value.get<std::string>());
}

// The parser keeps non-negative integers as unsigned 64-bit values, so one above INT64_MAX has to
// be refused before the signed conversion: 9223372036854775807 passes, 9223372036854775808 does
// not. A number written as 3.0 is a floating-point value and is refused too.
qint64 asInteger(const json& value) {
  if (!value.is_number_integer()) throw Undecodable();
  if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(INT64_MAX))
    throw Undecodable();
  return value.get<std::int64_t>();
}

bool asBool(const json& value) {
  if (!value.is_boolean()) throw Undecodable();
  return value.get<bool>();
}

// Characters outside Latin-1 become a question mark in toLatin1, which is not in the Base64
// alphabet, so they abort the decoding. Encoding the result again admits just one spelling per
// value: for the single byte "A" that is "QQ==", while "QQ" and "QR==" are refused. An empty
// string gives empty bytes.
QByteArray asBytes(const json& value) {
  const QString text = asString(value);
  auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  // Standard alphabet, padded, nothing else.
  if (!decoded || text.size() % 4 != 0 || text.toLatin1() != decoded.decoded.toBase64()) throw Undecodable();
  return decoded.decoded;
}

// Absent or null gives nullopt, but a present value of another type throws, so a wrong type is not
// passed over as if the field were missing.
std::optional<QString> optionalString(const json& object, const char* key) {
  const json* value = member(object, key);
  if (!value) return std::nullopt;
  return asString(*value);
}

// The index of the matching name is cast straight to the enum, so "chunk" in kStages becomes the
// stage with value 1. The comparison is exact, including upper and lower case.
template <class Enum, std::size_t N>
Enum asEnum(const json& value, const std::array<const char*, N>& names) {
  const std::string text = utf8(asString(value));
  for (std::size_t i = 0; i < N; ++i)
    if (text == names[i]) return static_cast<Enum>(i);
  throw Undecodable();
}

template <class Enum, std::size_t N>
const char* nameOf(Enum value, const std::array<const char*, N>& names) {
  // The checked at() throws std::out_of_range for an enum value with no name in the table, rather
  // than reading past its end.
  return names.at(static_cast<std::size_t>(value));
}

// These tables must list the names in the declaration order of their enums. A name inserted in the
// wrong place would shift the meaning of those after it, in both directions.
constexpr std::array<const char*, 3> kProviders{"lmStudio", "selectedCLI", "onDevice"};
constexpr std::array<const char*, 4> kCommandKinds{"generate", "attachment", "cancel", "ping"};
constexpr std::array<const char*, 3> kStages{"begin", "chunk", "complete"};
// In the order of MivoCompanionEvent::Kind.
constexpr std::array<const char*, 9> kEventKinds{"started",   "status", "sources",   "textDelta", "completed",
                                                 "cancelled", "failed", "connected", "pong"};

// Tests for a value, not for content: an empty string is still written as "" and comes back as an
// empty string, while nullopt leaves the key out.
void put(json& object, const char* key, const std::optional<QString>& value) {
  if (value) object[key] = utf8(*value);
}

json encodeMetadata(const MivoCompanionAttachmentMetadata& metadata) {
  return json{{"id", utf8(metadata.id)},
              {"filename", utf8(metadata.filename)},
              {"contentType", utf8(metadata.contentType)},
              {"byteCount", metadata.byteCount},
              {"sha256", utf8(metadata.sha256)}};
}

// All five members are required. Only their types are checked: the sign of byteCount and the form
// of sha256 are left to the caller.
MivoCompanionAttachmentMetadata decodeMetadata(const json& value) {
  if (!value.is_object()) throw Undecodable();
  MivoCompanionAttachmentMetadata metadata;
  metadata.id = asString(required(value, "id"));
  metadata.filename = asString(required(value, "filename"));
  metadata.contentType = asString(required(value, "contentType"));
  metadata.byteCount = asInteger(required(value, "byteCount"));
  metadata.sha256 = asString(required(value, "sha256"));
  return metadata;
}

// Keeps an absent array (nullopt) apart from an empty one (an empty vector). The decode callback
// throws for a bad item, and that fails the whole message instead of dropping the item.
template <class T, class Decode>
std::optional<std::vector<T>> optionalArray(const json& object, const char* key, Decode decode) {
  const json* value = member(object, key);
  if (!value) return std::nullopt;
  if (!value->is_array()) throw Undecodable();
  std::vector<T> items;
  items.reserve(value->size());
  for (const json& item : *value) items.push_back(decode(item));
  return items;
}

json parseObject(const QByteArray& text) {
  // The last argument turns off parser exceptions, so malformed or empty text yields a discarded
  // value. Valid JSON that is not an object, such as an array, is refused by the same test.
  json parsed = json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) throw Undecodable();
  return parsed;
}

QByteArray dump(const json& object) { return QByteArray::fromStdString(object.dump()); }

}  // namespace

QString companionProviderRawValue(MivoCompanionProvider provider) {
  return QString::fromLatin1(nameOf(provider, kProviders));
}

// Reads the same table as the decoders but answers an unknown name with nullopt, since callers
// outside a decoder have no handler for Undecodable.
std::optional<MivoCompanionProvider> companionProviderFromRawValue(const QString& raw) {
  for (std::size_t i = 0; i < kProviders.size(); ++i)
    if (raw == QLatin1String(kProviders[i])) return static_cast<MivoCompanionProvider>(i);
  return std::nullopt;
}

// Writes whichever fields are set, without checking that they suit the event's kind. A new field
// must be added here and in decodeCompanionEvent under the same key.
QByteArray encodeCompanionEvent(const MivoCompanionEvent& event) {
  json object{{"kind", nameOf(event.kind, kEventKinds)}, {"requestID", utf8(event.requestID)}};
  put(object, "text", event.text);
  put(object, "message", event.message);
  // An engaged but empty list is written as [], so the reader can tell "no sources found" from "no
  // sources field".
  if (event.sources) {
    json sources = json::array();
    for (const MivoCompanionSource& source : *event.sources) {
      json item{{"id", utf8(source.id)}, {"title", utf8(source.title)}};
      put(item, "thumbnailURL", source.thumbnailURL);
      put(item, "category", source.category);
      sources.push_back(std::move(item));
    }
    object["sources"] = std::move(sources);
  }
  put(object, "macName", event.macName);
  put(object, "cliProviderID", event.cliProviderID);
  put(object, "cliProviderName", event.cliProviderName);
  if (event.configuredProvider) object["configuredProvider"] = nameOf(*event.configuredProvider, kProviders);
  if (event.providerReady) object["providerReady"] = *event.providerReady;
  put(object, "providerStatus", event.providerStatus);
  return dump(object);
}

// Only kind and requestID are required. A missing field that a certain kind needs does not fail
// the decoding, so code using the event has to test each optional.
std::optional<MivoCompanionEvent> decodeCompanionEvent(const QByteArray& text) {
  try {
    const json object = parseObject(text);
    MivoCompanionEvent event;
    event.kind = asEnum<MivoCompanionEvent::Kind>(required(object, "kind"), kEventKinds);
    event.requestID = asString(required(object, "requestID"));
    event.text = optionalString(object, "text");
    event.message = optionalString(object, "message");
    event.sources = optionalArray<MivoCompanionSource>(object, "sources", [](const json& item) {
      if (!item.is_object()) throw Undecodable();
      return MivoCompanionSource{asString(required(item, "id")), asString(required(item, "title")),
                                 optionalString(item, "thumbnailURL"), optionalString(item, "category")};
    });
    event.macName = optionalString(object, "macName");
    event.cliProviderID = optionalString(object, "cliProviderID");
    event.cliProviderName = optionalString(object, "cliProviderName");
    // The provider name is checked only if the key is present; an unknown name then makes the
    // whole event undecodable.
    if (const json* provider = member(object, "configuredProvider"))
      event.configuredProvider = asEnum<MivoCompanionProvider>(*provider, kProviders);
    if (const json* ready = member(object, "providerReady")) event.providerReady = asBool(*ready);
    event.providerStatus = optionalString(object, "providerStatus");
    return event;
  } catch (const Undecodable&) {
    // Undecodable and json::exception share no base below std::exception, so each needs its own
    // handler. Other exceptions, such as a failed allocation, pass through to the caller.
    return std::nullopt;
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

// The counterpart of decodeCompanionCommand. As with events, fields are written because they are
// set, not because the kind calls for them.
QByteArray encodeCompanionCommand(const MivoCompanionCommand& command) {
  json object{{"kind", nameOf(command.kind, kCommandKinds)}, {"requestID", utf8(command.requestID)}};
  if (command.provider) object["provider"] = nameOf(*command.provider, kProviders);
  put(object, "prompt", command.prompt);
  if (command.history) {
    json history = json::array();
    for (const auto& turn : *command.history)
      history.push_back(json{{"role", utf8(turn.role)}, {"content", utf8(turn.content)}});
    object["history"] = std::move(history);
  }
  put(object, "accountHash", command.accountHash);
  put(object, "expectedCLIProviderID", command.expectedCLIProviderID);
  if (command.attachments) {
    json attachments = json::array();
    for (const auto& metadata : *command.attachments) attachments.push_back(encodeMetadata(metadata));
    object["attachments"] = std::move(attachments);
  }
  if (command.transfer) {
    const MivoCompanionAttachmentTransfer& transfer = *command.transfer;
    json step{{"stage", nameOf(transfer.stage, kStages)},
              {"attachmentID", utf8(transfer.attachmentID)},
              {"chunkCount", transfer.chunkCount}};
    // metadata, chunkIndex and data are independent of the stage here; the code that builds the
    // transfer decides which of them a step carries.
    if (transfer.metadata) step["metadata"] = encodeMetadata(*transfer.metadata);
    if (transfer.chunkIndex) step["chunkIndex"] = *transfer.chunkIndex;
    // Padded standard Base64 is the one form asBytes accepts, so the URL-safe or unpadded variant
    // must not be used here.
    if (transfer.data) step["data"] = transfer.data->toBase64().toStdString();
    object["transfer"] = std::move(step);
  }
  return dump(object);
}

std::optional<MivoCompanionCommand> decodeCompanionCommand(const QByteArray& text) {
  try {
    const json object = parseObject(text);
    MivoCompanionCommand command;
    command.kind = asEnum<MivoCompanionCommand::Kind>(required(object, "kind"), kCommandKinds);
    command.requestID = asString(required(object, "requestID"));
    if (const json* provider = member(object, "provider"))
      command.provider = asEnum<MivoCompanionProvider>(*provider, kProviders);
    command.prompt = optionalString(object, "prompt");
    command.history = optionalArray<MivoCompanionHistoryMessage>(object, "history", [](const json& item) {
      if (!item.is_object()) throw Undecodable();
      return MivoCompanionHistoryMessage{asString(required(item, "role")),
                                         asString(required(item, "content"))};
    });
    command.accountHash = optionalString(object, "accountHash");
    command.expectedCLIProviderID = optionalString(object, "expectedCLIProviderID");
    command.attachments = optionalArray<MivoCompanionAttachmentMetadata>(
        object, "attachments", [](const json& item) { return decodeMetadata(item); });
    // The nested object follows the same rules as the outer one: stage, attachmentID and
    // chunkCount are required, and an error in any member discards the entire command.
    if (const json* step = member(object, "transfer")) {
      if (!step->is_object()) throw Undecodable();
      MivoCompanionAttachmentTransfer transfer;
      transfer.stage = asEnum<MivoCompanionAttachmentTransfer::Stage>(required(*step, "stage"), kStages);
      transfer.attachmentID = asString(required(*step, "attachmentID"));
      if (const json* metadata = member(*step, "metadata")) transfer.metadata = decodeMetadata(*metadata);
      // Only the integer type is checked. Whether chunkIndex is non-negative and below chunkCount
      // is for the receiver of the transfer to test.
      if (const json* index = member(*step, "chunkIndex")) transfer.chunkIndex = asInteger(*index);
      transfer.chunkCount = asInteger(required(*step, "chunkCount"));
      if (const json* data = member(*step, "data")) transfer.data = asBytes(*data);
      command.transfer = std::move(transfer);
    }
    return command;
  } catch (const Undecodable&) {
    return std::nullopt;
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

// A status carries its words in message, whereas a text delta uses text. Mixing them up would
// still encode and decode, but leave the field the reader looks at empty.
MivoCompanionEvent companionStatusEvent(const QString& requestID, const QString& message) {
  MivoCompanionEvent event;
  event.kind = MivoCompanionEvent::Kind::status;
  event.requestID = requestID;
  event.message = message;
  return event;
}

MivoCompanionEvent companionTextDeltaEvent(const QString& requestID, const QString& text) {
  MivoCompanionEvent event;
  event.kind = MivoCompanionEvent::Kind::textDelta;
  event.requestID = requestID;
  event.text = text;
  return event;
}

}  // namespace mivo
