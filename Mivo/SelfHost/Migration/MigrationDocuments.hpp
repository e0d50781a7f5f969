// The pure rules of a migration over JSON documents: the items of a page, the media a save
// names and their types, the rewrite of media references through the media map, the ids a
// listing holds, collection and member lists, and the deterministic id of an item that has
// none (so a resume or a retry never makes it twice). Stateless; any thread.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <set>

namespace mivo {

// The page's item objects: `itemsKey` ("items", else "data") when it holds objects only, else
// "data"."items", else none.
QJsonArray pageItems(const QJsonObject& reply, const QString& itemsKey);
// The reply's "paging"."nextCursor" when it is a non-empty string.
std::optional<QString> nextCursor(const QJsonObject& reply);

// The media ids a save names, in order, repeats kept.
QStringList mediaIDs(const QJsonObject& document);
std::optional<QString> mediaMimeType(const QString& id, const QJsonObject& document);
// Replaces every media reference found in `map`; everything else stays.
void rewriteMediaReferences(QJsonObject& document, const std::map<QString, QString>& map);
// Adds each item's "id" (else "documentId") string to `ids`.
void collectDocumentIDs(const QJsonArray& items, std::set<QString>& ids);

// The collections of a custom-collections answer ("data"."collections", else "data").
QJsonArray collectionList(const QJsonObject& reply);
// The members of a collection's items answer ("data"."items", else "data").
QJsonArray memberList(const QJsonObject& reply);
// Each member's "bookmarkId", else its "id"; members with neither are left out.
QStringList memberIDs(const QJsonArray& members);

// The compact JSON of the object with its members in sorted order.
QByteArray canonicalJSON(const QJsonObject& object);
// A 36-character upper-case UUID-shaped id from the SHA-256 of `scope`, a newline and the
// item's canonical JSON: the same item in the same place always gets the same id.
QString deterministicID(const QString& scope, const QJsonObject& item);

QString stringMember(const QJsonObject& object, const char* name);

}  // namespace mivo
