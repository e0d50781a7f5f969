/*
 * Turns one phone command into a sequence of events: started, a search status, the sources if
 * there are some, a provider status, text deltas and completed. generate drives that sequence;
 * startProvider launches the chosen provider as a detached coroutine that pushes text into a
 * shared PieceStream, which generate drains. Failures on the producing side travel through the
 * same stream. Each event passes through sendIfCurrent, so a job whose host has moved on stops at
 * its next event. Provider checks must pass before startProvider is called.
 */
#include "LocalAI/Companion/LocalAIGenerationCoordinator.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <memory>

#include "Ask/LocalEngines.hpp"
#include "Data/AppLog.hpp"
#include "LocalAI/Companion/PieceStream.hpp"
#include "Platform/UserDefaults.hpp"
#include "SelfHost/SelfHostLaunchSettings.hpp"

namespace mivo {
namespace {

// Only the on-device case uses the reason, which is placed before the closing full stop and so
// should not bring its own.
QString describeGenerationError(LocalAIGenerationError::Case c, const QString& reason) {
  using Case = LocalAIGenerationError::Case;
  switch (c) {
    case Case::onDeviceModelNotReady:
      return QStringLiteral("The computer's on-device model is not ready \u2014 ") + reason +
             QLatin1Char('.');
    case Case::emptyPrompt:
      return QStringLiteral("Enter a question before starting local generation.");
    case Case::attachmentsRequireCLI:
      return QStringLiteral("Choose desktop CLI to send attachments.");
    case Case::cliProviderConfirmationRequired:
      return QStringLiteral("Confirm the selected desktop CLI on your iPhone before sending.");
    case Case::cliProviderChanged:
      return QStringLiteral(
          "The selected desktop CLI changed. Review the destination on your iPhone and try again.");
  }
  return {};
}

MivoCompanionEvent event(MivoCompanionEvent::Kind kind, const QString& requestID) {
  MivoCompanionEvent made;
  made.kind = kind;
  made.requestID = requestID;
  return made;
}

// Runs `produce` on its own; whatever it yields or throws goes into `stream`.
void startProducing(std::shared_ptr<PieceStream> stream, std::function<QCoro::Task<void>()> produce) {
  // The lambda captures nothing on purpose: its arguments are kept in the coroutine frame, while
  // captures would die with the closure when startProducing returns.
  auto run = [](std::shared_ptr<PieceStream> into,
                std::function<QCoro::Task<void>()> work) -> QCoro::Task<void> {
    // Nobody awaits the outer task, so an exception escaping here would reach no one. The call to
    // work is inside the block too, so a provider that throws before its first suspension is also
    // reported through the stream.
    try {
      QCoro::Task<void> working = work();
      co_await std::move(working);
      into->finish();
    } catch (...) {
      into->finish(std::current_exception());
    }
  };
  QCoro::Task<void> running = run(std::move(stream), std::move(produce));
  Q_UNUSED(running);  // runs on by itself
}

// A fresh owner-only folder holding copies of the attachments, named after the received local
// files (never after the phone's names). The agent works there, so it sees no other file.
struct AgentScratch {
  // QTemporaryDir deletes its folder when destroyed, so the attachment URLs below are valid only
  // as long as this member lives.
  std::unique_ptr<QTemporaryDir> folder;
  std::vector<MivoCompanionReceivedAttachment> attachments;
};

// An exception part way through unwinds the scratch value, which removes the folder and the copies
// made so far.
AgentScratch agentScratch(const std::vector<MivoCompanionReceivedAttachment>& received) {
  AgentScratch scratch;
  scratch.folder =
      std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/mivo-companion-XXXXXX"));
  if (!scratch.folder->isValid()) throw std::runtime_error("Could not create a scratch folder for the CLI.");
  QFile::setPermissions(scratch.folder->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QDir dir(scratch.folder->path());
  for (size_t index = 0; index < received.size(); ++index) {
    const MivoCompanionReceivedAttachment& attachment = received[index];
    QString name = QFileInfo(attachment.url.toLocalFile()).fileName();
    // Two received files both called photo.jpg become photo.jpg and 2-photo.jpg. The prefixed name
    // is not looked up again; QFile::copy refuses to overwrite, so a further clash ends in the
    // exception below.
    if (name.isEmpty() || dir.exists(name)) name = QString::number(index + 1) + QLatin1Char('-') + name;
    const QString copy = dir.filePath(name);
    if (!QFile::copy(attachment.url.toLocalFile(), copy))
      throw std::runtime_error("Could not prepare an attachment for the CLI.");
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
    // The metadata still carries the name the phone gave, while the URL points at the copy; the
    // prompt shows both.
    scratch.attachments.push_back({attachment.metadata, QUrl::fromLocalFile(copy)});
  }
  return scratch;
}

}  // namespace

// Members are initialised in declaration order, so description_ must stay declared before utf8_,
// which is made from it. Keeping the UTF-8 text as a member lets what() return a pointer that
// lasts as long as the exception.
LocalAIGenerationError::LocalAIGenerationError(Case c, const QString& reason)
    : case_(c), description_(describeGenerationError(c, reason)), utf8_(description_.toStdString()) {}

MivoCompanionProvider configuredCompanionProvider(const UserDefaults& defaults) {
  const QString text = defaults.string(QString::fromLatin1(kCompanionProviderKey)).value_or(QString());
  if (text == QLatin1String("selectedCLI")) return MivoCompanionProvider::selectedCLI;
  if (text == QLatin1String("onDevice")) return MivoCompanionProvider::onDevice;
  return MivoCompanionProvider::lmStudio;
}

LocalAIGenerationCoordinator::LocalAIGenerationCoordinator(Dependencies dependencies)
    : deps_(std::move(dependencies)) {}

// A failing or absent search is not fatal: the result is empty and the generation goes on without
// saves.
QCoro::Task<std::vector<Bookmark>> LocalAIGenerationCoordinator::searchSavedItems(const QString& question,
                                                                                  const QString& accountID) {
  std::vector<Bookmark> saves;
  try {
    if (deps_.searchCachedBookmarks) {
      QCoro::Task<std::vector<Bookmark>> searching =
          deps_.searchCachedBookmarks(question, accountID, maximumContextBookmarks);
      saves = co_await std::move(searching);
    }
  } catch (const std::exception& error) {
    qCCritical(AppLog::localAI, "Local AI could not read the local bookmark cache: %s", error.what());
    saves.clear();
  }
  // The limit is enforced here as well as passed to the search, so 15 rows from a generous search
  // are cut to the first 12.
  if (saves.size() > static_cast<size_t>(maximumContextBookmarks)) saves.resize(maximumContextBookmarks);
  co_return saves;
}

// The phone sees at most the first five saves, in search order, although the prompt is built from
// the whole search result.
std::vector<MivoCompanionSource> LocalAIGenerationCoordinator::sourcesOf(const BookmarkRows& saves) {
  std::vector<MivoCompanionSource> sources;
  for (size_t i = 0; i < saves.size() && i < static_cast<size_t>(maximumSources); ++i) {
    const Bookmark& save = saves[i];
    const std::optional<QUrl> thumbnail = save.thumbnailURL();
    sources.push_back({save.id(), save.displayTitle(),
                       thumbnail ? std::optional<QString>(thumbnail->toString()) : std::nullopt,
                       save.category});
  }
  return sources;
}

QString LocalAIGenerationCoordinator::checkProvider(MivoCompanionProvider provider,
                                                    const Request& request) const {
  using Case = LocalAIGenerationError::Case;
  switch (provider) {
    case MivoCompanionProvider::lmStudio:
      if (!request.attachments.empty()) throw LocalAIGenerationError(Case::attachmentsRequireCLI);
      return QStringLiteral("Generating privately with LM Studio\u2026");
    case MivoCompanionProvider::selectedCLI: {
      // The phone must name the agent it confirmed. A missing id and an id that no longer matches
      // the selection are separate refusals, because the user has to do something different in
      // each case.
      const QString expected = request.command.expectedCLIProviderID.value_or(QString());
      if (expected.isEmpty()) throw LocalAIGenerationError(Case::cliProviderConfirmationRequired);
      const LocalCLIProvider selected = deps_.localCLI.selectedProvider();
      if (selected.id != expected) throw LocalAIGenerationError(Case::cliProviderChanged);
      return QStringLiteral("Running ") + selected.name + QStringLiteral("\u2026");
    }
    case MivoCompanionProvider::onDevice:
      if (!request.attachments.empty()) throw LocalAIGenerationError(Case::attachmentsRequireCLI);
      if (!deps_.onDevice.isReady()) {
        const QString reason = deps_.onDevice.unavailableReason().value_or(QString());
        throw LocalAIGenerationError(Case::onDeviceModelNotReady,
                                     reason.isEmpty() ? QStringLiteral("the model is not ready") : reason);
      }
      return QStringLiteral("Generating privately on this computer\u2026");
  }
  return {};
}

std::shared_ptr<PieceStream> LocalAIGenerationCoordinator::startProvider(MivoCompanionProvider provider,
                                                                         const Request& request,
                                                                         const QString& question,
                                                                         const BookmarkRows& saves) {
  auto stream = std::make_shared<PieceStream>();
  // A cancelled job ends its provider's run: the agent's process group, the LM Studio request,
  // the on-device generation at its next token.
  const std::stop_token stop = request.cancellation ? request.cancellation->token() : std::stop_token();
  // A request without a cancellation object gets an empty stop token above, on which a stop is
  // never requested.
  const std::vector<MivoCompanionHistoryMessage> history =
      request.command.history.value_or(std::vector<MivoCompanionHistoryMessage>{});
  switch (provider) {
    case MivoCompanionProvider::lmStudio: {
      LMStudioService& lmStudio = deps_.lmStudio;
      std::vector<LMStudioChatMessage> messages = chatMessages(question, history, saves);
      // The closure, and the messages in it, lives in the producer's coroutine frame, so it stays
      // valid after this method has returned. The service is captured by reference and must
      // outlive the run.
      startProducing(stream, [&lmStudio, stream, messages = std::move(messages), stop]() {
        return lmStudio.streamChat(messages, [stream](const QString& piece) { stream->push(piece); }, stop);
      });
      break;
    }
    case MivoCompanionProvider::selectedCLI: {
      // Phone requests never get a writing agent: a read-only run in a folder of its own that
      // holds only copies of the attachments.
      auto scratch = std::make_shared<AgentScratch>(agentScratch(request.attachments));
      LocalCLIRun run;
      // The prompt is given the scratch attachments, not the received ones, so the paths the agent
      // reads are those of the copies.
      run.prompt = singlePrompt(question, history, saves, scratch->attachments);
      run.workingDirectory = scratch->folder->path();
      run.readOnly = true;
      run.timeoutSeconds = cliTimeoutSeconds;
      run.stop = stop;
      // The selection was compared in checkProvider, but generate has suspended since then to send
      // the status, and the user may have picked another agent meanwhile.
      if (deps_.localCLI.selectedProviderID() != request.command.expectedCLIProviderID.value_or(QString()))
        throw LocalCLIError(LocalCLIError::Case::providerChanged);
      LocalCLIService& localCLI = deps_.localCLI;
      // The scratch folder goes once the run has ended.
      startProducing(stream, [&localCLI, stream, scratch, run]() {
        // The body does not use scratch; capturing it ties the folder to the producer's frame,
        // which holds the last reference.
        return localCLI.runStreaming(run, [stream](const QString& piece) { stream->push(piece); });
      });
      break;
    }
    case MivoCompanionProvider::onDevice: {
      OnDeviceModel& onDevice = deps_.onDevice;
      // The attachment list can be empty because checkProvider has already refused attachments for
      // this provider.
      const QString prompt = singlePrompt(question, history, saves, {});
      // The final answer arrives as the last partial answer.
      startProducing(
          stream, [&onDevice, stream, prompt, stop]() { return answerInto(onDevice, prompt, stream, stop); });
      break;
    }
  }
  return stream;
}

// The parameters other than the model are taken by value because the coroutine may outlive its
// caller's variables. Pushing the finished answer covers text that no partial answer reported; if
// it adds nothing, the reader in generate skips it.
QCoro::Task<void> LocalAIGenerationCoordinator::answerInto(OnDeviceModel& model, QString prompt,
                                                           std::shared_ptr<PieceStream> stream,
                                                           std::stop_token stop) {
  std::function<void(const QString&)> partial = [stream](const QString& text) { stream->push(text); };
  QCoro::Task<QString> answering = model.answer(std::move(prompt), std::move(partial), std::move(stop));
  const QString answer = co_await std::move(answering);
  stream->push(answer);
}

// This is a plain function that returns the send operation's task, so the checks run, and throw,
// at the call itself and not at the await. A null host counts as cancelled and is tested before it
// is dereferenced.
QCoro::Task<void> LocalAIGenerationCoordinator::sendIfCurrent(const Request& request,
                                                              MivoCompanionEvent sent) {
  // Every event goes out only while the host is in the job's lifecycle and bound to its account.
  const CompanionHostState* host = request.host;
  if ((request.cancellation && request.cancellation->isCancelled()) || !host ||
      host->lifecycleEpoch() != request.lifecycleEpoch ||
      host->authorizedAccountID() != std::optional<QString>(request.accountID))
    throw LocalAIGenerationCancelled();
  return request.send(std::move(sent));
}

// The request is taken by value and lives in this coroutine's frame, which keeps the references
// handed to the helpers valid across suspensions.
QCoro::Task<void> LocalAIGenerationCoordinator::generate(Request request) {
  using Kind = MivoCompanionEvent::Kind;
  // A prompt of only spaces or line breaks trims to nothing and is refused before the first event
  // goes out.
  const QString question = request.command.prompt.value_or(QString()).trimmed();
  if (question.isEmpty()) throw LocalAIGenerationError(LocalAIGenerationError::Case::emptyPrompt);
  const QString id = request.command.requestID;
  // Tasks are named before they are awaited: no temporary lives across a suspension.
  QCoro::Task<void> sending = sendIfCurrent(request, event(Kind::started, id));
  co_await std::move(sending);
  MivoCompanionEvent searching = event(Kind::status, id);
  searching.message = QStringLiteral("Searching your Mivo saves\u2026");
  sending = sendIfCurrent(request, std::move(searching));
  co_await std::move(sending);

  QCoro::Task<std::vector<Bookmark>> search = searchSavedItems(question, request.accountID);
  const std::vector<Bookmark> saves = co_await std::move(search);
  MivoCompanionEvent found = event(Kind::sources, id);
  found.sources = sourcesOf(saves);
  if (!found.sources->empty()) {
    sending = sendIfCurrent(request, std::move(found));
    co_await std::move(sending);
  }

  // A provider named in the command wins over the stored setting.
  const MivoCompanionProvider provider =
      request.command.provider.value_or(configuredCompanionProvider(deps_.defaults));
  MivoCompanionEvent announcing = event(Kind::status, id);
  // The check comes after the search, so the phone may already have its sources when a refusal is
  // thrown.
  announcing.message = checkProvider(provider, request);
  sending = sendIfCurrent(request, std::move(announcing));
  co_await std::move(sending);

  const std::shared_ptr<PieceStream> stream = startProvider(provider, request, question, saves);
  if (request.cancellation) {
    // The weak pointer keeps the cancellation object from prolonging the stream's life; a cancel
    // that comes after the stream is gone does nothing.
    request.cancellation->onCancel([weak = std::weak_ptr<PieceStream>(stream)] {
      if (const auto open = weak.lock()) open->finish(std::make_exception_ptr(LocalAIGenerationCancelled()));
    });
  }
  // The on-device model reports the whole answer so far; only its new end is sent.
  const bool wholeSoFar = provider == MivoCompanionProvider::onDevice;
  // Counts UTF-16 units, not visible characters, to match the positions used by mid.
  qsizetype sent = 0;
  QString piece;
  while (true) {
    QCoro::Task<bool> next = stream->next(piece);
    const bool more = co_await std::move(next);
    if (!more) break;
    // Pieces may already be waiting when the job is cancelled, so the flag is read again for each
    // one.
    if (request.isCancelled && request.isCancelled()) throw LocalAIGenerationCancelled();
    MivoCompanionEvent delta = event(Kind::textDelta, id);
    if (wholeSoFar) {
      qsizetype end = piece.size();
      // A character split across two partial answers goes out whole with the next one.
      if (end > 0 && piece.at(end - 1).isHighSurrogate()) --end;
      // With "Hel" sent, sent is 3; a partial answer "Hello" gives end 5 and sends "lo". The final
      // "Hello" again gives 5 and is skipped. This relies on each partial answer extending the one
      // before, as sent text is never taken back.
      if (end <= sent) continue;
      delta.text = piece.mid(sent, end - sent);
      sent = end;
    } else {
      delta.text = piece;
    }
    sending = sendIfCurrent(request, std::move(delta));
    co_await std::move(sending);
  }
  // Reached only when the stream ended without an error; a provider failure or a cancellation
  // leaves by exception, and completed is not sent.
  sending = sendIfCurrent(request, event(Kind::completed, id));
  co_await std::move(sending);
}

}  // namespace mivo
