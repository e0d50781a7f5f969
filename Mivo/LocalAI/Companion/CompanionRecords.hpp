// The records the phone's companion host hands to the local generation and gets back from it:
// a generate command, the attachments the host already received and stored, the events sent to
// the phone, and the little the generation reads of the host itself (its lifecycle epoch and
// the account it is bound to). Plain values; any thread may copy them. The host reads and
// writes its own state on the main thread only.
#pragma once

#include <QString>
#include <QUrl>
#include <optional>
#include <vector>

namespace mivo {

// The local AI that answers the phone: stored as "lmStudio", "selectedCLI" or "onDevice".
enum class MivoCompanionProvider { lmStudio, selectedCLI, onDevice };

struct MivoCompanionHistoryMessage {
  QString role;
  QString content;
};

struct MivoCompanionCommand {
  QString requestID;
  std::optional<MivoCompanionProvider> provider;
  std::optional<QString> prompt;
  std::optional<std::vector<MivoCompanionHistoryMessage>> history;
  std::optional<QString> expectedCLIProviderID;
};

struct MivoCompanionAttachmentMetadata {
  QString filename;  // as the phone named it: shown, never used as a path
  QString contentType;
  qint64 byteCount = 0;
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
  enum class Kind { started, status, sources, textDelta, completed, cancelled, failed };
  Kind kind = Kind::started;
  QString requestID;
  std::optional<QString> text;
  std::optional<QString> message;
  std::optional<std::vector<MivoCompanionSource>> sources;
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
