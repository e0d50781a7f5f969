/*
 * Builds an empty list's words, with the load's failure sentence deciding between the caller's
 * plain words and a warning.
 */
#include "Data/EmptyListWords.hpp"

namespace mivo {

QString EmptyListWords::unavailableTitle(const ListNoun& what) {
  return what.title + QStringLiteral(" are unavailable");
}

QString EmptyListWords::unavailableMessage(const ListNoun& what, const QString& failure) {
  return QStringLiteral("Mivo couldn\u2019t load your ") + what.noun + QStringLiteral(". ") + failure;
}

EmptyListWords EmptyListWords::of(const QString& failure, const ListNoun& what, EmptyListWords plain) {
  // An empty failure means success, so a failed load must bring a non-empty sentence.
  if (failure.isEmpty()) return plain;
  return {unavailableTitle(what), unavailableMessage(what, failure),
          QStringLiteral("exclamationmark.triangle"), true};
}

}  // namespace mivo
