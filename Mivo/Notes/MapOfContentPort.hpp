// MapOfContentPort: what the tag page asks for its "Generate MOC" button, a Map of Content note
// of a topic's notes and saves. The notes area declares it; the composition root fills it with
// the generator of the reflection area (none: the button is not offered). Main thread only.
#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <variant>

namespace mivo {

struct MapOfContentOutcome {
  struct Created {
    QString noteId;
  };
  struct Failed {
    QString message;
  };
  struct Nothing {};
  // The generator's notes went meanwhile (the quit): nothing is shown.
  struct Stopped {};
  std::variant<Created, Failed, Nothing, Stopped> value;
};

class MapOfContentPort {
 public:
  virtual ~MapOfContentPort() = default;
  // The topic is a tag without "#".
  virtual QCoro::Task<MapOfContentOutcome> generateForTag(QString tag) = 0;
};

}  // namespace mivo
