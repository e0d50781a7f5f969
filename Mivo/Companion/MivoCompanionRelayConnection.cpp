/*
 * Keeps one relay session alive with two nested coroutines: runLoop repeats attempts with a
 * growing delay, and attempt gets a token, signs the headers, opens a socket and serves its events
 * until it ends. generation_ ties them to the object: stop, which start also calls, raises it, and
 * a coroutine resuming with an older number leaves. Incoming frames go first to
 * handleControlFrame, which turns relay notices into states; what it declines goes to the cipher
 * and then to the payload handler. send works beside the loop on the same socket_ and cipher_, and
 * only while the state is connected.
 */
#include "Companion/MivoCompanionRelayConnection.hpp"

#include <QDateTime>
#include <QStringDecoder>
#include <QUuid>
#include <nlohmann/json.hpp>

#include "Companion/CompanionRules.hpp"
#include "Companion/RelayWebSocket.hpp"
#include "Data/FailureSentence.hpp"
#include "Data/NextSignal.hpp"

namespace mivo {
namespace {

QString describeRelayError(MivoCompanionRelayError::Case c, const QString& code) {
  using Case = MivoCompanionRelayError::Case;
  switch (c) {
    case Case::relay:
      return QStringLiteral("The private relay rejected the connection (%1).").arg(code);
    case Case::peerUnavailable:
      return QStringLiteral("The paired device is not connected to the private relay.");
    case Case::invalidServerMessage:
      return QStringLiteral("The private relay returned an invalid message.");
    case Case::unauthorized:
      break;
  }
  return QStringLiteral(
      "This computer is no longer paired with your iPhone. Pair it again to use the companion.");
}

using RelayError = MivoCompanionRelayError;

// Reads a frame only up to its top-level "kind": an envelope ({"v":…,"kind":"ciphertext",…})
// is told apart without parsing its sealed text, which the core reads again when it opens it.
class EnvelopeKindReader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool isEnvelope = false;

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  // With {"v":1,"kind":"ciphertext",…} the key "v" leaves kindNext_ false and 1 is passed over;
  // "kind" sets it, so this string decides isEnvelope and value() returns false, which stops the
  // parser. The same text under another key is ignored.
  bool string(string_t& text) override {
    if (kindNext_) isEnvelope = text == "ciphertext";
    return value();
  }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override {
    if (depth_ == 0 && started_) return false;
    started_ = true;
    return open();
  }
  bool key(string_t& name) override {
    // depth_ is 1 directly inside the outermost object, so a "kind" in a nested object, at depth 2
    // or more, does not count.
    kindNext_ = depth_ == 1 && name == "kind";
    return true;
  }
  bool end_object() override { return close(); }
  // An array met before any object means the top level is not an object, so reading stops and
  // isEnvelope stays false.
  bool start_array(std::size_t) override { return started_ ? open() : false; }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  // The value of the top-level "kind" ends the reading.
  bool value() { return !std::exchange(kindNext_, false); }
  // An object or array as the value of the top-level "kind" also ends the reading, with isEnvelope
  // still false.
  bool open() {
    if (kindNext_) return value();
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }
  int depth_ = 0;
  bool started_ = false;
  bool kindNext_ = false;
};

bool isEnvelopeFrame(const QByteArray& bytes) {
  EnvelopeKindReader reader;
  // The result is ignored because the reader stops the parser on purpose, which sax_parse reports
  // as false. What follows "kind" is not looked at, so true means only that the frame calls itself
  // an envelope; the cipher still has to open it.
  nlohmann::json::sax_parse(bytes.constData(), bytes.constData() + bytes.size(), &reader,
                            nlohmann::json::input_format_t::json, false);
  return reader.isEnvelope;
}

}  // namespace

MivoCompanionRelayError::MivoCompanionRelayError(Case c, const QString& code)
    : ServiceError(describeRelayError(c, code)), case_(c) {}

QUrl MivoCompanionRelayConnection::defaultRelayURL() {
  return QUrl(QStringLiteral("wss://api.mivo.app/v2/companion/relay"));
}

QString MivoCompanionRelayConnection::signedMessage(MivoCompanionRole role, const QString& pairID,
                                                    const QString& deviceID, const QString& deviceTime,
                                                    const QString& nonce) {
  // Order, separator and spelling are all part of what is signed, and attempt sends the last five
  // values again as headers. The path is a literal separate from the one in defaultRelayURL, so
  // editing one does not change the other.
  return QStringList{QString::fromLatin1(kSignatureLabel),
                     QStringLiteral("GET"),
                     QStringLiteral("/v2/companion/relay"),
                     companionRoleRawValue(role),
                     pairID,
                     deviceID,
                     deviceTime,
                     nonce}
      .join(QLatin1Char('\n'));
}

MivoCompanionRelayConnection::MivoCompanionRelayConnection(MivoCompanionRole role,
                                                           TokenProvider tokenProvider, QString appVersion,
                                                           QUrl relayURL, QObject* parent,
                                                           std::shared_ptr<CompanionEnvelopeLedger> envelopes)
    : QObject(parent),
      role_(role),
      tokenProvider_(std::move(tokenProvider)),
      appVersion_(std::move(appVersion)),
      relayURL_(std::move(relayURL)),
      envelopes_(envelopes ? std::move(envelopes) : std::make_shared<CompanionEnvelopeLedger>()) {}

MivoCompanionRelayConnection::~MivoCompanionRelayConnection() {
  // A QPointer to this object is cleared only in QObject's own destructor, which runs later. A
  // coroutine resumed while the socket is deleted would still find self set, and the raised
  // generation is what turns it away.
  ++generation_;
  stateHandler_ = nullptr;
  delete socket_.data();  // joins the socket's thread now
}

MivoCompanionRole MivoCompanionRelayConnection::peerRole() const {
  return role_ == MivoCompanionRole::mac ? MivoCompanionRole::iphone : MivoCompanionRole::mac;
}

// An equal state is not reported twice, but a failure with a different message is a different
// state. state_ is assigned before the handler runs, so a handler that calls state() reads the new
// value.
void MivoCompanionRelayConnection::setState(State state) {
  if (state == state_) return;
  state_ = std::move(state);
  if (stateHandler_) stateHandler_(state_);
}

void MivoCompanionRelayConnection::retireSocket() {
  RelayWebSocket* socket = socket_.data();
  // Cleared before the close, so send and a later release() in attempt no longer find this socket.
  // Coroutines waiting on it hold their own QPointer, which turns null when the object is deleted.
  socket_.clear();
  if (!socket) return;
  // Closed with "going away"; the object goes once the close (or any failure) is reported.
  connect(socket, &RelayWebSocket::eventReady, socket, &QObject::deleteLater);
  socket->close();
}

void MivoCompanionRelayConnection::start(MivoCompanionKeyMaterial material,
                                         MivoCompanionDeviceIdentity identity, QString expectedAccountID,
                                         PayloadHandler payloadHandler, StateHandler stateHandler) {
  // The previous state handler hears "stopped" in here, before the new handlers are stored, so the
  // new one does not receive that change.
  stop();
  // Must come before the moves below, after which material and identity no longer hold their
  // values.
  cipher_ = std::make_shared<MivoCompanionCipher>(material, identity, envelopes_);
  material_ = std::move(material);
  identity_ = std::move(identity);
  expectedAccountID_ = std::move(expectedAccountID);
  stateHandler_ = std::move(stateHandler);
  payloadHandler_ = std::move(payloadHandler);
  // Read after stop() has raised it. On a new connection generation_ goes from 0 to 1 and the loop
  // runs as 1; the next stop makes it 2, and the loop ends at its next check.
  const quint64 generation = generation_;
  // Queued, so that start returns before the first attempt reports "connecting". If a stop comes
  // before the event loop gets here, runLoop finds another generation and does nothing.
  QMetaObject::invokeMethod(
      this,
      [self = QPointer(this), generation] {
        if (!self) return;
        // Letting go of the task does not cancel it. runLoop is static and has its own copies of
        // self and generation, so its frame depends on neither this lambda nor the connection's
        // lifetime.
        QCoro::Task<void> loop = runLoop(self, generation);
        Q_UNUSED(loop);  // runs on by itself
      },
      Qt::QueuedConnection);
}

void MivoCompanionRelayConnection::stop() {
  // Raised before the signal, so whatever wakes on interrupted already sees that it is out of
  // date.
  ++generation_;
  Q_EMIT interrupted();
  retireSocket();
  cipher_.reset();
  material_.reset();
  identity_.reset();
  expectedAccountID_.reset();
  payloadHandler_ = nullptr;
  // The handler is removed only after this, so it still hears the default state, stopped.
  setState({});
  stateHandler_ = nullptr;
}

QCoro::Task<void> MivoCompanionRelayConnection::runLoop(QPointer<MivoCompanionRelayConnection> self,
                                                        quint64 generation) {
  int delay = kRelayFirstDelayMs;
  while (self && self->generation_ == generation) {
    QCoro::Task<AttemptEnd> trying = attempt(self, generation);
    const AttemptEnd end = co_await std::move(trying);
    // A default AttemptEnd is cancelled, so a bare `AttemptEnd{}` from attempt ends the loop
    // without changing the state.
    if (end.kind == AttemptEnd::Kind::cancelled || !self || self->generation_ != generation) co_return;
    if (end.kind == AttemptEnd::Kind::unauthorized) {
      self->setState({RemoteState::needsPairing, {}});
      co_return;
    }
    self->setState({RemoteState::failed, end.message});
    // An empty result means the delay ran out, and only then is another attempt made; a value
    // means interrupted was emitted.
    auto woken = co_await nextSignal(self.data(), &MivoCompanionRelayConnection::interrupted,
                                     std::chrono::milliseconds(delay));
    if (woken || !self || self->generation_ != generation) co_return;
    delay = nextRelayDelayMs(delay);
  }
}

QCoro::Task<MivoCompanionRelayConnection::AttemptEnd> MivoCompanionRelayConnection::attempt(
    QPointer<MivoCompanionRelayConnection> self, quint64 generation) {
  using Kind = AttemptEnd::Kind;
  const auto current = [&] { return self && self->generation_ == generation; };
  if (!current()) co_return AttemptEnd{};
  // This attempt's pairing: while the generation holds (checked after every wait) it is the connection's.
  const std::optional<MivoCompanionKeyMaterial> material = self->material_;
  const std::optional<MivoCompanionDeviceIdentity> identity = self->identity_;
  const std::optional<QString> accountID = self->expectedAccountID_;
  if (!material || !identity || !accountID) {
    self->setState({RemoteState::needsPairing, {}});
    co_return AttemptEnd{Kind::failed, RelayError(RelayError::Case::peerUnavailable).userMessage()};
  }
  self->setState({RemoteState::connecting, {}});
  QString token;
  try {
    // Asked for again on each attempt, without forcing a refresh, and for the account given to
    // start.
    QCoro::Task<QString> asking = self->tokenProvider_(false, *accountID);
    token = co_await std::move(asking);
  } catch (const std::exception& error) {
    if (!current()) co_return AttemptEnd{};
    co_return AttemptEnd{Kind::failed, failureSentence(error)};
  }
  if (!current()) co_return AttemptEnd{};  // a stop or a newer start while the token was awaited

  // Taken after the token has arrived, so the signed time does not age during that wait. time and
  // nonce are made once per attempt because the signature and the headers must carry the same
  // strings.
  const QString time = QString::number(QDateTime::currentMSecsSinceEpoch());
  const QString nonce = QUuid::createUuid().toString(QUuid::Id128).toUpper();
  QString signature;
  try {
    signature = signWithCompanionDeviceKey(
        signedMessage(self->role_, material->pairID, identity->deviceID, time, nonce), *identity);
  } catch (const std::exception& error) {
    co_return AttemptEnd{Kind::failed, failureSentence(error)};
  }
  const RelayWebSocket::Headers headers{
      {"Authorization", "Bearer " + token.toUtf8()},
      {"x-mivo-app-version", self->appVersion_.toUtf8()},
      {"x-mivo-companion-role", companionRoleRawValue(self->role_).toUtf8()},
      {"x-mivo-companion-pair-id", material->pairID.toUtf8()},
      {"x-mivo-companion-device-id", identity->deviceID.toUtf8()},
      {"x-mivo-companion-device-time", time.toUtf8()},
      {"x-mivo-companion-device-nonce", nonce.toUtf8()},
      {"x-mivo-companion-device-signature", signature.toUtf8()}};
  // Nothing has been awaited since the last current() check, so self is still valid from there to
  // the open() below.
  self->retireSocket();
  auto* created =
      new RelayWebSocket(self->relayURL_, headers, 30, self.data());  // NOLINT: owned by the connection
  QPointer<RelayWebSocket> socket(created);
  self->socket_ = socket;
  // A copy of the shared pointer, so a stop that resets cipher_ does not destroy the cipher this
  // attempt is using.
  const std::shared_ptr<MivoCompanionCipher> cipher = self->cipher_;
  socket->open();

  // Retires only this attempt's own socket. After a restart socket_ may already hold the newer
  // loop's socket, which must be left open.
  const auto release = [&] {
    if (self && self->socket_ == socket) self->retireSocket();
  };
  while (true) {
    // Checked before waiting, so an event that came earlier is not slept through, and again after
    // each wake, because the wake alone does not prove that an event is there or that the socket
    // still exists.
    while (socket && !socket->hasEvent()) {
      auto woke = co_await nextSignal(socket.data(), &RelayWebSocket::eventReady);
      Q_UNUSED(woke);
    }
    if (!socket || !current()) {
      release();
      co_return AttemptEnd{};
    }
    const RelayWebSocket::Event event = socket->takeEvent();
    using EventKind = RelayWebSocket::Event::Kind;
    if (event.kind == EventKind::closed) {
      release();
      co_return AttemptEnd{};
    }
    if (event.kind == EventKind::failed) {
      release();
      // A 403 ends the loop with needsPairing, while a 503, for example, counts as an ordinary
      // failure and is tried again after the delay.
      if (event.httpStatus == 401 || event.httpStatus == 403) co_return AttemptEnd{Kind::unauthorized, {}};
      co_return AttemptEnd{Kind::failed, event.message};
    }
    if (event.kind == EventKind::frame) {
      bool control = false;
      try {
        control = self->handleControlFrame(event.data);
      } catch (const MivoCompanionRelayError& error) {
        release();
        co_return AttemptEnd{Kind::failed, error.userMessage()};
      }
      if (!control && cipher && cipher->hasCoreCipher()) {
        std::optional<QByteArray> plaintext;
        try {
          // Opened under the other side's role, the counterpart of send, which seals under role_.
          plaintext = cipher->open(event.data, self->peerRole());
        } catch (const std::exception&) {
          // Wrong key, old or replayed, bad signature, not JSON: dropped.
        }
        if (plaintext && self->payloadHandler_) {
          QCoro::Task<void> handling = self->payloadHandler_(*plaintext);
          co_await std::move(handling);
        }
        // The handler may have waited for long, and a stop or restart may have come meanwhile.
        if (!current()) {
          release();
          co_return AttemptEnd{};
        }
      }
    }
    if (!socket) co_return AttemptEnd{};
    socket->readNext();  // after `opened`, and after each frame was handled
  }
}

// Three outcomes: true means the frame was acted on, false passes it to the cipher, and an
// exception ends the attempt as failed, so runLoop reconnects.
bool MivoCompanionRelayConnection::handleControlFrame(const QByteArray& bytes) {
  using nlohmann::json;
  if (isEnvelopeFrame(bytes)) return false;
  const json frame = json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
  if (frame.is_discarded() || !frame.is_object()) return false;
  const auto v = frame.find("v");
  const auto kind = frame.find("kind");
  // {"v":1.0,…} is not an integer and falls through to the cipher, whereas an integer 2 passes
  // here and is refused further down as an invalid server message.
  if (v == frame.end() || !v->is_number_integer() || kind == frame.end() || !kind->is_string()) return false;
  std::optional<MivoCompanionRole> role;
  if (const auto r = frame.find("role"); r != frame.end() && !r->is_null()) {
    if (!r->is_string()) return false;
    if (*r == "mac")
      role = MivoCompanionRole::mac;
    else if (*r == "iphone")
      role = MivoCompanionRole::iphone;
    else
      return false;
  }
  const std::string kindText = kind->get<std::string>();
  // Still reachable with a repeated key: in {"kind":"a","kind":"ciphertext"} the reader stops at
  // the first value, but the parsed object keeps the last.
  if (kindText == "ciphertext") return false;
  if (*v != 1) throw RelayError(RelayError::Case::invalidServerMessage);
  // Missing and non-boolean values both give nullopt. relay_ready takes that as "peer offline",
  // while peer_status treats it as an invalid message.
  const auto flag = [&frame](const char* key) -> std::optional<bool> {
    const auto found = frame.find(key);
    if (found == frame.end() || !found->is_boolean()) return std::nullopt;
    return found->get<bool>();
  };
  if (kindText == "relay_ready") {
    setState({flag("peerOnline").value_or(false) ? RemoteState::connected : RemoteState::waitingForPeer, {}});
  } else if (kindText == "peer_status") {
    const std::optional<bool> online = flag("online");
    if (!role || *role != peerRole() || !online) throw RelayError(RelayError::Case::invalidServerMessage);
    setState({*online ? RemoteState::connected : RemoteState::waitingForPeer, {}});
  } else if (kindText == "relay_error") {
    const auto code = frame.find("code");
    if (code == frame.end() || !code->is_string()) throw RelayError(RelayError::Case::invalidServerMessage);
    // An offline peer is no failure: the socket stays open, and a later peer_status can bring the
    // state back to connected. Other codes end the attempt.
    if (*code == "peer_offline")
      setState({RemoteState::waitingForPeer, {}});
    else
      throw RelayError(RelayError::Case::relay, QString::fromStdString(code->get<std::string>()));
  } else {
    throw RelayError(RelayError::Case::invalidServerMessage);
  }
  return true;
}

// As this is a coroutine, its exceptions, including the one for not being connected, reach the
// caller when the task is awaited.
QCoro::Task<void> MivoCompanionRelayConnection::send(QByteArray payload) {
  if (state_.kind != RemoteState::connected || !socket_ || !cipher_)
    throw RelayError(RelayError::Case::peerUnavailable);
  const QByteArray envelope = cipher_->seal(payload, role_);
  QStringDecoder utf8(QStringDecoder::Utf8);
  const QString text = utf8.decode(envelope);
  if (utf8.hasError()) throw RelayError(RelayError::Case::invalidServerMessage);
  // A stop or restart may replace socket_ during the wait, and the number has a meaning only on
  // the socket that issued it. After the wait only locals are used, so the connection itself may
  // be gone.
  QPointer<RelayWebSocket> socket = socket_;
  const quint64 number = socket->sendText(text.toUtf8());
  while (socket && !socket->sendResult(number)) {
    auto done = co_await nextSignal(socket.data(), &RelayWebSocket::sent);
    Q_UNUSED(done);
  }
  // No value means the socket vanished before the outcome was known, an empty string means the
  // text was sent, and other text is the reason it failed.
  const std::optional<QString> error = socket ? socket->takeSendResult(number) : std::nullopt;
  if (!error) throw RelayError(RelayError::Case::peerUnavailable);
  if (!error->isEmpty()) throw ServiceError(*error);
}

}  // namespace mivo
