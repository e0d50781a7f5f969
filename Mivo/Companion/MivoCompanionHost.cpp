/*
 * Runs the desktop end of the phone companion: it pairs a phone, serves it over the relay and over
 * local peers, and runs the generations it asks for. Both roads decrypt a payload, decode a
 * command and meet in handleCommand, each with its own Sender for the replies. Stopping raises
 * lifecycleEpoch_, and work that carries an older epoch gives up when it next checks. Coroutines
 * outlive the calls that start them, so they hold the host by QPointer and test it after a wait
 * before touching members.
 */
#include "Companion/MivoCompanionHost.hpp"

#include "Data/EpochSeconds.hpp"
#include "Data/FailureSentence.hpp"
#include "Data/UserCharacters.hpp"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTextBoundaryFinder>

#include "Ask/LocalEngines.hpp"
#include "Companion/CompanionMessages.hpp"
#include "Companion/CompanionRules.hpp"
#include "Companion/LocalPeerTransport.hpp"
#include "Data/AppLog.hpp"
#include "Data/BoundedReplyBody.hpp"
#include "Data/OffMain.hpp"
#include "Data/ReplyFinished.hpp"
#include "Data/ServiceLifetime.hpp"
#include "Data/SignalOrEnd.hpp"
#include "LocalAI/Companion/LocalAIGenerationCoordinator.hpp"
#include "LocalAI/Companion/MivoBackgroundAIService.hpp"
#include "Platform/UserDefaults.hpp"
#include "SelfHost/SelfHostDefaults.hpp"
#include "SelfHost/SelfHostLaunchSettings.hpp"
#include "Shell/IdentityService.hpp"
#include "mivo_base/answer_budget.hpp"

namespace mivo {
namespace {

using Remote = CompanionPairingHost::RemoteState;
using HostError = MivoCompanionHostError;

const QString kSameAccount =
    QStringLiteral("The iPhone and this computer must be signed in to the same Mivo account.");
const QString kNoDeviceIdentity = QStringLiteral("This computer could not load its private device identity.");
const QString kSignInFirst = QStringLiteral("Sign in to Mivo before connecting your iPhone.");
// At one poll every two seconds, a code valid for five minutes is asked about at most some 150
// times.
constexpr int kEnrollmentPollMs = 2'000;
constexpr int kRequestTimeoutMs = 30'000;

MivoCompanionEvent eventOf(MivoCompanionEvent::Kind kind, const QString& requestID,
                           std::optional<QString> message = std::nullopt) {
  MivoCompanionEvent event;
  event.kind = kind;
  event.requestID = requestID;
  event.message = std::move(message);
  return event;
}

// Reads an ISO 8601 internet date-time without fractional seconds.
std::optional<QDateTime> internetDateTime(const QString& text) {
  // The form is checked first because Qt::ISODate also takes fractions of a second and times
  // without a zone, which it would read as local time. "T12:00:00Z" passes, "T12:00:00.5Z" does
  // not.
  static const QRegularExpression form(
      QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:\\d{2})$"));
  if (!form.match(text).hasMatch()) return std::nullopt;
  QDateTime parsed = QDateTime::fromString(text, Qt::ISODate);
  // The pattern checks only digits and separators; a month of 13 passes it and is caught here.
  if (!parsed.isValid()) return std::nullopt;
  return parsed;
}

// Throws when the key is missing or not a string; an empty string is accepted. Some callers drop
// the result and use the call only to insist that the field is there.
QString requiredString(const QJsonObject& object, const char* key) {
  const QJsonValue value = object.value(QLatin1String(key));
  if (!value.isString()) throw ServiceError("The private device enrollment answer could not be read.");
  return value.toString();
}

struct Device {
  QString deviceId, publicKey, displayName;
};
Device deviceOf(const QJsonValue& value) {
  if (!value.isObject()) throw ServiceError("The private device enrollment answer could not be read.");
  const QJsonObject object = value.toObject();
  return {requiredString(object, "deviceId"), requiredString(object, "publicKey"),
          requiredString(object, "displayName")};
}

}  // namespace

// The key store, attachment store and envelope ledger are built from deps_, not from the
// moved-from parameter, so deps_ has to be declared before them. The one envelope ledger is shared
// by the relay and the local cipher. Without a path the ledger is made by its default constructor.
MivoCompanionHost::MivoCompanionHost(Dependencies dependencies, QObject* parent)
    : CompanionPairingHost(parent),
      deps_(std::move(dependencies)),
      keyStore_(deps_.keychain),
      attachmentStore_(deps_.transferRoot),
      envelopes_(deps_.envelopeLedgerPath.isEmpty()
                     ? std::make_shared<CompanionEnvelopeLedger>()
                     : std::make_shared<CompanionEnvelopeLedger>(deps_.envelopeLedgerPath)) {
  // Files a crashed or killed run left behind go at start-up.
  attachmentStore_.purgeTransferRoot();
  // This object serves whichever account is signed in, so neither cookies nor cached answers may
  // pass from one account's requests to the next.
  network_.setCookieJar(nullptr);
  network_.setCache(nullptr);
  LocalPeerTransport& peers = deps_.localPeers;
  connect(&peers, &LocalPeerTransport::joinRequested, this, &MivoCompanionHost::onJoinRequested);
  connect(&peers, &LocalPeerTransport::challengeAnswered, this, &MivoCompanionHost::onChallengeAnswered);
  connect(&peers, &LocalPeerTransport::dataReceived, this,
          [this](const QString& peer, const QByteArray& data) {
            // The coroutine takes peer and data by value, because the signal's references may be
            // gone when it resumes after a wait.
            QCoro::Task<void> handling = handleLocalData(peer, data);
            Q_UNUSED(handling);  // runs on by itself
          });
  connect(&peers, &LocalPeerTransport::peerLeft, this, &MivoCompanionHost::handleLocalPeerDisconnect);
  connect(&peers, &LocalPeerTransport::advertisingFailed, this, [](const QString& message) {
    qCCritical(AppLog::localAI, "Mivo companion advertising failed: %s", qUtf8Printable(message));
  });
}

MivoCompanionHost::~MivoCompanionHost() {
  // The epoch rises before the jobs are cancelled, so a sender called from then on sees that it is
  // out of date and throws Cancelled.
  ++lifecycleEpoch_;
  cancelJobs([](const Job&) { return true; });
  // Asks relay_ directly, as relayConnection() would build a connection just to stop it.
  if (relay_) relay_->stop();
  // Ends the pause between two enrolment polls, so a watch waiting there returns instead of
  // sleeping on.
  pauses_.end();
  endWaitsOf(network_);
}

// ----- state -----

bool MivoCompanionHost::enabled() const {
  // Read from the defaults on each call, so a write in setEnabled counts at once. A value that was
  // never set means off.
  return selfhost::readBool(deps_.defaults, QString::fromLatin1(kCompanionEnabledKey)).value_or(false);
}

std::optional<QString> MivoCompanionHost::signedInUserID() const {
  if (!deps_.identity.isConfigured()) return std::nullopt;
  const std::optional<IdentityUser> user = deps_.identity.currentUser();
  if (!user) return std::nullopt;
  return user->uid;
}

bool MivoCompanionHost::signedIn() const { return signedInUserID().has_value(); }

void MivoCompanionHost::setRemoteState(State state) {
  // An unchanged state emits nothing, so listeners hear only real changes; setFlags and
  // setPairingStatus keep the same rule.
  if (state == remoteState_) return;
  remoteState_ = std::move(state);
  Q_EMIT changed();
}

void MivoCompanionHost::setFlags(bool hasKey, bool verified) {
  if (hasKey == hasPairingKey_ && verified == hasVerifiedDevicePairing_) return;
  hasPairingKey_ = hasKey;
  hasVerifiedDevicePairing_ = verified;
  Q_EMIT changed();
}

void MivoCompanionHost::setPairingStatus(QString status) {
  if (status == pairingStatus_) return;
  pairingStatus_ = std::move(status);
  Q_EMIT changed();
}

QString MivoCompanionHost::macName() const {
  return deps_.hostName.isEmpty() ? QStringLiteral("Mivo desktop") : deps_.hostName;
}

MivoCompanionRelayConnection& MivoCompanionHost::relayConnection() {
  // Built on first use and then kept for the host's life; stop() only stops it, and startRelay
  // starts the same object again.
  if (!relay_) {
    QPointer<MivoCompanionHost> self(this);
    relay_ = std::make_unique<MivoCompanionRelayConnection>(
        MivoCompanionRole::mac,
        [self](bool force, QString account) -> QCoro::Task<QString> {
          // The relay may ask for a token when the host is already gone, so the callback holds a
          // guarded pointer and answers with notAuthenticated.
          if (!self) throw HostError(HostError::Case::notAuthenticated);
          QCoro::Task<QString> asking = self->firebaseIDToken(force, std::move(account));
          co_return co_await std::move(asking);
        },
        deps_.appVersion, deps_.relayURL, nullptr, envelopes_);
  }
  return *relay_;
}

// ----- lifecycle -----

quint64 MivoCompanionHost::stop(State published) {
  // Everything that captured the former epoch is out of date from here. The number returned
  // belongs to the caller's own restart: pass it on, and compare it after each wait to learn
  // whether another stop came in between.
  ++lifecycleEpoch_;
  cancelJobs([](const Job&) { return true; });
  ++watchGeneration_;  // ends the enrolment watch
  stopAdvertising();
  deps_.localPeers.disconnectAll();
  relayConnection().stop();
  // pendingPeer_ and the pairing flags are left alone on purpose of the callers: acceptClaim sets
  // the claimed phone, stops, and relies on finding it again when connectAccount runs. Callers
  // that want the claim forgotten reset it themselves.
  keyMaterial_.reset();
  localCipher_.reset();
  authorizedAccountID_.reset();
  challenges_.clear();
  setRemoteState(std::move(published));
  return lifecycleEpoch_;
}

void MivoCompanionHost::stop() {
  // The overload with a state leaves stored attachments in place; this one clears them too. A
  // restart clears them later, in startForSignedInAccount.
  stop(State{});
  queueAttachmentPurge();
}

void MivoCompanionHost::queueAttachmentPurge() {
  // The store is the host's own and never suspends, so the purge runs at once.
  attachmentStore_.removeAll();
}

// Finishes without suspending, yet callers check the host and the epoch after it as after any
// other wait, so it may become a real wait without changes to them.
QCoro::Task<void> MivoCompanionHost::awaitPendingPurge() {
  attachmentStore_.removeAll();
  co_return;
}

void MivoCompanionHost::startSoon(quint64 epoch) {
  // Queued, so the start happens after the caller's turn. The epoch travels along: two quick
  // restarts with epochs 5 and 6 queue two starts, and the first finds 6 and does nothing.
  QMetaObject::invokeMethod(
      this,
      [self = QPointer(this), epoch] {
        if (!self) return;
        QCoro::Task<void> starting = self->startForSignedInAccount(epoch);
        Q_UNUSED(starting);
      },
      Qt::QueuedConnection);
}

void MivoCompanionHost::start() {
  // With the switch off only the default state is published. Otherwise a start is a full restart,
  // even when the host is already running.
  if (!enabled()) {
    setRemoteState(State{});
    return;
  }
  const quint64 epoch = stop(State{});
  startSoon(epoch);
}

void MivoCompanionHost::setEnabled(bool on) {
  // Written before the restart, since connectAccount asks enabled() and would turn back on the old
  // value.
  selfhost::writeBool(deps_.defaults, QString::fromLatin1(kCompanionEnabledKey), on);
  const quint64 epoch = stop(State{});
  if (!on) {
    queueAttachmentPurge();
    return;
  }
  startSoon(epoch);
}

void MivoCompanionHost::restartIfIdle() {
  if (!enabled()) return;
  // Leaves connecting, waiting, connected and unpaired hosts alone, so calling it often does not
  // break a live connection. Unlike start(), it begins in this turn and not from the event loop.
  if (remoteState_.kind != Remote::stopped && remoteState_.kind != Remote::failed) return;
  const quint64 epoch = stop(State{});
  QCoro::Task<void> starting = startForSignedInAccount(epoch);
  Q_UNUSED(starting);
}

QCoro::Task<void> MivoCompanionHost::startForSignedInAccount(quint64 epoch) {
  QPointer<MivoCompanionHost> self(this);
  QCoro::Task<void> purging = awaitPendingPurge();
  co_await std::move(purging);
  // The guarded pointer is tested first: if the host is gone, reading lifecycleEpoch_ would
  // already touch freed memory.
  if (!self || lifecycleEpoch_ != epoch) co_return;
  const std::optional<QString> user = signedInUserID();
  if (!user) {
    setRemoteState({Remote::failed, kSignInFirst});
    co_return;
  }
  // Has to be set before connectAccount, which returns at once unless the authorised account
  // equals its argument; stop() had cleared it.
  authorizedAccountID_ = *user;
  QCoro::Task<void> connecting = connectAccount(*user, epoch);
  co_await std::move(connecting);
}

QCoro::Task<void> MivoCompanionHost::handleAccountChange(std::optional<QString> accountID) {
  QPointer<MivoCompanionHost> self(this);
  const quint64 epoch = stop(State{});
  QCoro::Task<void> purging = awaitPendingPurge();
  co_await std::move(purging);
  if (!self || lifecycleEpoch_ != epoch) co_return;
  // The claim belonged to the former account and must not be offered as the peer of the new one.
  pendingPeer_.reset();
  if (accountID) {
    // Set even when the switch is off; connecting is what depends on the switch. With no account,
    // both pairing flags fall instead.
    authorizedAccountID_ = *accountID;
    if (enabled()) {
      QCoro::Task<void> connecting = connectAccount(*accountID, epoch);
      co_await std::move(connecting);
    }
  } else {
    setFlags(false, false);
  }
}

// Runs on a pool thread with its own copies and touches no host member. Exceptions become a failed
// result with a sentence to show, so the waiting coroutine only has to look at the kind.
MivoCompanionHost::Credentials MivoCompanionHost::loadCompanionCredentials(MivoCompanionKeyStore keys,
                                                                           const QString& accountID) {
  Credentials result;
  try {
    result.material = keys.loadKeyMaterial(accountID);
  } catch (const std::exception& error) {
    result.kind = Credentials::Kind::failed;
    result.message = failureSentence(error);
    return result;
  }
  // No stored key is not a failure: the result keeps its initial kind, and no device identity is
  // created for an account that is not paired.
  if (!result.material) return result;
  try {
    result.identity = keys.loadOrCreateDeviceIdentity(accountID, MivoCompanionRole::mac);
  } catch (const std::exception&) {
    result.kind = Credentials::Kind::failed;
    result.message = kNoDeviceIdentity;
    return result;
  }
  result.kind = Credentials::Kind::ready;
  return result;
}

QCoro::Task<void> MivoCompanionHost::connectAccount(QString accountID, quint64 epoch) {
  // enabled() is asked only before the wait. Turning the switch during it goes through setEnabled,
  // which raises the epoch, and the check after the wait catches that.
  if (lifecycleEpoch_ != epoch || authorizedAccountID_ != accountID || !enabled()) co_return;
  QPointer<MivoCompanionHost> self(this);
  // The keychain blocks (it may wait for the user): read on the pool.
  QCoro::Task<Credentials> loading = offMain(
      deps_.pool, [keys = keyStore_, accountID] { return loadCompanionCredentials(keys, accountID); });
  Credentials loaded = co_await std::move(loading);
  if (!self || lifecycleEpoch_ != epoch || authorizedAccountID_ != accountID) co_return;
  switch (loaded.kind) {
    case Credentials::Kind::failed:
      setRemoteState({Remote::failed, loaded.message});
      co_return;
    case Credentials::Kind::missingPairingKey:
      // Without a key neither road can serve the phone, so both are shut before needsPairing is
      // published.
      setFlags(false, false);
      stopAdvertising();
      relayConnection().stop();
      setRemoteState({Remote::needsPairing, {}});
      co_return;
    case Credentials::Kind::ready:
      break;
  }
  // NOLINTBEGIN(bugprone-unchecked-optional-access): ready credentials carry their material and identity
  MivoCompanionKeyMaterial material = *loaded.material;
  // Taken before the pending phone is filled in below. Afterwards material.peerIdentity is set in
  // both cases and could no longer tell a stored phone from a claimed one.
  const bool verified = material.peerIdentity.has_value();
  // A claimed phone that has not proven itself yet is served too, unverified.
  if (!verified && pendingPeer_) material.peerIdentity = pendingPeer_;
  setFlags(true, verified);
  // Holds the claimed phone too, if there is one; promotePendingPeer compares this copy with
  // pendingPeer_ before it stores anything.
  keyMaterial_ = material;
  localCipher_ = std::make_shared<MivoCompanionCipher>(material, *loaded.identity, envelopes_);
  stopAdvertising();
  // A key alone is not enough: after a new code was made but before a phone claims it there is no
  // peer, so nothing is advertised and the state is needsPairing. With a peer, both roads open
  // side by side.
  if (material.peerIdentity) {
    startAdvertising(material);
    startRelay(material, *loaded.identity, accountID);
    // NOLINTEND(bugprone-unchecked-optional-access)
  } else {
    relayConnection().stop();
    setRemoteState({Remote::needsPairing, {}});
  }
}

void MivoCompanionHost::startRelay(const MivoCompanionKeyMaterial& material,
                                   const MivoCompanionDeviceIdentity& identity, const QString& accountID) {
  QPointer<MivoCompanionHost> self(this);
  // From here the relay drives the published state through the second callback. Both callbacks
  // hold the host by guarded pointer and do nothing once it is gone.
  relayConnection().start(
      material, identity, accountID,
      [self](QByteArray payload) -> QCoro::Task<void> {
        if (!self) co_return;
        QCoro::Task<void> handling = self->handleRelayPayload(std::move(payload));
        co_await std::move(handling);
      },
      [self](State state) {
        if (self) self->setRemoteState(std::move(state));
      });
}

QCoro::Task<QString> MivoCompanionHost::firebaseIDToken(bool forceRefresh, QString expectedAccountID) {
  const std::optional<QString> user = signedInUserID();
  // The token is asked for on behalf of one account. If another user has signed in since, the
  // request fails here instead of carrying the new user's token.
  if (!user || *user != expectedAccountID) throw HostError(HostError::Case::notAuthenticated);
  QCoro::Task<QString> asking = deps_.identity.idToken(forceRefresh);
  const QString token = co_await std::move(asking);
  // An empty token is treated like a missing sign-in, so no request goes out with a bare "Bearer
  // ".
  if (token.isEmpty()) throw HostError(HostError::Case::notAuthenticated);
  co_return token;
}

// ----- local peers -----

QByteArray MivoCompanionHost::localProof(const QByteArray& keyData, const QByteArray& nonce) {
  // HMAC-SHA256 over label and nonce. The label is part of the input because startAdvertising uses
  // the same key data for its tag, with a label of its own.
  return QMessageAuthenticationCode::hash(QByteArray(kLocalProofLabel) + nonce, keyData,
                                          QCryptographicHash::Sha256);
}

void MivoCompanionHost::startAdvertising(const MivoCompanionKeyMaterial& material) {
  if (!deps_.localPeers.isAvailable()) return;
  // Nothing stable is published: a fresh salt and a tag only the paired phone can recompute.
  const QByteArray salt = companionRandomBytes(16);
  // The 32-byte HMAC is cut to 16 bytes. Salt and tag each come out as 22 Base64 characters, as 16
  // bytes need 24 with padding and two of those are "=".
  const QByteArray tag = QMessageAuthenticationCode::hash(QByteArray(kDiscoveryLabel) + salt,
                                                          material.keyData, QCryptographicHash::Sha256)
                             .left(16);
  deps_.localPeers.startAdvertising(
      QStringLiteral("mivo-ai"),
      {{QStringLiteral("salt"), base64URLUnpadded(salt)}, {QStringLiteral("tag"), base64URLUnpadded(tag)}});
  // Set only when advertising was really started; on a platform without local sessions it stays
  // false, and onJoinRequested refuses on that flag.
  advertising_ = true;
}

void MivoCompanionHost::stopAdvertising() {
  // Makes a repeated stop harmless: connectAccount and stop() both call this without knowing
  // whether anything is advertised.
  if (!advertising_) return;
  advertising_ = false;
  deps_.localPeers.stopAdvertising();
}

void MivoCompanionHost::onJoinRequested(const QString& peer) {
  // A join that comes in after advertising stopped, or before a key is there, is refused without a
  // challenge.
  if (!hasPairingKey_ || !keyMaterial_ || !advertising_) {
    deps_.localPeers.admit(peer, false);
    return;
  }
  const QByteArray nonce = companionRandomBytes(32);
  // A second request from the same peer replaces its nonce, so an answer to the earlier challenge
  // no longer matches.
  challenges_[peer] = nonce;
  deps_.localPeers.challenge(peer, nonce);
}

void MivoCompanionHost::onChallengeAnswered(const QString& peer, const QByteArray& proof) {
  const auto found = challenges_.find(peer);
  // An answer nobody asked for, or a second answer to one challenge, finds no nonce and is
  // refused.
  if (found == challenges_.end()) {
    deps_.localPeers.admit(peer, false);
    return;
  }
  const QByteArray nonce = found->second;
  challenges_.erase(found);  // one answer per challenge
  // Both sides are hashed again before they are compared, so the point where the comparison stops
  // tells nothing about how many proof bytes were right. The key is checked once more because a
  // stop may have cleared it since the challenge.
  const bool accepted =
      hasPairingKey_ && keyMaterial_ && !proof.isEmpty() &&
      QCryptographicHash::hash(proof, QCryptographicHash::Sha256) ==
          QCryptographicHash::hash(localProof(keyMaterial_->keyData, nonce), QCryptographicHash::Sha256);
  deps_.localPeers.admit(peer, accepted);
}

QCoro::Task<void> MivoCompanionHost::handleLocalData(QString peer, QByteArray data) {
  // Taken on entry and handed to the command and its sender, so replies cease as soon as the host
  // is stopped or restarted.
  const quint64 epoch = lifecycleEpoch_;
  if (!localCipher_ || !authorizedAccountID_ || !deps_.localPeers.connectedPeers().contains(peer)) co_return;
  std::optional<QByteArray> plaintext;
  try {
    // Opened as a message from the phone's role; replies are sealed with the role of this side in
    // localSender.
    plaintext = localCipher_->open(data, MivoCompanionRole::iphone);
  } catch (const std::exception&) {
    co_return;  // dropped without a word
  }
  const std::optional<MivoCompanionCommand> command = decodeCompanionCommand(*plaintext);
  if (!command) co_return;
  // The envelope has opened and decoded, which is the proof a claimed phone still owed, so its
  // identity may now be stored.
  promotePendingPeer();
  QCoro::Task<void> handling = handleCommand(*command, epoch, localSender(epoch, peer), peer);
  co_await std::move(handling);
}

void MivoCompanionHost::handleLocalPeerDisconnect(const QString& peer) {
  challenges_.erase(peer);
  // Only the jobs that peer started end; their attachments go with them.
  std::vector<QString> requests;
  // The ids are gathered before cancelJobs, which erases the entries they are read from.
  for (const auto& [id, job] : jobs_)
    if (job.localPeer == peer) requests.push_back(id);
  cancelJobs([&peer](const Job& job) { return job.localPeer == peer; });
  for (const QString& id : requests) attachmentStore_.discard(id);
}

MivoCompanionHost::Sender MivoCompanionHost::relaySender(quint64 epoch) {
  QPointer<MivoCompanionHost> self(this);
  return [self, epoch](MivoCompanionEvent event) -> QCoro::Task<void> {
    // Cancelled, not a host error, so that runGenerationJob ends the job as cancelled. Its closing
    // report then goes through this same sender, throws again and is swallowed there.
    if (!self || self->lifecycleEpoch_ != epoch) throw Cancelled();
    QCoro::Task<void> sending = self->relayConnection().send(encodeCompanionEvent(event));
    co_await std::move(sending);
  };
}

MivoCompanionHost::Sender MivoCompanionHost::localSender(quint64 epoch, QString peer) {
  QPointer<MivoCompanionHost> self(this);
  return [self, epoch, peer = std::move(peer)](MivoCompanionEvent event) -> QCoro::Task<void> {
    if (!self || self->lifecycleEpoch_ != epoch) throw Cancelled();
    // Checked for each event, as the peer may leave or the cipher be reset between two events of
    // one answer. A failed send gives the same error, so a job sees a lost peer in one way.
    if (!self->deps_.localPeers.connectedPeers().contains(peer) || !self->localCipher_)
      throw HostError(HostError::Case::peerDisconnected);
    const QByteArray sealed = self->localCipher_->seal(encodeCompanionEvent(event), MivoCompanionRole::mac);
    if (!self->deps_.localPeers.send(peer, sealed)) throw HostError(HostError::Case::peerDisconnected);
    co_return;
  };
}

// ----- commands -----

bool MivoCompanionHost::markRemoteRequestProcessed(const QString& requestID) {
  const QString key = QString::fromLatin1(kCompanionLedgerKey);
  // The ledger is read from the defaults each time and kept nowhere in memory. It is written back
  // before the job is queued, so an accepted id stays refused after a restart of the application,
  // even if its job never finished. A refused repeat writes nothing.
  CompanionLedger ledger = readCompanionLedger(deps_.defaults.string(key));
  const double now = epochSecondsNow();
  if (!markCompanionRequest(ledger, requestID, now)) return false;
  deps_.defaults.setString(key, writeCompanionLedger(ledger));
  return true;
}

QCoro::Task<void> MivoCompanionHost::handleRelayPayload(QByteArray payload) {
  if (!authorizedAccountID_) co_return;
  const quint64 epoch = lifecycleEpoch_;
  const std::optional<MivoCompanionCommand> command = decodeCompanionCommand(payload);
  if (!command) co_return;
  // It opened under the pairing key and verified with the claimed phone's key.
  promotePendingPeer();
  // Only a relayed generate is checked against the ledger; pings, cancels and attachment parts may
  // share or repeat an id. The local road does not come through here, so there a repeated id
  // replaces the job in startGenerationJob.
  if (command->kind == MivoCompanionCommand::Kind::generate &&
      !markRemoteRequestProcessed(command->requestID))
    co_return;
  QCoro::Task<void> handling = handleCommand(*command, epoch, relaySender(epoch));
  co_await std::move(handling);
}

MivoCompanionEvent MivoCompanionHost::pong(const QString& requestID) const {
  MivoCompanionEvent event = eventOf(MivoCompanionEvent::Kind::pong, requestID);
  event.macName = macName();
  const LocalCLIProvider tool = deps_.localCLI.selectedProvider();
  event.cliProviderID = tool.id;
  event.cliProviderName = tool.name;
  event.configuredProvider = configuredCompanionProvider(deps_.defaults);
  // backgroundAI_ may be null; the phone is then told that no provider is ready, with a fixed text
  // in place of the service's own.
  event.providerReady = backgroundAI_ && backgroundAI_->providerReady();
  event.providerStatus =
      backgroundAI_ ? backgroundAI_->healthText() : QStringLiteral("Background access is off");
  return event;
}

QCoro::Task<void> MivoCompanionHost::handleCommand(MivoCompanionCommand command, quint64 epoch, Sender sender,
                                                   std::optional<QString> localPeer) {
  using Kind = MivoCompanionCommand::Kind;
  const QString id = command.requestID;
  // Applies to all kinds of command, attachment parts and pings included. A missing or empty hash
  // is refused like a wrong one, and so is a command whose epoch has passed.
  const bool sameAccount = epoch == lifecycleEpoch_ && authorizedAccountID_ && command.accountHash &&
                           !command.accountHash->isEmpty() &&
                           *command.accountHash == companionAccountHash(*authorizedAccountID_);
  if (!sameAccount) {
    try {
      QCoro::Task<void> sending = sender(eventOf(MivoCompanionEvent::Kind::failed, id, kSameAccount));
      co_await std::move(sending);
    } catch (const std::exception&) {
      // The phone cannot be told.
    }
    co_return;
  }
  switch (command.kind) {
    case Kind::generate:
      // authorizedAccountID_ is certain to hold a value here, as sameAccount required it and
      // nothing has suspended since.
      startGenerationJob(std::move(command), epoch, *authorizedAccountID_, std::move(sender),
                         std::move(localPeer));
      co_return;
    case Kind::attachment: {
      // An attachment command without its transfer part drops whatever was stored for that
      // request.
      if (!command.transfer) {
        attachmentStore_.discard(id);
        co_return;
      }
      try {
        switch (command.transfer->stage) {
          case MivoCompanionAttachmentTransfer::Stage::begin:
            attachmentStore_.begin(*command.transfer, id);
            break;
          case MivoCompanionAttachmentTransfer::Stage::chunk:
            attachmentStore_.appendChunk(*command.transfer, id);
            break;
          case MivoCompanionAttachmentTransfer::Stage::complete:
            attachmentStore_.complete(*command.transfer, id);
            break;
        }
      } catch (const std::exception& error) {
        // One bad part discards all that was received for the request, not just that file. The
        // phone gets no event about it; the reason goes to the log.
        attachmentStore_.discard(id);
        qCCritical(AppLog::localAI, "Rejected companion attachment: %s", error.what());
      }
      co_return;
    }
    case Kind::cancel: {
      const auto found = jobs_.find(id);
      if (found != jobs_.end()) {
        // What is needed later is copied out first, since the erase destroys the Job. The entry is
        // gone before cancel() runs, so anything cancel() sets off finds the table already up to
        // date.
        const std::shared_ptr<CompanionCancellation> cancellation = found->second.cancellation;
        const bool wasRunning = found->second.running;
        const Sender jobSender = found->second.sender;
        jobs_.erase(found);
        std::erase(waitingJobs_, id);
        cancellation->cancel();
        // A job that never ran still reports its end.
        if (!wasRunning) reportCancelled(jobSender, id);
        // The erased job no longer counts as running, even if its coroutine is still winding down,
        // so the next one in the queue may start now.
        startWaitingJobs();
      }
      // Also done when no job has this id: the phone may cancel while it is still sending
      // attachments, before any generate.
      attachmentStore_.discard(id);
      co_return;
    }
    case Kind::ping: {
      try {
        QCoro::Task<void> sending = sender(pong(id));
        co_await std::move(sending);
      } catch (const std::exception&) {
      }
      co_return;
    }
  }
}

// ----- jobs -----

void MivoCompanionHost::reportCancelled(Sender sender, QString requestID) {
  // The lambda captures nothing and takes its data as parameters, which live in the coroutine's
  // frame. Captures would live in the local closure, which is destroyed on return while the send
  // may still be waiting.
  auto report = [](Sender to, QString id) -> QCoro::Task<void> {
    try {
      QCoro::Task<void> sending = to(eventOf(MivoCompanionEvent::Kind::cancelled, id));
      co_await std::move(sending);
    } catch (const std::exception&) {
      // Never reported further.
    }
  };
  QCoro::Task<void> reporting = report(std::move(sender), std::move(requestID));
  Q_UNUSED(reporting);
}

qsizetype MivoCompanionHost::runningJobCount() const {
  return std::count_if(jobs_.begin(), jobs_.end(), [](const auto& entry) { return entry.second.running; });
}

void MivoCompanionHost::startGenerationJob(MivoCompanionCommand command, quint64 epoch, QString accountID,
                                           Sender sender, std::optional<QString> localPeer) {
  const QString requestID = command.requestID;
  // A repeated request id replaces the job it names.
  if (const auto old = jobs_.find(requestID); old != jobs_.end()) {
    // Copied before the erase for the same reason as in the cancel command. The queue entry goes
    // as well, or the id would stand in waitingJobs_ twice once the new job is added.
    const std::shared_ptr<CompanionCancellation> cancellation = old->second.cancellation;
    const bool wasRunning = old->second.running;
    const Sender oldSender = old->second.sender;
    jobs_.erase(old);
    std::erase(waitingJobs_, requestID);
    cancellation->cancel();
    // A running job reports its own end; one that never ran is reported here.
    if (!wasRunning) reportCancelled(oldSender, requestID);
  }
  Job job;
  // Two jobs can bear the same request id one after the other; this number is what tells them
  // apart in jobEnded.
  job.id = ++lastJobID_;
  job.epoch = epoch;
  job.localPeer = std::move(localPeer);
  job.cancellation = std::make_shared<CompanionCancellation>();
  job.sender = sender;
  const quint64 jobID = job.id;
  QPointer<MivoCompanionHost> self(this);
  // The closure owns copies of all it needs and hands them to the coroutine by value, so the job
  // can be erased from the table while its coroutine goes on. The host is held by guarded pointer.
  job.run = [self, jobID, epoch, accountID = std::move(accountID), command = std::move(command),
             sender = std::move(sender), cancellation = job.cancellation]() {
    QCoro::Task<void> running =
        runGenerationJob(self, jobID, epoch, accountID, command, sender, cancellation);
    Q_UNUSED(running);  // runs on by itself
  };
  jobs_[requestID] = std::move(job);
  waitingJobs_.push_back(requestID);
  startWaitingJobs();
}

void MivoCompanionHost::startWaitingJobs() {
  // Starts from the front, in order of arrival, until the slots are full. Ids whose job is gone or
  // already running are taken off and skipped.
  while (runningJobCount() < kMaxRunningJobs && !waitingJobs_.empty()) {
    const QString requestID = waitingJobs_.front();
    waitingJobs_.pop_front();
    const auto found = jobs_.find(requestID);
    if (found == jobs_.end() || found->second.running) continue;
    // Set before the queued call runs, so the loop's next count includes this job and the limit
    // holds within one pass. If the job is cancelled before its turn comes, it still runs, finds
    // its cancellation set and reports that.
    found->second.running = true;
    // Started from the event loop, never inside the caller's turn.
    QMetaObject::invokeMethod(this, [run = found->second.run] { run(); }, Qt::QueuedConnection);
  }
}

void MivoCompanionHost::cancelJobs(const std::function<bool(const Job&)>& which) {
  // Entries are removed first and cancelled afterwards: cancel() may run code that changes jobs_,
  // which would upset the iteration. Jobs that were still waiting are dropped here without a
  // cancelled event, unlike in handleCommand.
  std::vector<std::shared_ptr<CompanionCancellation>> cancelled;
  for (auto it = jobs_.begin(); it != jobs_.end();) {
    if (which(it->second)) {
      cancelled.push_back(it->second.cancellation);
      std::erase(waitingJobs_, it->first);
      it = jobs_.erase(it);
    } else {
      ++it;
    }
  }
  for (const auto& cancellation : cancelled) cancellation->cancel();
  // When only one peer's jobs ended, the jobs of others may move up into the free slots. When all
  // were removed the queue is empty and nothing starts.
  startWaitingJobs();
}

void MivoCompanionHost::jobEnded(const QString& requestID, quint64 jobID) {
  // Only the job's own entry: a newer job under the same request id stays.
  const auto found = jobs_.find(requestID);
  // If job 7 was replaced by job 8 under the same id, the end of 7 finds 8 here and leaves it.
  if (found != jobs_.end() && found->second.id == jobID) jobs_.erase(found);
  startWaitingJobs();
}

// Static, with the host as a guarded pointer, because the host may be destroyed during the
// generation. The try block turns each way of ending into cancelled, failure or neither, and the
// code after it reports and tidies up once for all of them.
QCoro::Task<void> MivoCompanionHost::runGenerationJob(QPointer<MivoCompanionHost> self, quint64 jobID,
                                                      quint64 epoch, QString accountID,
                                                      MivoCompanionCommand command, Sender sender,
                                                      std::shared_ptr<CompanionCancellation> cancellation) {
  if (!self) co_return;
  const QString requestID = command.requestID;
  bool cancelled = false;
  std::optional<QString> failure;
  try {
    // Asked again because the start was queued: a cancel, a stop or a change of account can fall
    // between queueing and running.
    if (cancellation->isCancelled() || self->lifecycleEpoch_ != epoch ||
        self->authorizedAccountID_ != accountID)
      throw Cancelled();
    const std::vector<MivoCompanionReceivedAttachment> attachments = self->attachmentStore_.takeAttachments(
        requestID, command.attachments.value_or(std::vector<MivoCompanionAttachmentMetadata>{}));
    LocalAIGenerationCoordinator::Request request;
    request.command = command;
    request.accountID = accountID;
    request.attachments = attachments;
    request.host = self.data();
    request.lifecycleEpoch = epoch;
    request.send = sender;
    request.isCancelled = [cancellation] { return cancellation->isCancelled(); };
    request.cancellation = cancellation;
    QCoro::Task<void> generating = self->deps_.generation.generate(std::move(request));
    co_await std::move(generating);
  } catch (const Cancelled&) {
    cancelled = true;
  } catch (const std::exception& error) {
    failure = failureSentence(error);
  }
  // A cancel outweighs the outcome: the job is reported as cancelled even if generate() returned
  // normally or failed with some other error.
  if (cancellation->isCancelled()) cancelled = true;
  // Nothing is sent from here after a normal end.
  if (cancelled || failure) {
    try {
      QCoro::Task<void> sending = cancelled
                                      ? sender(eventOf(MivoCompanionEvent::Kind::cancelled, requestID))
                                      : sender(eventOf(MivoCompanionEvent::Kind::failed, requestID, failure));
      co_await std::move(sending);
    } catch (const std::exception&) {
      // Never reported further.
    }
  }
  if (!self) co_return;
  // Runs after every ending, and only after the report was tried. jobEnded comes last because it
  // frees the slot and lets the next job start.
  self->attachmentStore_.discard(requestID);
  self->jobEnded(requestID, jobID);
}

// ----- enrolment -----

QCoro::Task<QByteArray> MivoCompanionHost::sendEnrollmentRequest(QByteArray method, QString path,
                                                                 std::optional<QByteArray> body,
                                                                 QString accountID) {
  QCoro::Task<QString> asking = firebaseIDToken(false, accountID);
  const QString token = co_await std::move(asking);
  QUrl url = deps_.companionBase;
  // The path is appended as it stands, so the base path has to end in a slash. DecodedMode takes
  // the text literally: a "?" in an id is encoded as part of the path and does not begin a query.
  url.setPath(url.path() + path, QUrl::DecodedMode);
  if (!url.isValid()) throw HostError(HostError::Case::enrollmentRejected);
  QNetworkRequest request(url);
  request.setTransferTimeout(kRequestTimeoutMs);
  request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
  request.setRawHeader("x-mivo-app-version", deps_.appVersion.toUtf8());
  if (body) request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
  std::unique_ptr<QNetworkReply> reply(
      network_.sendCustomRequest(request, method, body.value_or(QByteArray())));
  // Declared after the reply it refers to, so it is destroyed first, and set up before the wait so
  // that the limit applies while the answer comes in.
  BoundedReplyBody bounded(*reply, static_cast<qint64>(mivo_base::answer_budget::kServiceGrant));
  QCoro::Task<bool> finishing = replyDone(*reply);
  if (!co_await std::move(finishing)) {
    reply->abort();
    throw ServiceClosed();  // the host went with the request under way
  }
  // Asked before the status, so that an answer cut off for its size is told as such and not as a
  // network error.
  if (bounded.tooLarge())
    throw ServiceError(
        "The private device enrollment service sent a larger answer than Mivo accepts; Mivo stopped reading "
        "it.");
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // Qt also sets error() for an HTTP status such as 404. Status 0 means no HTTP answer came at
  // all, and only then is the network's own text shown; a 404 goes on to the next check and counts
  // as rejected.
  if (reply->error() != QNetworkReply::NoError && status == 0) throw ServiceError(reply->errorString());
  if (status < 200 || status > 299) throw HostError(HostError::Case::enrollmentRejected);
  const QJsonDocument answer = QJsonDocument::fromJson(bounded.take());
  // Only the inner data object is handed back. A 2xx status alone is not enough, for a DELETE
  // either.
  if (!answer.isObject() || !answer.object().value(QStringLiteral("data")).isObject())
    throw ServiceError("The private device enrollment answer could not be read.");
  co_return QJsonDocument(answer.object().value(QStringLiteral("data")).toObject())
      .toJson(QJsonDocument::Compact);
}

QCoro::Task<QString> MivoCompanionHost::resetPairingKeyForNewCode() {
  const std::optional<QString> user = signedInUserID();
  if (!user) throw HostError(HostError::Case::notAuthenticated);
  QPointer<MivoCompanionHost> self(this);
  const quint64 epoch = stop(State{});
  QCoro::Task<void> purging = awaitPendingPurge();
  co_await std::move(purging);
  // Besides the epoch the user is compared, since the sign-in can change before anyone has told
  // the host through handleAccountChange.
  if (!self || lifecycleEpoch_ != epoch || signedInUserID() != user)
    throw HostError(HostError::Case::notAuthenticated);
  // Key and identity are made in one pool task on a copy of the key store; if either throws, the
  // members below keep what stop() left.
  QCoro::Task<std::pair<MivoCompanionKeyMaterial, MivoCompanionDeviceIdentity>> creating =
      offMain(deps_.pool, [keys = keyStore_, account = *user]() mutable {
        MivoCompanionKeyMaterial created = keys.createKeyMaterial(account);
        return std::pair(std::move(created),
                         keys.loadOrCreateDeviceIdentity(account, MivoCompanionRole::mac));
      });
  const auto [material, identity] = co_await std::move(creating);
  if (!self || lifecycleEpoch_ != epoch || signedInUserID() != user)
    throw HostError(HostError::Case::notAuthenticated);
  // A phone that claimed an earlier code knows only the old key, so its claim ends here.
  pendingPeer_.reset();
  authorizedAccountID_ = *user;
  // Set here as well as in connectAccount, which does nothing while the switch is off;
  // createPairingPayload reads keyMaterial_ right after this and would otherwise find none.
  keyMaterial_ = material;
  localCipher_ = std::make_shared<MivoCompanionCipher>(material, identity, envelopes_);
  setFlags(true, false);
  if (enabled()) {
    QCoro::Task<void> connecting = connectAccount(*user, epoch);
    co_await std::move(connecting);
  }
  co_return material.pairingKey;
}

QCoro::Task<MivoCompanionPairingPayload> MivoCompanionHost::createPairingPayload() {
  const std::optional<QString> user = signedInUserID();
  if (!user) throw HostError(HostError::Case::notAuthenticated);
  const QString& accountID = *user;
  QPointer<MivoCompanionHost> self(this);
  QCoro::Task<QString> resetting = resetPairingKeyForNewCode();
  co_await std::move(resetting);
  // A stop between the reset and this point clears keyMaterial_; there is then no key to put in
  // the code.
  if (!self || !keyMaterial_)
    throw MivoCompanionCryptoError(MivoCompanionCryptoError::Case::invalidPairingKey);
  const MivoCompanionKeyMaterial material = *keyMaterial_;
  QCoro::Task<MivoCompanionDeviceIdentity> reading = deviceIdentity(accountID);
  const MivoCompanionDeviceIdentity identity = co_await std::move(reading);
  if (!self) throw HostError(HostError::Case::enrollmentRejected);
  // 32 random bytes become 43 characters. The service receives only the hash, taken over the text
  // and not over the raw bytes; the secret itself leaves in the returned payload.
  const QString secret = base64URLUnpadded(companionRandomBytes(32));
  const QString secretHash = companionSHA256Hex(secret.toUtf8());
  // Shortened once, before signing, so that the signed message, the request body and the payload
  // all carry the same name.
  const QString displayName = firstUserCharacters(macName(), 120);
  // The signature covers the label and the six fields in this order, joined by line feeds. The
  // order is part of what is signed, so it cannot change on this side alone.
  const QString message = QString::fromLatin1(kRegistrationLabel) +
                          QStringList{identity.deviceID,  QStringLiteral("mac"), material.pairID,
                                      identity.publicKey, displayName,           secretHash}
                              .join(QLatin1Char('\n'));
  const QString signature = signWithCompanionDeviceKey(message, identity);
  const QJsonObject body{
      {QStringLiteral("deviceId"), identity.deviceID}, {QStringLiteral("role"), QStringLiteral("mac")},
      {QStringLiteral("pairId"), material.pairID},     {QStringLiteral("publicKey"), identity.publicKey},
      {QStringLiteral("displayName"), displayName},    {QStringLiteral("secretHash"), secretHash},
      {QStringLiteral("signature"), signature}};
  QCoro::Task<QByteArray> registering = sendEnrollmentRequest(
      "POST", QStringLiteral("enrollments"), QJsonDocument(body).toJson(QJsonDocument::Compact), accountID);
  const QByteArray answer = co_await std::move(registering);
  if (!self) throw HostError(HostError::Case::enrollmentRejected);
  const QJsonObject enrollment = QJsonDocument::fromJson(answer).object();
  const QString enrollmentID = requiredString(enrollment, "enrollmentId");
  requiredString(enrollment, "status");
  const std::optional<QDateTime> expiry = internetDateTime(requiredString(enrollment, "expiresAt"));
  // An expiry that cannot be read does not fail the pairing; the code then counts as valid for
  // 300,000 ms, five minutes, from now.
  const qint64 expiresAtMillis =
      expiry ? expiry->toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch() + 300'000;
  MivoCompanionPairingPayload payload{1,
                                      enrollmentID,
                                      secret,
                                      material.pairingKey,
                                      material.pairID,
                                      expiresAtMillis,
                                      {identity.deviceID, identity.publicKey, displayName}};
  setPairingStatus(QStringLiteral("Scan this code with Mivo on your iPhone. It expires in 5 minutes."));
  watchEnrollment(payload, accountID);
  co_return payload;
}

void MivoCompanionHost::watchEnrollment(MivoCompanionPairingPayload payload, QString accountID) {
  // A raised generation ends any earlier watch at its next check, so only the newest code is
  // followed. stop() raises it too.
  const quint64 watch = ++watchGeneration_;
  QCoro::Task<void> watching = runWatch(QPointer(this), watch, std::move(payload), std::move(accountID));
  Q_UNUSED(watching);  // runs on by itself
}

QCoro::Task<void> MivoCompanionHost::runWatch(QPointer<MivoCompanionHost> self, quint64 watch,
                                              MivoCompanionPairingPayload payload, QString accountID) {
  // Tests the host before its generation and is asked after each wait, as a newer code, a stop or
  // the host's end can come during any of them.
  const auto current = [&] { return self && self->watchGeneration_ == watch; };
  while (current() && QDateTime::currentMSecsSinceEpoch() < payload.expiresAtMillis) {
    try {
      QCoro::Task<QByteArray> polling = self->sendEnrollmentRequest(
          "GET", QStringLiteral("enrollments/") + payload.enrollmentID, std::nullopt, accountID);
      const QByteArray answer = co_await std::move(polling);
      if (!current()) co_return;
      const QJsonObject enrollment = QJsonDocument::fromJson(answer).object();
      // Read only to insist on the fields; an answer without them throws and counts as a failed
      // poll.
      requiredString(enrollment, "enrollmentId");
      const QString status = requiredString(enrollment, "status");
      requiredString(enrollment, "expiresAt");
      const QJsonValue iphone = enrollment.value(QStringLiteral("iphone"));
      // A claimed status without the phone's record is not enough; the watch goes on polling until
      // the record is there or the code expires.
      if (status == QLatin1String("claimed") && !iphone.isUndefined() && !iphone.isNull()) {
        const Device device = deviceOf(iphone);
        QCoro::Task<void> accepting =
            self->acceptClaim({device.deviceId, device.publicKey, device.displayName}, accountID);
        co_await std::move(accepting);
        co_return;
      }
    } catch (const std::exception&) {
      // A failed poll does not end the watch: as long as it is current, it pauses and asks again.
      // An error from acceptClaim is treated the same way.
      if (!current()) co_return;
    }
    if (!current()) co_return;
    const std::chrono::milliseconds pause(kEnrollmentPollMs);
    if (co_await limitOrEnd(self->pauses_.ref(), pause) == SignalWait::ended) co_return;
  }
  // Reached with current() true only when the time ran out. A replaced watch must stay silent
  // here, or it would overwrite the status text of the newer code.
  if (current())
    self->setPairingStatus(QStringLiteral("Pairing code expired. Generate a new code to try again."));
}

QCoro::Task<MivoCompanionDeviceIdentity> MivoCompanionHost::deviceIdentity(QString accountID) {
  co_return co_await offMain(deps_.pool, [keys = keyStore_, accountID]() mutable {
    return keys.loadOrCreateDeviceIdentity(accountID, MivoCompanionRole::mac);
  });
}

QCoro::Task<void> MivoCompanionHost::acceptClaim(MivoCompanionPeerIdentity phone, QString accountID) {
  // Checks the encoding and the length of 65 bytes only; whether the bytes are a usable key shows
  // when they are used.
  const std::optional<QByteArray> key = fromBase64URLUnpadded(phone.publicKey);
  if (!key || key->size() != 65) throw HostError(HostError::Case::enrollmentRejected);
  const QPointer<MivoCompanionHost> self(this);
  QCoro::Task<bool> reading = offMain(deps_.pool, [keys = keyStore_, accountID]() mutable {
    // Confirms that the key behind this code is still stored. The identity is loaded for its
    // effect alone: a failure there throws and stops the claim before any state changes.
    if (!keys.loadKeyMaterial(accountID)) return false;
    keys.loadOrCreateDeviceIdentity(accountID, MivoCompanionRole::mac);
    return true;
  });
  const bool stored = co_await std::move(reading);
  if (!stored) throw MivoCompanionCryptoError(MivoCompanionCryptoError::Case::invalidPairingKey);
  if (!self) co_return;
  // Not stored yet: the phone proves this identity with its first envelope.
  pendingPeer_ = phone;
  setFlags(true, false);
  setPairingStatus(QStringLiteral("Paired with ") + phone.displayName +
                   QStringLiteral(". Waiting for the iPhone to verify its device identity…"));
  // stop() keeps pendingPeer_ but ends the watch this was called from, which returns right after.
  // On the queued start, connectAccount finds no stored peer and puts the claimed phone in its
  // place.
  const quint64 epoch = stop(State{});
  startSoon(epoch);
}

void MivoCompanionHost::promotePendingPeer() {
  // Called for each command that opened, so it has to do nothing in most cases: while a save is
  // under way, with no claim open, or when the key material in use names a different phone from
  // the one claimed.
  if (storingPeer_ || !pendingPeer_ || !keyMaterial_ || !authorizedAccountID_ ||
      keyMaterial_->peerIdentity != pendingPeer_)
    return;
  auto storing = storeVerifiedPeer(*pendingPeer_, keyMaterial_->keyData, *authorizedAccountID_);
}

QCoro::Task<void> MivoCompanionHost::storeVerifiedPeer(MivoCompanionPeerIdentity phone, QByteArray keyData,
                                                       QString accountID) {
  // A QCoro task runs at once up to its first wait, so this is set before promotePendingPeer
  // returns and the next command cannot begin a second save.
  storingPeer_ = true;
  const QPointer<MivoCompanionHost> self(this);
  QCoro::Task<void> saving = offMain(deps_.pool, [keys = keyStore_, keyData, phone, accountID]() mutable {
    keys.savePairingRecord(keyData, phone, accountID);
  });
  QString failure;
  try {
    co_await std::move(saving);
  } catch (const std::exception& error) {
    failure = failureSentence(error);
  }
  if (!self) co_return;
  // Cleared whether the save worked or not. After a failure pendingPeer_ is still set, so the next
  // command from the phone tries again.
  storingPeer_ = false;
  if (!failure.isEmpty()) {
    qCCritical(AppLog::localAI, "The paired iPhone could not be stored: %s", qUtf8Printable(failure));
    co_return;
  }
  // Another account, or another phone, came meanwhile.
  if (pendingPeer_ != phone) co_return;
  // Only now does the phone count as verified; keyMaterial_ already names it, so neither road
  // needs a restart.
  pendingPeer_.reset();
  setFlags(true, true);
  setPairingStatus(QStringLiteral("Paired with ") + phone.displayName +
                   QStringLiteral(". Device identity verified."));
}

QCoro::Task<std::optional<MivoCompanionKeyMaterial>> MivoCompanionHost::refreshPairingFlags(
    QString accountID) {
  const QPointer<MivoCompanionHost> self(this);
  QCoro::Task<std::optional<MivoCompanionKeyMaterial>> reading = offMain(
      deps_.pool, [keys = keyStore_, accountID]() mutable { return keys.loadKeyMaterial(accountID); });
  std::optional<MivoCompanionKeyMaterial> material;
  std::optional<QString> failure;
  try {
    material = co_await std::move(reading);
  } catch (const std::exception& error) {
    failure = failureSentence(error);
  }
  // None can mean that no key is stored, that reading failed or that the host is gone. A failure
  // also shows in the remote state; the members that hold the key are not touched in any case.
  if (!self) co_return std::nullopt;
  if (failure) {
    setFlags(false, false);
    setRemoteState({Remote::failed, *failure});
    co_return std::nullopt;
  }
  setFlags(material.has_value(), material && material->peerIdentity);
  co_return material;
}

QCoro::Task<void> MivoCompanionHost::disconnectPairedDevice() {
  const std::optional<QString> user = signedInUserID();
  if (!user) throw HostError(HostError::Case::notAuthenticated);
  QPointer<MivoCompanionHost> self(this);
  std::optional<MivoCompanionKeyMaterial> material = keyMaterial_;
  // With the host stopped, say with the switch off, there is no key in memory and the stored
  // record is read. The copy in memory may also name a claimed phone that is not verified yet, and
  // that one can be removed as well.
  if (!material) {
    QCoro::Task<std::optional<MivoCompanionKeyMaterial>> refreshing = refreshPairingFlags(*user);
    material = co_await std::move(refreshing);
    if (!self) co_return;
  }
  if (!material || !material->peerIdentity) throw HostError(HostError::Case::enrollmentRejected);
  // The service is told first. If that throws, the local pairing stays whole and the user can try
  // again; in the other order the device id needed for the request would be lost.
  QCoro::Task<QByteArray> removing = sendEnrollmentRequest(
      "DELETE", QStringLiteral("devices/") + material->peerIdentity->deviceID, std::nullopt, *user);
  co_await std::move(removing);
  if (!self) co_return;
  QCoro::Task<void> forgetting = forgetPairing();
  co_await std::move(forgetting);
}

QCoro::Task<void> MivoCompanionHost::forgetPairing() {
  const std::optional<QString> user = signedInUserID();
  if (!user) throw HostError(HostError::Case::notAuthenticated);
  const QPointer<MivoCompanionHost> self(this);
  QCoro::Task<void> deleting = offMain(
      deps_.pool, [keys = keyStore_, account = *user]() mutable { keys.deletePairingRecord(account); });
  co_await std::move(deleting);
  // If another user signed in during the delete, the members now belong to that account and must
  // stay.
  if (!self || signedInUserID() != user) co_return;
  keyMaterial_.reset();
  localCipher_.reset();
  // Reset by hand because stop() leaves it; otherwise the next connect could take the forgotten
  // phone up again.
  pendingPeer_.reset();
  setFlags(false, false);
  stop(State{});
  queueAttachmentPurge();
  // Comes after stop(), which publishes the default state and would otherwise overwrite this one.
  if (enabled()) setRemoteState({Remote::needsPairing, {}});
}

}  // namespace mivo
