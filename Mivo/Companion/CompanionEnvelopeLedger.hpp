// CompanionEnvelopeLedger: the message ids of the companion envelopes this computer opened, kept
// beyond any one cipher (a relay connection started again, a new local session, a new pairing
// key) for as long as an envelope of that id could still pass the cipher's time window, so that
// no recorded envelope, whatever command it carries, is acted on twice. Memory stays bounded by
// what arrives within that window. Any thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <map>
#include <mutex>

namespace mivo {

// The envelope's time window, as the core cipher checks it: at most 10 minutes old, 2 ahead.
inline constexpr qint64 kCompanionEnvelopeMaxAgeMillis = 600'000;
inline constexpr qint64 kCompanionEnvelopeMaxSkewMillis = 120'000;

class CompanionEnvelopeLedger {
 public:
  // True the first time an opened envelope's "messageId" is seen with a "sentAtMillis" inside the
  // window around `nowMillis`: it is then recorded. False for an id already recorded, a send time
  // outside the window, or an envelope without them. Entries whose send time has left the window
  // are dropped first.
  bool admit(const QByteArray& envelope, qint64 nowMillis);

  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::map<QString, qint64> seen_;  // message id -> send time
};

}  // namespace mivo
