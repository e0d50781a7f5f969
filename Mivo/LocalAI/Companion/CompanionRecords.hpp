// The records the phone's companion host hands to the local generation and gets back from it:
// a generate command, the attachments the host already received and stored, the events sent to
// the phone, and the little the generation reads of the host itself (its lifecycle epoch and
// the account it is bound to). Plain values; any thread may copy them. The host reads and
// writes its own state on the main thread only.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

namespace mivo {

// The local AI that answers the phone: stored as "lmStudio", "selectedCLI" or "onDevice".
enum class MivoCompanionProvider { lmStudio, selectedCLI, onDevice };

// A paired device as the other side knows it.
struct MivoCompanionPeerIdentity {
  QString deviceID;   // 22 characters
  QString publicKey;  // X9.63, unpadded URL-safe Base64 (87 characters)
  QString displayName;
  bool operator==(const MivoCompanionPeerIdentity&) const = default;
};

struct MivoCompanionHistoryMessage {
  QString role;
  QString content;
};

struct MivoCompanionAttachmentMetadata {
  QString filename;  // as the phone named it: shown, never used as a path
  QString contentType;
  qint64 byteCount = 0;
  QString id;      // unique within its request
  QString sha256;  // 64 hexadecimal digits
  bool operator==(const MivoCompanionAttachmentMetadata&) const = default;
};

// One step of sending one file: its metadata, then chunks of 65,536 bytes, then the end.
struct MivoCompanionAttachmentTransfer {
  enum class Stage { begin, chunk, complete };
  Stage stage = Stage::begin;
  QString attachmentID;
  std::optional<MivoCompanionAttachmentMetadata> metadata;  // begin only
  std::optional<qint64> chunkIndex;                         // chunk only
  qint64 chunkCount = 0;
  std::optional<QByteArray> data;  // chunk only
};

struct MivoCompanionCommand {
  QString requestID;
  std::optional<MivoCompanionProvider> provider;
  std::optional<QString> prompt;
  std::optional<std::vector<MivoCompanionHistoryMessage>> history;
  std::optional<QString> expectedCLIProviderID;
  enum class Kind { generate, attachment, cancel, ping };
  Kind kind = Kind::generate;
  std::optional<QString> accountHash;
  std::optional<std::vector<MivoCompanionAttachmentMetadata>> attachments;
  std::optional<MivoCompanionAttachmentTransfer> transfer;
};

struct MivoCompanionReceivedAttachment {
  MivoCompanionAttachmentMetadata metadata;
  QUrl url;  // the local file the host wrote
};

struct MivoCompanionSource {
  QString id;
  QString title;
  std::optional<QString> thumbnailURL;
  std::optional<QString> category;
  bool operator==(const MivoCompanionSource&) const = default;
};

struct MivoCompanionEvent {
  enum class Kind { started, status, sources, textDelta, completed, cancelled, failed, connected, pong };
  Kind kind = Kind::started;
  QString requestID;
  std::optional<QString> text;
  std::optional<QString> message;
  std::optional<std::vector<MivoCompanionSource>> sources;
  // pong only
  std::optional<QString> macName;
  std::optional<QString> cliProviderID;
  std::optional<QString> cliProviderName;
  std::optional<MivoCompanionProvider> configuredProvider;
  std::optional<bool> providerReady;
  std::optional<QString> providerStatus;
};

// Cancels one companion job: the job's own checks see it, whatever the job asked to be told
// (its wait for the next piece) is told at once, and the provider run holding `token` ends.
// Main thread.
class CompanionCancellation {
 public:
  bool isCancelled() const { return cancelled_; }
  std::stop_token token() const { return source_.get_token(); }
  void cancel() {
    if (cancelled_) return;
    cancelled_ = true;
    source_.request_stop();
    const std::vector<std::function<void()>> handlers = std::exchange(handlers_, {});
    for (const auto& handler : handlers) handler();
  }
  // Runs at once when already cancelled.
  void onCancel(std::function<void()> handler) {
    if (cancelled_) return handler();
    handlers_.push_back(std::move(handler));
  }

 private:
  bool cancelled_ = false;
  std::stop_source source_;
  std::vector<std::function<void()>> handlers_;
};

// What the generation reads of the companion host before every event. Main thread.
class CompanionHostState {
 public:
  virtual ~CompanionHostState() = default;
  // Changes whenever the host stops or restarts.
  virtual quint64 lifecycleEpoch() const = 0;
  // The account the host is bound to; none while it is bound to none.
  virtual std::optional<QString> authorizedAccountID() const = 0;
};

}  // namespace mivo

namespace mivo {

// What the background AI service asks of the companion host. Main thread.
class CompanionHostControl {
 public:
  virtual ~CompanionHostControl() = default;
  // Brings the host up when background access is on; publishes "stopped" otherwise.
  virtual void start() = 0;
  // Stops the host (a new lifecycle, every generation job cancelled) and purges its store of
  // received attachments.
  virtual void stop() = 0;
};

}  // namespace mivo
