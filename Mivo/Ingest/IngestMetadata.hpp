// Reading the downloader's "--dump-single-json" answer into the metadata of a post: texts,
// author, date, duration, thumbnail, counts, the items of a multi-item post, whether it is a
// video and whether English captions are on offer. Values of the wrong kind count as absent;
// nothing here fails. Pure; any thread.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QUrl>
#include <optional>

#include "Ingest/IngestRecords.hpp"

namespace mivo::ingest {

SelfHostIngestMetadata metadataFromJSON(const QJsonObject& object, const QUrl& link);
std::optional<QString> jsonString(const QJsonValue& value);
std::optional<qint64> jsonInt(const QJsonValue& value);
std::optional<QString> uploadDateTimestamp(const std::optional<QString>& text);
bool isVideoObject(const QJsonObject& object);
SelfHostIngestEntry entryFromJSON(const QJsonObject& object);
std::optional<QUrl> bestThumbnailURL(const QJsonValue& value);

}  // namespace mivo::ingest
