// LocalAIGenerationCoordinator: answers one generate command of the paired phone over the
// user's saves with the local AI chosen for the phone (LM Studio, the selected command-line
// agent or the on-device model). It searches the local cache of saves, tells the phone what it
// does and what it found, checks the provider, builds the prompt and streams the answer piece
// by piece, then reports completion. It never talks to the phone itself: every event goes
// through the host's send operation, and only while the host is still in the same lifecycle
// and bound to the same account. The prompt builders are pure functions. Main thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "Bookmarks/Bookmark.hpp"
#include "Bookmarks/BookmarkRows.hpp"
#include "Data/ServiceError.hpp"
#include "LocalAI/Companion/CompanionRecords.hpp"
#include "LocalAI/LMStudioService.hpp"

namespace mivo {

class UserDefaults;
class LocalCLIService;
class OnDeviceModel;
class PieceStream;

// The coordinator's own refusals; the description is what the phone shows.
class LocalAIGenerationError : public ServiceError {
 public:
  enum class Case {
    onDeviceModelNotReady,
    emptyPrompt,
    attachmentsRequireCLI,
    cliProviderConfirmationRequired,
    cliProviderChanged
  };
  explicit LocalAIGenerationError(Case c, const QString& reason = {});
  Case errorCase() const { return case_; }
  QString errorDescription() const { return description_; }
  const char* what() const noexcept override { return utf8_.c_str(); }

 private:
  Case case_;
  QString description_;
  std::string utf8_;
};

// The generation stopped: the host moved on (stopped, or bound to another account) or the job
// was cancelled. The caller reports it to the phone as a cancelled event.
class LocalAIGenerationCancelled : public Cancelled {
 public:
  const char* what() const noexcept override { return "The local generation was cancelled."; }
};

// "localAI.companionProvider": "lmStudio", "selectedCLI" or "onDevice"; anything else is LM Studio.
MivoCompanionProvider configuredCompanionProvider(const UserDefaults& defaults);

class LocalAIGenerationCoordinator {
 public:
  static constexpr int maximumContextCharacters = 14'000;
  static constexpr int maximumContextBookmarks = 12;
  static constexpr int maximumSources = 5;
  static constexpr int chatHistoryWindow = 12;
  static constexpr int promptHistoryWindow = 8;
  static constexpr int cliTimeoutSeconds = 120;

  using SearchSaves =
      std::function<QCoro::Task<std::vector<Bookmark>>(QString query, QString userID, int limit)>;
  struct Dependencies {
    UserDefaults& defaults;
    SearchSaves searchCachedBookmarks;
    LMStudioService& lmStudio;
    LocalCLIService& localCLI;
    OnDeviceModel& onDevice;
  };

  using Send = std::function<QCoro::Task<void>(MivoCompanionEvent)>;
  struct Request {
    MivoCompanionCommand command;
    QString accountID;  // the account the host was bound to when the job began
    std::vector<MivoCompanionReceivedAttachment> attachments;
    const CompanionHostState* host = nullptr;  // outlives the call
    quint64 lifecycleEpoch = 0;                // the host's epoch when the job began
    Send send;
    std::function<bool()> isCancelled;  // the job was cancelled; none: never
    // Cancelling ends the wait for the provider's next piece at once; none: never.
    std::shared_ptr<CompanionCancellation> cancellation;
  };

  explicit LocalAIGenerationCoordinator(Dependencies dependencies);

  // Runs one command to its end. Throws LocalAIGenerationError, LocalAIGenerationCancelled, the
  // send operation's errors and the provider's errors unchanged (LMStudioError, LocalCLIError,
  // the on-device model's).
  QCoro::Task<void> generate(Request request);

  // Prompt texts (pure).
  static QString savedItemsContext(const BookmarkRows& saves);
  static QString attachmentsContext(const std::vector<MivoCompanionReceivedAttachment>& attachments);
  static std::vector<LMStudioChatMessage> chatMessages(
      const QString& question, const std::vector<MivoCompanionHistoryMessage>& history,
      const BookmarkRows& saves);
  // The prompt of an agent or the on-device model. Lines of the saves, attachment names and
  // history that would read as one of the prompt's own section markers are neutralised.
  static QString singlePrompt(const QString& question,
                              const std::vector<MivoCompanionHistoryMessage>& history,
                              const BookmarkRows& saves,
                              const std::vector<MivoCompanionReceivedAttachment>& attachments);
  // The part of `untrusted` that could close a prompt section: such lines get a zero-width space.
  static QString neutralizePromptMarkers(const QString& untrusted);
  // Counts in user-perceived characters (extended grapheme clusters).
  static qsizetype characterCount(const QString& text);
  static QString firstCharacters(const QString& text, qsizetype count);

 private:
  QCoro::Task<std::vector<Bookmark>> searchSavedItems(const QString& question, const QString& accountID);
  static std::vector<MivoCompanionSource> sourcesOf(const BookmarkRows& saves);
  // The provider's status text once its checks passed; throws the refusals.
  QString checkProvider(MivoCompanionProvider provider, const Request& request) const;
  // Starts the provider; its pieces arrive through the returned stream.
  std::shared_ptr<PieceStream> startProvider(MivoCompanionProvider provider, const Request& request,
                                             const QString& question, const BookmarkRows& saves);
  static QCoro::Task<void> answerInto(OnDeviceModel& model, QString prompt,
                                      std::shared_ptr<PieceStream> stream, std::stop_token stop);
  static QCoro::Task<void> sendIfCurrent(const Request& request, MivoCompanionEvent sent);

  Dependencies deps_;
};

}  // namespace mivo
