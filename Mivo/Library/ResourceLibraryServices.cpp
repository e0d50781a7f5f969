/*
 * Forwards owner lookups and link opening to the callbacks in the context, tolerating unset ones,
 * and signals owner changes.
 */
#include "Library/ResourceLibraryServices.hpp"

#include "Library/SearchLinks.hpp"

namespace mivo {

// context_ is declared before lastOwner_, so activeOwnerID() already has its callback here.
ResourceLibraryServices::ResourceLibraryServices(Context context, QObject* parent)
    : QObject(parent), context_(std::move(context)), lastOwner_(activeOwnerID()) {}

std::optional<QString> ResourceLibraryServices::activeOwnerID() const {
  return context_.activeOwnerID ? context_.activeOwnerID() : std::nullopt;
}

bool ResourceLibraryServices::openWebURL(const QUrl& url) const {
  if (!isOpenableWebURL(url) || !context_.openURL) return false;
  context_.openURL(url);
  return true;
}

void ResourceLibraryServices::ownerMayHaveChanged() {
  const std::optional<QString> owner = activeOwnerID();
  if (owner == lastOwner_) return;
  // Stored before the signal, so a slot calling back in returns early.
  lastOwner_ = owner;
  Q_EMIT ownerChanged();
}

}  // namespace mivo
