/*
 * Runs an Ask conversation: a question adds the user's row and a loading row to `messages_`, and a
 * coroutine then fills the loading row from the backend, the on-device model or a command-line
 * agent. Coroutines get a `QPointer` to the view model and test it before they touch it, since it
 * may be gone after a wait. What they write to the conversation carries the `generation_` it was
 * started under; a new chat or a chosen session raises that number, so late answers are dropped.
 * `beginTask` and `endTask` must pair up, because sending is refused while a task is pending.
 */
#include "Ask/AskChatViewModel.hpp"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include "Ask/LocalEngines.hpp"
#include "Ask/ResourceRefinement.hpp"
#include "Ask/StreamedAnswer.hpp"
#include "Bookmarks/BookmarkAsk.hpp"
#include "Bookmarks/BookmarkSearch.hpp"
#include "Bookmarks/BookmarkServiceError.hpp"
#include "Data/CountText.hpp"
#include "Data/EpochSeconds.hpp"

namespace mivo {

namespace {

const char* const kLoadingTexts[] = {"Mivo is searching your universe...",
                                     "Floating through your bookmarks...", "Almost there..."};
// Must equal the number of texts above: `advanceLoadingText` wraps at it, and `loadingText`
// indexes the array without a check.
constexpr int kLoadingTextCount = 3;

QString describe(const std::exception_ptr& error) { return localizedDescription(error); }

// "now", "5 minutes ago", "3 hours ago", "2 days ago".
QString relativeTime(double seconds, double now) {
  // Whole seconds. A time in the future gives a negative number and so reads "now". For 7300
  // seconds the hour branch gives 7300 / 3600 = 2, "2 hours ago".
  const qint64 ago = static_cast<qint64>(now - seconds);
  auto unit = [](qint64 n, const char* name) {
    return QStringLiteral("%1 %2%3 ago")
        .arg(n)
        .arg(QLatin1String(name))
        .arg(n == 1 ? QString() : QStringLiteral("s"));
  };
  if (ago < 60) return QStringLiteral("now");
  if (ago < 3600) return unit(ago / 60, "minute");
  if (ago < 86400) return unit(ago / 3600, "hour");
  // Days are counted up to 29; from 2,592,000 seconds, which is 30 days, the date is shown in the
  // default locale's short form.
  if (ago < qint64{86400} * 30) return unit(ago / 86400, "day");
  return QLocale().toString(QDateTime::fromSecsSinceEpoch(static_cast<qint64>(seconds)).date(),
                            QLocale::ShortFormat);
}

}  // namespace

AskChatViewModel::AskChatViewModel(QObject* parent) : QObject(parent) {
  loadingTimer_.setInterval(kLoadingTextIntervalMs);
  connect(&loadingTimer_, &QTimer::timeout, this, [this] {
    // The timer stops itself at the first tick after thinking has ended; `endTask` does not stop
    // it.
    if (!isThinking()) {
      loadingTimer_.stop();
      return;
    }
    advanceLoadingText();
  });
  // The placeholder depends only on whether there are rows, so each change of the count announces
  // it.
  connect(&messages_, &AskMessagesModel::countChanged, this, &AskChatViewModel::placeholderChanged);
}

AskChatViewModel::~AskChatViewModel() = default;

// Affects later calls only: a coroutine already running keeps the pointer it was given at its
// start.
void AskChatViewModel::setServices(AskServices* services) {
  if (services_ == services) return;
  services_ = services;
  Q_EMIT servicesChanged();
}

void AskChatViewModel::setQuestion(const QString& question) {
  if (question_ == question) return;
  question_ = question;
  Q_EMIT questionChanged();
}

// Looks at the text alone. `send` also refuses while an answer is pending or when no services are
// set.
bool AskChatViewModel::canSubmit() const { return !question_.trimmed().isEmpty(); }

QString AskChatViewModel::placeholder() const {
  return messages_.rowCount() == 0 ? QStringLiteral("Ask across your saves\u2026")
                                   : QStringLiteral("Ask a follow-up\u2026");
}

QString AskChatViewModel::loadingText() const {
  return QString::fromLatin1(kLoadingTexts[loadingTextIndex_]);
}

QVariantList AskChatViewModel::sessionRows() const {
  // Read once, so that all rows are measured against the same moment.
  const double now = epochSecondsNow();
  QVariantList rows;
  for (const ChatSession& session : sessions_) {
    rows.push_back(QVariantMap{
        {QStringLiteral("id"), session.id},
        {QStringLiteral("title"), session.title},
        {QStringLiteral("updated"), relativeTime(session.updatedAt, now)},
        {QStringLiteral("messageCount"),
         session.messageCount ? QVariant(countText(*session.messageCount) + QStringLiteral(" messages"))
                              : QVariant()}});
  }
  return rows;
}

// The picker's visibility has no signal of its own; it is announced together with the session
// list.
void AskChatViewModel::setShowSessionPicker(bool show) {
  if (showSessionPicker_ == show) return;
  showSessionPicker_ = show;
  Q_EMIT sessionsChanged();
}

// A count and not a flag, because a session can be chosen while an answer is still running. Going
// 0, 1, 2, 1, 0 signals twice: on the first step up and on the last step down.
void AskChatViewModel::beginTask() {
  if (pending_++ == 0) Q_EMIT thinkingChanged();
}

void AskChatViewModel::endTask() {
  // A surplus call is ignored, so the count cannot fall below zero and upset later pairs.
  if (pending_ == 0) return;
  --pending_;
  if (pending_ == 0) Q_EMIT thinkingChanged();
}

void AskChatViewModel::advanceLoadingText() {
  loadingTextIndex_ = (loadingTextIndex_ + 1) % kLoadingTextCount;
  Q_EMIT loadingTextChanged();
}

std::optional<size_t> AskChatViewModel::lastLoadingRow() const {
  const auto& list = messages_.messages();
  // The index is compared before it is lowered, so an unsigned value works: three rows are visited
  // as 2, 1, 0, and an empty list gives none.
  for (size_t i = list.size(); i-- > 0;)
    if (list[i].isLoading) return i;
  return std::nullopt;
}

// A loading row counts as well, since `send` gives its placeholder the assistant's role.
std::optional<size_t> AskChatViewModel::lastAssistantRow() const {
  const auto& list = messages_.messages();
  for (size_t i = list.size(); i-- > 0;)
    if (list[i].role == AskChatMessage::Role::mivo) return i;
  return std::nullopt;
}

void AskChatViewModel::appendUserMessage(const QString& text) {
  AskChatMessage message;
  message.role = AskChatMessage::Role::user;
  message.text = text;
  messages_.append(std::move(message));
}

void AskChatViewModel::appendAssistantMessage(const QString& text, std::vector<ResourceCard> resources,
                                              std::vector<ResourceCard> allResources,
                                              std::vector<ChipData> chips) {
  AskChatMessage message;
  message.role = AskChatMessage::Role::mivo;
  message.text = text;
  // Only the shown list is cut. Of 12 resources 8 are shown, while `allResources` keeps all 12 for
  // later chip taps.
  if (resources.size() > AskChatMessage::kShownResources) resources.resize(AskChatMessage::kShownResources);
  message.resources = std::move(resources);
  message.allResources = std::move(allResources);
  message.chips = std::move(chips);
  messages_.append(std::move(message));
}

void AskChatViewModel::send(const QString& given) {
  // The typed question is used only when `given` is empty. A `given` of blanks alone is trimmed to
  // nothing and sends nothing; it does not fall back to the typed text.
  const QString text = (given.isEmpty() ? question_ : given).trimmed();
  if (text.isEmpty() || isThinking() || !services_) return;
  appendUserMessage(text);
  setQuestion(QString());
  Q_EMIT inputFocusCleared();
  beginTask();
  loadingTextIndex_ = 0;
  Q_EMIT loadingTextChanged();
  loadingTimer_.start();
  AskChatMessage placeholder;
  placeholder.role = AskChatMessage::Role::mivo;
  placeholder.isLoading = true;
  messages_.append(std::move(placeholder));

  // Built after both new rows were added, so it is handed the question and the empty loading row
  // along with the earlier messages.
  const ChatHistory history = buildChatHistory(messages_.messages());
  const QString agent = effectiveAgentID(services_->selectedAgentID(), services_->isSelfHostedBackend());
  if (agent == QLatin1String(kBackendAgentID)) {
    // Dropping the task does not stop a QCoro coroutine. The session id and shown ids are copied
    // into it, so a later change of the members does not alter a request under way.
    auto running = askCloud(this, services_, generation_, text, history, sessionId_, shownResourceIds_);
  } else {
    auto running = answerLocally(this, services_, generation_, text, history, agent);
  }
}

void AskChatViewModel::askSuggestion(const QString& text) {
  setQuestion(text);
  send();
}

void AskChatViewModel::askMoreLike(const QString& name) {
  setQuestion(QStringLiteral("More like ") + name);
  send();
}

// A chip without keywords is sent as a question. "Show all" and chips with keywords are answered
// from the row's stored resources with no request, unless nothing matches, in which case the label
// is sent as a question too.
void AskChatViewModel::handleChipTap(int row, int chipIndex) {
  if (isThinking()) return;
  const auto& list = messages_.messages();
  if (row < 0 || static_cast<size_t>(row) >= list.size()) return;
  const AskChatMessage& message = list[static_cast<size_t>(row)];
  if (chipIndex < 0 || static_cast<size_t>(chipIndex) >= message.chips.size()) return;
  // The chip and the resources are copied because the calls below append to `messages_`, which can
  // move the rows and leave `message` pointing at nothing.
  const ChipData chip = message.chips[static_cast<size_t>(chipIndex)];
  const std::vector<ResourceCard> all = message.allResources;
  if (chip.filterKeywords.isEmpty()) {
    send(chip.label);
    return;
  }
  const QString lowered = chip.label.toLower();
  if (lowered == QLatin1String("show all")) {
    appendUserMessage(chip.label);
    appendAssistantMessage(QStringLiteral("Here's everything:"), all, all, {});
    return;
  }
  std::vector<ResourceCard> results = filterResources(chip.filterKeywords, all);
  if (results.empty()) {
    // Second try: the keywords found nothing, so the label itself is matched before a new question
    // is asked.
    const auto matched = resourcesMatching(lowered, all);
    if (!matched) {
      send(chip.label);
      return;
    }
    results = *matched;
  }
  // Chips and reply text are worked out before `results` is moved into the message below.
  std::vector<ChipData> chips = refinementChips(results, all);
  appendUserMessage(chip.label);
  const QString reply = results.size() == all.size()
                            ? QStringLiteral("Here's everything:")
                            : QStringLiteral("Here are your ") + lowered + QStringLiteral(" picks:");
  appendAssistantMessage(reply, std::move(results), all, std::move(chips));
}

// Raising the generation first makes running answers miss the emptied list. `pending_` is left
// alone, since each of those tasks still calls `endTask` when it finishes.
void AskChatViewModel::startNewConversation() {
  ++generation_;
  messages_.clear();
  sessionId_.reset();
  shownResourceIds_.clear();
  if (welcomeAppeared_) {
    welcomeAppeared_ = false;
    Q_EMIT welcomeAppearedChanged();
  }
}

void AskChatViewModel::newChat() {
  startNewConversation();
  QTimer::singleShot(kWelcomeDelayMs, this, &AskChatViewModel::markWelcomeAppeared);
}

void AskChatViewModel::markWelcomeAppeared() {
  if (welcomeAppeared_) return;
  welcomeAppeared_ = true;
  Q_EMIT welcomeAppearedChanged();
}

// One signal announces both flags. The sessions fetched earlier stay in place until the new list
// arrives.
void AskChatViewModel::showChatHistory() {
  if (!services_) return;
  isLoadingSessions_ = true;
  showSessionPicker_ = true;
  Q_EMIT sessionsChanged();
  auto running = loadSessions(this, services_);
}

EmptyListWords AskChatViewModel::sessionsEmptyWords() const {
  return EmptyListWords::of(
      sessions_.empty() ? sessionsFailure_ : QString(),
      {QStringLiteral("Conversations"), QStringLiteral("conversations")},
      {QStringLiteral("No chat history"), QStringLiteral("Your conversations will appear here."),
       QStringLiteral("clock.arrow.circlepath")});
}

void AskChatViewModel::selectSession(int index) {
  if (!services_ || index < 0 || static_cast<size_t>(index) >= sessions_.size()) return;
  const QString id = sessions_[static_cast<size_t>(index)].id;
  // Raised before the coroutine takes its copy, so answers to the former conversation are dropped
  // while this session's rows still match.
  ++generation_;
  sessionId_ = id;
  messages_.clear();
  beginTask();
  auto running = loadSession(this, services_, generation_, id);
}

void AskChatViewModel::copyAnswer(int row) const {
  const auto& list = messages_.messages();
  if (services_ && row >= 0 && static_cast<size_t>(row) < list.size())
    services_->copyText(list[static_cast<size_t>(row)].text);
}

bool AskChatViewModel::takePrefill(const QString& text) {
  if (text.isEmpty()) return false;
  setQuestion(text);
  // `send` reads the question when the timer fires, so an edit made during the delay is what gets
  // sent. With `this` as context, the call is cancelled if the view model goes first.
  QTimer::singleShot(kPrefillDelayMs, this, [this] { send(); });
  return true;
}

void AskChatViewModel::applyCloudReply(quint64 generation, const AskMivoV2Response& reply) {
  if (generation != generation_) return;
  // Kept for the next question, so that it continues the same session on the server, and stored
  // even if no loading row is left to fill.
  sessionId_ = reply.sessionId;
  shownResourceIds_ = mergeShownResourceIds(shownResourceIds_, reply.resources);
  if (const auto row = lastLoadingRow()) {
    messages_.update(*row, [&](AskChatMessage& m) {
      m.isLoading = false;
      m.text = reply.response;
      m.allResources = reply.resources;
      m.resources = reply.resources;
      if (m.resources.size() > AskChatMessage::kShownResources)
        m.resources.resize(AskChatMessage::kShownResources);
      m.chips = reply.chips;
      m.sourceBookmarks = reply.sourceBookmarks;
    });
  }
}

void AskChatViewModel::applyFailure(quint64 generation, const QString& description, bool lastLoadingOnly) {
  if (generation != generation_) return;
  // A cloud failure goes only to a row still loading. A local answer may already have left that
  // state with its first piece, so its failure takes the last assistant row and replaces any
  // partial text.
  const auto row = lastLoadingOnly ? lastLoadingRow() : lastAssistantRow();
  if (!row) return;
  messages_.update(*row, [&](AskChatMessage& m) {
    m.isLoading = false;
    m.isError = true;
    m.text = description;
  });
}

// Each call replaces the whole text. The first one also ends the loading state and sets the
// sources, which later calls leave as they are.
void AskChatViewModel::updateLastAssistantMessage(quint64 generation, const QString& text,
                                                  const std::vector<SourceBookmarkCard>& sources) {
  if (generation != generation_) return;
  const auto row = lastAssistantRow();
  if (!row) return;
  messages_.update(*row, [&](AskChatMessage& m) {
    if (m.isLoading) {
      m.isLoading = false;
      m.sourceBookmarks = sources;
    }
    m.text = text;
  });
}

void AskChatViewModel::appendToLastAssistantMessage(quint64 generation, const QString& piece,
                                                    const std::vector<SourceBookmarkCard>& sources) {
  if (generation != generation_) return;
  const auto row = lastAssistantRow();
  if (!row) return;
  // The first piece ends the loading state and sets the sources; after that only the new piece is
  // added to the row.
  if (messages_.messages()[*row].isLoading) {
    messages_.update(*row, [&](AskChatMessage& m) {
      m.isLoading = false;
      m.sourceBookmarks = sources;
    });
  }
  messages_.appendText(*row, piece);
}

void AskChatViewModel::applySession(quint64 generation, const QVariantList& rows) {
  if (generation != generation_) return;
  std::vector<AskChatMessage> loaded;
  for (const QVariant& row : rows) {
    // A row that cannot be read as a message is skipped, and the rest of the session is still
    // shown.
    if (auto message = parseHistoryMessage(row.toMap())) loaded.push_back(std::move(*message));
  }
  messages_.reset(std::move(loaded));
}

// Parameters are taken by value because the coroutine outlives the call in `send`. `services` is a
// plain pointer and must live until the answer is in.
QCoro::Task<void> AskChatViewModel::askCloud(QPointer<AskChatViewModel> self, AskServices* services,
                                             quint64 generation, QString message, ChatHistory history,
                                             std::optional<QString> sessionId, QStringList shown) {
  try {
    const AskMivoV2Response reply = co_await services->asks().ask(std::move(message), std::move(history),
                                                                  std::move(sessionId), std::move(shown));
    if (self) self->applyCloudReply(generation, reply);
  } catch (...) {
    if (self) self->applyFailure(generation, describe(std::current_exception()), true);
  }
  // Runs after success and failure alike, and without regard to the generation: a dropped answer
  // must still lower the count, or sending would stay blocked.
  if (self) self->endTask();
}

QCoro::Task<void> AskChatViewModel::answerLocally(QPointer<AskChatViewModel> self, AskServices* services,
                                                  quint64 generation, QString question, ChatHistory history,
                                                  QString agentID) {
  std::vector<Bookmark> saves;
  // Without an account, or when the search below fails, the question still goes to the agent, only
  // with no saves in its prompt.
  if (const std::optional<QString> owner = co_await services->currentAccount()) {
    try {
      saves = co_await services->searches().searchCachedBookmarks(question, *owner, kLocalSearchLimit);
    } catch (...) {
      saves.clear();
    }
  }
  const std::vector<SourceBookmarkCard> sources = sourceCards(saves);
  const QString prompt = buildLocalAskPrompt(question, history, saves);
  // Captures copies, so it can be called later as the model's callback. After the view model is
  // gone it does nothing.
  auto show = [self, generation, sources](const QString& text) {
    if (self) self->updateLastAssistantMessage(generation, text, sources);
  };
  try {
    if (agentID == QLatin1String(kOnDeviceAgentID)) {
      OnDeviceModel& model = services->onDevice();
      // Thrown inside the `try`, so the reason becomes the text of the answer's row through
      // `applyFailure`.
      if (!model.isReady()) {
        throw std::runtime_error(
            model.unavailableReason()
                .value_or(QStringLiteral(
                    "The on-device model is not ready. Download it in Settings \u2192 AI & CLI."))
                .toStdString());
      }
      std::function<void(const QString&)> onPartial = show;
      const QString answer = co_await model.answer(prompt, std::move(onPartial));
      // The final text replaces the partial ones. An empty answer gets a sentence of its own, as
      // the row would otherwise end up blank.
      show(answer.isEmpty() ? QStringLiteral("No response from the on-device model.") : answer);
    } else {
      LocalCLIService& cli = services->localCLI();
      if (!cli.setSelectedProviderID(agentID)) throw LocalCLIError(LocalCLIError::Case::unavailable, agentID);
      const QString name = cli.selectedProvider().name;
      // The agent reads the prompt only: it runs read-only in an empty folder of its own.
      QTemporaryDir scratch;
      // Owner-only access is set before the agent starts, and if either step fails no agent runs.
      // The folder is deleted when `scratch` goes out of scope, which is after the run has ended.
      if (!scratch.isValid() ||
          !QFile::setPermissions(scratch.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        throw std::runtime_error("Couldn't prepare a private folder for the agent.");
      // A chatty agent may print thousands of lines a second: the answer is shown a few times a
      // second, and its size is held by the agent service's output limit.
      StreamedAnswer streamed([self, generation, sources](const QString& piece) {
        if (self) self->appendToLastAssistantMessage(generation, piece, sources);
      });
      LocalCLIRun run;
      run.prompt = prompt;
      run.workingDirectory = scratch.path();
      run.readOnly = true;
      run.timeoutSeconds = 120;
      // Holds `streamed` by reference, which works because the coroutine waits for the run to end
      // before `streamed` is destroyed.
      std::function<void(const QString&)> onPiece = [&streamed](const QString& piece) {
        streamed.append(piece);
      };
      co_await cli.runStreaming(std::move(run), std::move(onPiece));
      streamed.finish();
      // If no piece came, nothing has ended the row's loading state; this call does so and names
      // the agent.
      if (!streamed.hasText()) show(QStringLiteral("No response from ") + name + QStringLiteral("."));
    }
  } catch (...) {
    if (self) self->applyFailure(generation, describe(std::current_exception()), false);
  }
  if (self) self->endTask();
}

QCoro::Task<void> AskChatViewModel::loadSessions(QPointer<AskChatViewModel> self, AskServices* services) {
  std::optional<std::vector<ChatSession>> fetched;
  QString failure;
  try {
    fetched = co_await services->asks().fetchChatSessions();
  } catch (...) {
    fetched.reset();
    failure = describe(std::current_exception());
  }
  if (!self) co_return;
  // On failure the old sessions stay. The failure text is stored either way, so a successful fetch
  // clears an earlier one.
  if (fetched) self->sessions_ = std::move(*fetched);
  self->sessionsFailure_ = failure;
  self->isLoadingSessions_ = false;
  Q_EMIT self->sessionsChanged();
}

QCoro::Task<void> AskChatViewModel::loadSession(QPointer<AskChatViewModel> self, AskServices* services,
                                                quint64 generation, QString sessionId) {
  try {
    const QVariantList rows = co_await services->asks().fetchChatMessages(std::move(sessionId));
    if (self) self->applySession(generation, rows);
  } catch (...) {
    // The conversation stays empty; the session id stays for the next question.
  }
  // Pairs with the `beginTask` in `selectSession`, also when the fetch failed or another
  // conversation was opened meanwhile.
  if (self) self->endTask();
}

}  // namespace mivo
