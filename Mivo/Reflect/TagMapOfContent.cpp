/*
 * Turns a tag or a search text into a scope of the matching kind, awaits one run of the generator
 * and translates its outcome into the notes port's own type.
 */
#include "Reflect/TagMapOfContent.hpp"

#include "Reflect/MOCGenerator.hpp"

namespace mivo {

namespace {

MapOfContentOutcome portOutcome(const MOCOutcome& outcome) {
  switch (outcome.kind) {
    case MOCOutcome::Kind::created:
      return MapOfContentOutcome{MapOfContentOutcome::Created{outcome.noteId}};
    case MOCOutcome::Kind::failed:
      return MapOfContentOutcome{MapOfContentOutcome::Failed{outcome.message}};
    case MOCOutcome::Kind::stopped:
      return MapOfContentOutcome{MapOfContentOutcome::Stopped{}};
    // Leaves for the return after the switch, which also answers for a value outside the
    // enumerators. Without a default label, a compiler can warn when a new kind is not handled
    // here.
    case MOCOutcome::Kind::nothingToMap:
      break;
  }
  return MapOfContentOutcome{MapOfContentOutcome::Nothing{}};
}

}  // namespace

QCoro::Task<MapOfContentOutcome> TagMapOfContent::generateForTag(QString tag) {
  co_return portOutcome(co_await generator_.generate(MOCScope{MOCScope::Kind::tag, std::move(tag)}));
}

QCoro::Task<MapOfContentOutcome> TagMapOfContent::generateForQuery(QString query) {
  co_return portOutcome(
      co_await generator_.generate(MOCScope{MOCScope::Kind::searchQuery, std::move(query)}));
}

}  // namespace mivo
