// What the profile endpoints read from the server's answers: picks with their outside items and
// plans with their content (the application's records, read leniently from the untyped answers:
// a list or an object under a few known keys, also inside "data"), and the notes answers, whose
// notes are read strictly into the application's Note (Data/Note.hpp). Points in time are seconds
// since 1970. Plain values and pure functions; any thread.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>
#include <vector>

#include "Data/Note.hpp"
#include "Data/PickRecords.hpp"

namespace mivo {

// Picks and plans are the application's own records (Data/PickRecords.hpp), read here from the
// server's answers.

// The notes list answer under "items", "notes" or "data", with the cursor of the next page
// ("paging.nextCursor", a text; none at the end); each note as Note::decodeV2 reads it, `now`
// (the current time when not given) standing in for unreadable dates. Throws
// coding::JSONDecodingError.
struct V2NoteListResponseDTO {
  std::vector<Note> items;
  std::optional<QString> nextCursor;
  static V2NoteListResponseDTO decodeV2(const QByteArray& body);
  static V2NoteListResponseDTO decodeV2(const QByteArray& body, double now);
};

// The answer to a note's creation or change: the note under "note", under "data" (also nested)
// or the answer itself, read as Note::decodeV2 reads it. Throws coding::JSONDecodingError.
struct V2NoteResponseDTO {
  Note note;
  static V2NoteResponseDTO decodeV2(const QByteArray& body);
  static V2NoteResponseDTO decodeV2(const QByteArray& body, double now);
};

// The array of objects under the first of `keys` that holds one (or the value itself), also
// inside "data"; never fails.
QVariantList jsonObjectArray(const QVariant& value, const QStringList& keys);
// The object under the first of `keys` that holds one, also inside "data", else the value.
QVariantMap jsonObject(const QVariant& value, const QStringList& keys = {});

// `signedInUserID` stands in for a pick's missing owner (empty when nobody is signed in).
std::optional<VornPick> pickFromJSON(const QVariantMap& object, const QString& signedInUserID);
std::optional<Plan> planFromJSON(const QVariantMap& object);
// Strict: a required key missing, or any key of the wrong type, gives none.
std::optional<PickExternalItem> pickExternalItemFromJSON(const QVariant& value);
std::optional<PlanContent> planContentFromJSON(const QVariant& value);

}  // namespace mivo
