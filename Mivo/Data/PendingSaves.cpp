/*
 * Counts the live holds: building a Hold adds one, release() takes it away, and the drop to zero
 * emits drained().
 */
#include "Data/PendingSaves.hpp"

namespace mivo {

PendingSaves::Hold::Hold(PendingSaves* saves) : saves_(saves) { ++saves->inFlight_; }

PendingSaves::Hold& PendingSaves::Hold::operator=(Hold&& other) noexcept {
  if (this != &other) {
    release();
    saves_ = std::exchange(other.saves_, nullptr);
  }
  return *this;
}

void PendingSaves::Hold::release() {
  PendingSaves* saves = saves_.data();
  // Cleared before the count goes down, so a second release() or the destructor finds null and
  // takes nothing off twice.
  saves_.clear();
  if (!saves) return;
  if (--saves->inFlight_ == 0) Q_EMIT saves->drained();
}

void PendingSaves::flushForQuit() {
  // Set before the signal, so a slot that starts its save at once already sees quitting() as true.
  quitting_ = true;
  Q_EMIT flushRequested();
}

}  // namespace mivo
