#include "LocalAI/StreamRunWait.hpp"

#include <utility>

namespace mivo {

StreamRunWait::StreamRunWait(LocalCLIStreamRunner& runner) : runner_(runner) {
  QObject::connect(
      &runner_, &LocalCLIStreamRunner::finished, &context_,
      [this](const LocalCLIStreamOutcome& outcome) {
        if (std::exchange(reported_, true)) return;
        outcome_ = outcome;
        // The runner lives in the waiting frame: the frame goes on once the emission has returned.
        QMetaObject::invokeMethod(&context_, [this] { resume(); }, Qt::QueuedConnection);
      },
      Qt::SingleShotConnection);
}

void StreamRunWait::end() {
  if (!std::exchange(reported_, true)) runner_.stopAndWait();
  resume();
}

void StreamRunWait::endAll(std::vector<StreamRunWait*>& waits) {
  while (!waits.empty()) {
    StreamRunWait* wait = waits.back();
    waits.pop_back();
    wait->end();
  }
}

void StreamRunWait::resume() {
  if (auto waiting = std::exchange(waiting_, {})) waiting.resume();
}

}  // namespace mivo
