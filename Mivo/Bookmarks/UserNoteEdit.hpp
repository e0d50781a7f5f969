// The edit of a save's own note ("details.userNote"), the one field its detail page edits:
// `userNoteEdit` from the note as the editor opened to the note written (trimmed; blank removes
// it), and `userNoteOf` the note in a write's fields. Plain values; any thread.
#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>

#include "Data/RecordEdit.hpp"

namespace mivo {

RecordEdit userNoteEdit(const std::optional<QString>& started, const QString& note);
std::optional<QString> userNoteOf(const QVariantMap& fields);

}  // namespace mivo
