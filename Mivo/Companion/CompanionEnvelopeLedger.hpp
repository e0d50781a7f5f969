// CompanionEnvelopeLedger: the message ids of the companion envelopes this computer opened, kept
// beyond any one cipher (a relay connection started again, a new local session, a new pairing
// key) and, when given a file, beyond the process, for as long as an envelope of that id could
// still pass the cipher's time window, so that no recorded envelope, whatever command it carries,
// is acted on twice. Memory and file stay bounded by what arrives within that window. The file
// (owner-only, replaced atomically) is written before an envelope is admitted. A damaged file
// loses which ids were seen, so every envelope that could have been seen before it was last
// written is refused until the window has passed. Any thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <map>

#include "mivo_base/mutex.hpp"

namespace mivo {

// The envelope's time window, as the core cipher checks it: at most 10 minutes old, 2 ahead.
inline constexpr qint64 kCompanionEnvelopeMaxAgeMillis = 600'000;
inline constexpr qint64 kCompanionEnvelopeMaxSkewMillis = 120'000;

// The ledger's file in the application's data folder.
inline constexpr const char* kCompanionEnvelopeLedgerFile = "companion-envelopes.json";

class CompanionEnvelopeLedger {
 public:
  // In memory only.
  CompanionEnvelopeLedger() = default;
  // Kept in the file at `path`, read now (its folder is made on the first write).
  explicit CompanionEnvelopeLedger(QString path);

  // True the first time an opened envelope's "messageId" is seen with a "sentAtMillis" inside the
  // window around `nowMillis`: it is then recorded. False for an id already recorded, a send time
  // outside the window, or an envelope without them. Entries whose send time has left the window
  // are dropped first.
  bool admit(const QByteArray& envelope, qint64 nowMillis);

  std::size_t size() const;

 private:
  void load();
  void save() REQUIRES(mutex_);

  const QString path_;
  mutable mivo_base::Mutex mutex_;
  std::map<QString, qint64> seen_ GUARDED_BY(mutex_);  // message id -> send time
  // Envelopes sent up to this time are refused (what a damaged file may have held); 0: none.
  qint64 refusedThrough_ GUARDED_BY(mutex_) = 0;
};

}  // namespace mivo
