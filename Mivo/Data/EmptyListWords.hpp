// EmptyListWords: what an empty list says, decided in one place from how its load ended. A failed
// load says what failed and why ("Canvases are unavailable" over "Mivo couldn’t load your
// canvases. " and the failure's sentence) under the warning symbol; only a load that succeeded
// with nothing shows the list's own plain words. Pure; any thread.
#pragma once

#include <QString>

namespace mivo {

// What a list holds, as its failure names it: "Canvases" / "canvases".
struct ListNoun {
  QString title;  // leads "… are unavailable"
  QString noun;   // ends "Mivo couldn’t load your …"
};

struct EmptyListWords {
  QString title;
  QString message;
  QString symbol;
  bool failed = false;

  // `failure`: the failed load's sentence (failureSentence), empty when the load succeeded.
  static EmptyListWords of(const QString& failure, const ListNoun& what, EmptyListWords plain);
  static QString unavailableTitle(const ListNoun& what);
  static QString unavailableMessage(const ListNoun& what, const QString& failure);

  bool operator==(const EmptyListWords&) const = default;
};

}  // namespace mivo
