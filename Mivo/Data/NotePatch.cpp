/*
 * Turns a partial change of a note into a request body and applies the same change locally.
 * wireBody() and applyTo() must cover the same fields, or the local copy drifts from what was
 * sent.
 */
#include "Data/NotePatch.hpp"

#include "Data/V2Date.hpp"

namespace mivo {

QVariantMap NotePatch::wireBody() const {
  QVariantMap sent;
  if (title) sent.insert(QStringLiteral("title"), *title);
  if (body) sent.insert(QStringLiteral("body"), *body);
  if (outgoingLinks) sent.insert(QStringLiteral("outgoingLinks"), linkObjects(*outgoingLinks));
  if (tags) sent.insert(QStringLiteral("tags"), *tags);
  // The whole map is sent, and applyTo() replaces rather than merges, so a set but empty map
  // removes all properties.
  if (properties) {
    QVariantMap values;
    for (auto it = properties->cbegin(); it != properties->cend(); ++it) values.insert(it.key(), it.value());
    sent.insert(QStringLiteral("properties"), values);
  }
  if (icon) sent.insert(QStringLiteral("icon"), *icon);
  if (pinned) sent.insert(QStringLiteral("pinned"), *pinned);
  // The outer optional says whether to send, the inner one what: a time archives, an empty inner
  // value sends null.
  if (archivedAt)
    sent.insert(QStringLiteral("archivedAt"),
                *archivedAt ? QVariant(formatV2Date(**archivedAt)) : QVariant::fromValue(nullptr));
  return sent;
}

void NotePatch::applyTo(Note& note) const {
  if (title) note.title = *title;
  if (body) note.body = *body;
  if (outgoingLinks) note.outgoingLinks = *outgoingLinks;
  if (tags) note.tags = *tags;
  if (properties) note.properties = *properties;
  if (icon) note.icon = *icon;
  if (pinned) note.pinned = *pinned;
  if (archivedAt) note.archivedAt = *archivedAt;
}

// True for an empty patch too; isEmpty() builds on this.
bool NotePatch::changesOnlyText() const { return !tags && !properties && !icon && !pinned && !archivedAt; }

bool NotePatch::isEmpty() const { return !title && !body && !outgoingLinks && changesOnlyText(); }

}  // namespace mivo
