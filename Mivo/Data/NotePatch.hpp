// NotePatch: a change of some of one note's fields, sent as the body of its PATCH "notes/<id>"
// and laid the same way on the local copy. A field left unset is neither sent nor changed. A plain
// value; any thread.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>
#include <vector>

#include "Data/LinkRef.hpp"
#include "Data/Note.hpp"

namespace mivo {

struct NotePatch {
  std::optional<QString> title;
  std::optional<QString> body;
  std::optional<std::vector<LinkRef>> outgoingLinks;
  std::optional<QStringList> tags;
  std::optional<QMap<QString, QString>> properties;
  std::optional<QString> icon;
  std::optional<bool> pinned;
  // Archived at this point in time (seconds since 1970), or restored (an empty inner value).
  std::optional<std::optional<double>> archivedAt;

  // The PATCH body: a member per field set, points in time as v2 texts, a restore as null.
  QVariantMap wireBody() const;
  // The fields set, written into `note`.
  void applyTo(Note& note) const;
  // Whether it changes nothing but the text: title, body and the links read from it.
  bool changesOnlyText() const;
  bool isEmpty() const;
};

}  // namespace mivo
