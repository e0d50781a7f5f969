// TagMapOfContent: the tag page's "Generate MOC" over the map-of-content generator, a tag as
// its scope, and the command bar's, a search text as its scope. Holds the generator by
// reference; the composition root keeps it alive while the notes and home areas may ask. Main
// thread only.
#pragma once

#include "Notes/MapOfContentPort.hpp"

namespace mivo {

class MOCGenerator;

class TagMapOfContent final : public MapOfContentPort {
 public:
  explicit TagMapOfContent(MOCGenerator& generator) : generator_(generator) {}
  QCoro::Task<MapOfContentOutcome> generateForTag(QString tag) override;
  QCoro::Task<MapOfContentOutcome> generateForQuery(QString query);

 private:
  MOCGenerator& generator_;
};

}  // namespace mivo
