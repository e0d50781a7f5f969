#include "Reflect/TagMapOfContent.hpp"

#include "Reflect/MOCGenerator.hpp"

namespace mivo {

QCoro::Task<MapOfContentOutcome> TagMapOfContent::generateForTag(QString tag) {
  MOCScope scope{MOCScope::Kind::tag, std::move(tag)};
  const MOCOutcome outcome = co_await generator_.generate(std::move(scope));
  switch (outcome.kind) {
    case MOCOutcome::Kind::created:
      co_return MapOfContentOutcome{MapOfContentOutcome::Created{outcome.noteId}};
    case MOCOutcome::Kind::failed:
      co_return MapOfContentOutcome{MapOfContentOutcome::Failed{outcome.message}};
    case MOCOutcome::Kind::nothingToMap:
      break;
  }
  co_return MapOfContentOutcome{MapOfContentOutcome::Nothing{}};
}

}  // namespace mivo
