// What every list of notes shows the same way: a row's note id, title and symbol, under the first
// three user roles of each notes list model. Pure; GUI thread, as the models that use it.
#pragma once

#include <QString>
#include <QVariant>
#include <optional>

#include "Data/Note.hpp"

namespace mivo::noterows {

inline constexpr int kNoteIdRole = Qt::UserRole + 1;
inline constexpr int kTitleRole = Qt::UserRole + 2;
inline constexpr int kIconRole = Qt::UserRole + 3;

// The value of `role` for `note` when it is one the lists share; nothing otherwise.
inline std::optional<QVariant> sharedData(const Note& note, int role) {
  switch (role) {
    case kNoteIdRole:
      return note.id();
    case Qt::DisplayRole:
    case kTitleRole:
      return note.displayTitle();
    case kIconRole:
      return note.icon.value_or(QStringLiteral("doc.text"));
    default:
      return std::nullopt;
  }
}

}  // namespace mivo::noterows
