// TagMapOfContent: the tag page's "Generate MOC" over the map-of-content generator, a tag as
// its scope. Holds the generator by reference; the composition root keeps it alive while the
// notes area may ask. Main thread only.
#pragma once

#include "Notes/MapOfContentPort.hpp"

namespace mivo {

class MOCGenerator;

class TagMapOfContent final : public MapOfContentPort {
 public:
  explicit TagMapOfContent(MOCGenerator& generator) : generator_(generator) {}
  QCoro::Task<MapOfContentOutcome> generateForTag(QString tag) override;

 private:
  MOCGenerator& generator_;
};

}  // namespace mivo
