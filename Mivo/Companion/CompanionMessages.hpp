// The companion's wire form: every command and event is one JSON object in UTF-8. Optional
// members without a value are left out; a reader takes a null as absent and ignores unknown
// keys. A missing required key, a value of the wrong JSON type, a string outside an
// enumeration, or bytes that are not standard Base64 make the whole message undecodable.
// Both directions are here: the host decodes commands and encodes events, a phone the reverse.
// Pure functions; any thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "LocalAI/Companion/CompanionRecords.hpp"

namespace mivo {

QString companionProviderRawValue(MivoCompanionProvider provider);
std::optional<MivoCompanionProvider> companionProviderFromRawValue(const QString& raw);

QByteArray encodeCompanionEvent(const MivoCompanionEvent& event);
std::optional<MivoCompanionEvent> decodeCompanionEvent(const QByteArray& json);
QByteArray encodeCompanionCommand(const MivoCompanionCommand& command);
std::optional<MivoCompanionCommand> decodeCompanionCommand(const QByteArray& json);

MivoCompanionEvent companionStatusEvent(const QString& requestID, const QString& message);
MivoCompanionEvent companionTextDeltaEvent(const QString& requestID, const QString& text);

}  // namespace mivo
