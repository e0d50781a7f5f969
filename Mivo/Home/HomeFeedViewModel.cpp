/*
 * Keeps a snapshot of the saves, with a shorter newest list for the home cards, and runs the home
 * chat. submit() either passes the question to the navigation or opens a local conversation: a
 * user message plus a loading placeholder whose id the answer coroutines carry. Answers come back
 * through update(), append() or fail(), which look the placeholder up by that id, and finish()
 * then allows the next question. Each placeholder also owns a row model in lines_, kept in step
 * with the message text.
 */
#include "Home/HomeFeedViewModel.hpp"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <memory>

#include "Ask/AskEngineRules.hpp"
#include "Ask/AskServices.hpp"
#include "Ask/ComposerRules.hpp"
#include "Ask/LocalEngines.hpp"
#include "Ask/StreamedAnswer.hpp"
#include "Bookmarks/BookmarkCardRules.hpp"
#include "Bookmarks/BookmarkFeed.hpp"
#include "Bookmarks/BookmarkList.hpp"
#include "Bookmarks/BookmarkServiceError.hpp"
#include "Home/HomeRules.hpp"
#include "Notes/NotesListModel.hpp"

namespace mivo {

namespace {

// The home chat's not-ready failure: its text is the reason, unchanged.
class HomeNotReady : public ServiceError {
 public:
  using ServiceError::ServiceError;
};

// Absent optional values become empty strings, so every key is present and QML never meets an
// undefined one.
QVariantMap sourceRow(const SourceBookmarkCard& card) {
  return {{QStringLiteral("id"), card.id},
          {QStringLiteral("title"), card.title},
          {QStringLiteral("thumbnailUrl"), card.thumbnailUrl ? card.thumbnailUrl->toString() : QString()},
          {QStringLiteral("thumbnailMediaObjectId"), card.thumbnailMediaObjectId.value_or(QString())},
          {QStringLiteral("category"), card.category.value_or(QString())}};
}

}  // namespace

HomeFeedViewModel::HomeFeedViewModel(QObject* parent) : QObject(parent) {}

// The old list is disconnected before the pointer changes, so its signals can't refresh a page
// that now shows other saves. takeSaves() comes last and reads from the new services, or empties
// the page when they are null.
void HomeFeedViewModel::setServices(HomeServices* services) {
  if (services_ == services) return;
  disconnect(savesConnection_);
  disconnect(loadingConnection_);
  disconnect(failureConnection_);
  services_ = services;
  if (services_) {
    savesConnection_ =
        connect(&services_->saves(), &BookmarkList::bookmarksChanged, this, &HomeFeedViewModel::takeSaves);
    // The end of the first load tells an empty list from one not listed yet.
    loadingConnection_ =
        connect(&services_->saves(), &BookmarkList::isLoadingChanged, this, &HomeFeedViewModel::savesChanged);
    failureConnection_ = connect(&services_->saves(), &BookmarkList::refreshStateChanged, this,
                                 &HomeFeedViewModel::savesChanged);
  }
  Q_EMIT servicesChanged();
  takeSaves();
}

// Leaves saves_ non-null even without services, which lets the other methods dereference it
// unchecked. newest_ is derived from the same snapshot, so the two are replaced together.
void HomeFeedViewModel::takeSaves() {
  saves_ = services_ ? services_->saves().snapshot() : std::make_shared<const BookmarkRows>();
  newest_ = homeNewest(*saves_, kHomeCardLimit);
  Q_EMIT savesChanged();
}

QString HomeFeedViewModel::subtitle() const {
  // The clock is read once, so the greeting's hour and the date can't fall on different sides of
  // midnight.
  const QDateTime now = QDateTime::currentDateTime();
  return homeGreeting(now.time().hour()) + QStringLiteral(" \u00B7 ") +
         QLocale().toString(now.date(), QLocale::LongFormat);
}

int HomeFeedViewModel::saveCount() const {
  return static_cast<int>(services_ ? services_->saves().librarySize() : qsizetype(saves_->size()));
}

QString HomeFeedViewModel::saveCountText() const {
  // Qualified because the member function of the same name hides the free function that formats
  // the count.
  return isAwaitingSaves() ? QString() : mivo::saveCountText(saveCount());
}

bool HomeFeedViewModel::isAwaitingSaves() const {
  return saves_->empty() && services_ && !services_->saves().hasLoaded();
}

// A failure counts only while there are no saves to show; a failed refresh over a filled list
// leaves the rows in place. True also implies that services_ is set, which recentEmptyMessage()
// relies on when it dereferences it.
bool HomeFeedViewModel::recentEmptyIsFailure() const {
  return saves_->empty() && services_ && !services_->saves().loadFailure().isEmpty();
}

QString HomeFeedViewModel::recentEmptyTitle() const {
  return recentEmptyIsFailure() ? BookmarkList::unavailableTitle() : QStringLiteral("No recent saves");
}

QString HomeFeedViewModel::recentEmptyMessage() const {
  return recentEmptyIsFailure() ? BookmarkList::unavailableMessage(services_->saves().loadFailure())
                                : QStringLiteral("New saves will appear here.");
}

QVariantList HomeFeedViewModel::cardRows() const {
  QVariantList cards;
  const double now = services_ ? services_->now() : 0;
  for (const Bookmark& save : recentBookmarks(dashboardCards(newest_))) {
    // Tested before a card is added, so the strip ends at exactly kHomeStripCards when there are
    // more candidates.
    if (cards.size() == kHomeStripCards) break;
    QVariantMap card = bookmarkCardData(save, now);
    card.insert(QStringLiteral("id"), save.id());
    cards.push_back(card);
  }
  return cards;
}

QVariantList HomeFeedViewModel::recentSaveRows() const {
  QVariantList rows;
  const double now = services_ ? services_->now() : 0;
  for (const Bookmark& save : recentBookmarks(dashboardCards(newest_))) {
    if (rows.size() == kRecentSavesRows) break;
    const auto thumbnail = save.thumbnailURL();
    rows.push_back(QVariantMap{
        {QStringLiteral("id"), save.id()},
        {QStringLiteral("title"), save.displayTitle()},
        {QStringLiteral("type"), formatSaveType(save.type.value_or(QString()))},
        {QStringLiteral("source"), save.sourceName()},
        {QStringLiteral("saved"), NotesListModel::relativeDate(save.createdAt, now)},
        {QStringLiteral("thumbnailUrl"), thumbnail ? thumbnail->toString() : QString()},
        {QStringLiteral("thumbnailMediaObjectId"), save.thumbnailMediaObjectId.value_or(QString())},
        {QStringLiteral("typeIcon"), save.typeIconName()}});
  }
  return rows;
}

void HomeFeedViewModel::setPrompt(const QString& prompt) {
  if (prompt_ == prompt) return;
  prompt_ = prompt;
  Q_EMIT promptChanged();
}

bool HomeFeedViewModel::canSubmit() const { return canSubmitPrompt(prompt_); }

QVariantList HomeFeedViewModel::messageRows() const {
  QVariantList rows;
  for (const HomeChatMessage& message : messages_) {
    QVariantList sources;
    for (const SourceBookmarkCard& card : message.sources) sources.push_back(sourceRow(card));
    QVariantMap row{
        {QStringLiteral("id"), message.id.toString(QUuid::WithoutBraces)},
        {QStringLiteral("role"),
         message.role == HomeChatMessage::Role::user ? QStringLiteral("user") : QStringLiteral("assistant")},
        {QStringLiteral("text"), message.text},
        {QStringLiteral("isLoading"), message.isLoading},
        {QStringLiteral("isError"), message.isError},
        {QStringLiteral("sources"), sources},
        {QStringLiteral("chips"), QVariantList()}};
    // Only answers have an entry in lines_, so a user row has no "lines" key. The pointer stays
    // owned by lines_; the view merely borrows it.
    if (const auto lines = lines_.find(message.id); lines != lines_.end())
      row.insert(QStringLiteral("lines"), QVariant::fromValue<QObject*>(lines->second.get()));
    rows.push_back(row);
  }
  return rows;
}

void HomeFeedViewModel::appear() {
  takeSaves();
  auto task = warm(this);
}

void HomeFeedViewModel::applicationActivated() { takeSaves(); }

// Static and holding QPointers, since the page or its services can go away during the account
// lookup. Without an account nothing is warmed. After the first await only the services are
// needed, so self isn't checked again.
QCoro::Task<void> HomeFeedViewModel::warm(QPointer<HomeFeedViewModel> self) {
  if (!self || !self->services_) co_return;
  QPointer<HomeServices> services = self->services_;
  const std::optional<QString> account = co_await services->ask().currentAccount();
  if (!account || !services) co_return;
  co_await services->feed().warmBookmarkCache(*account, BookmarkFeed::kLibraryLimit);
}

void HomeFeedViewModel::submit() {
  const QString question = prompt_.trimmed();
  // Returns before the prompt is cleared, so a question typed while an answer is running stays in
  // the composer.
  if (question.isEmpty() || isRunning_ || !services_) return;
  setPrompt(QString());
  AskServices& ask = services_->ask();
  const QString engine = effectiveAgentID(ask.selectedAgentID(), ask.isSelfHostedBackend());
  // The backend agent's questions are answered elsewhere through the navigation, so the home page
  // leaves its chat mode; messages_ is not cleared.
  if (engine == QLatin1String(kBackendAgentID)) {
    if (chatMode_) {
      chatMode_ = false;
      Q_EMIT chatChanged();
    }
    if (services_->navigation().askMivo) services_->navigation().askMivo(question);
    return;
  }
  openLocalRoad(question, engine);
}

// Sets up the whole exchange before any answer can arrive: the coroutines run synchronously up to
// their first suspension and may already update the placeholder or fail it. The row model is
// therefore in lines_ before chatChanged is emitted, so the first rows the view reads already
// include it.
void HomeFeedViewModel::openLocalRoad(const QString& question, const QString& agentID) {
  chatMode_ = true;
  isRunning_ = true;
  const bool onDevice = agentID == QLatin1String(kOnDeviceAgentID);
  HomeChatMessage user;
  user.text = question;
  messages_.push_back(user);
  HomeChatMessage placeholder;
  placeholder.role = HomeChatMessage::Role::assistant;
  placeholder.isLoading = true;
  // The id is the handle to this answer from here on; no pointer into messages_ is kept across a
  // suspension.
  const QUuid answer = placeholder.id;
  messages_.push_back(placeholder);
  lines_.emplace(answer, std::make_unique<AskMarkdownRows>());
  // Ties between equally related saves go by the home order.
  const std::vector<Bookmark> saves =
      relevantSaves(question, *saves_, homeOrder(*saves_, saves_->size()), kHomeRelevantSaves);
  const QString prompt = localHomePrompt(question, saves);
  std::vector<SourceBookmarkCard> sources = sourceCards(saves);
  Q_EMIT chatChanged();
  if (onDevice) {
    auto task = answerOnDevice(this, prompt, answer, std::move(sources));
    return;
  }
  // Only a supported agent becomes the application's chosen agent.
  if (!services_->ask().localCLI().setSelectedProviderID(agentID)) {
    // No coroutine is started on this path, so finish() is called here; otherwise isRunning_ would
    // stay true and block every later question.
    fail(answer, LocalCLIError(LocalCLIError::Case::unavailable, agentID).errorDescription());
    finish();
    return;
  }
  auto task = answerWithAgent(this, prompt, answer, std::move(sources));
}

// The pointer is good only until messages_ changes, so callers fetch it anew for each step. Null
// means the message is gone, and they then do nothing.
HomeChatMessage* HomeFeedViewModel::find(const QUuid& id) {
  for (HomeChatMessage& message : messages_)
    if (message.id == id) return &message;
  return nullptr;
}

void HomeFeedViewModel::setText(HomeChatMessage& message, const QString& text) {
  message.text = text;
  if (const auto lines = lines_.find(message.id); lines != lines_.end()) lines->second->setText(text);
}

// Takes the full answer so far and replaces the text: "The" followed by "The cat" leaves "The
// cat". The sources are attached with the first text, when loading ends, and later calls don't
// touch them.
void HomeFeedViewModel::update(const QUuid& id, const QString& text,
                               const std::vector<SourceBookmarkCard>& sources) {
  HomeChatMessage* message = find(id);
  if (!message) return;
  if (message->isLoading) {
    message->isLoading = false;
    message->sources = sources;
  }
  setText(*message, text);
  Q_EMIT chatChanged();
}

// Takes only the new piece, unlike update(): "The" followed by " cat" gives "The cat". An empty
// piece is dropped early, so it can't end the loading state before there is something to show.
void HomeFeedViewModel::append(const QUuid& id, const QString& piece,
                               const std::vector<SourceBookmarkCard>& sources) {
  HomeChatMessage* message = find(id);
  if (!message || piece.isEmpty()) return;
  message->text += piece;
  if (const auto lines = lines_.find(id); lines != lines_.end()) lines->second->appendText(piece);
  // The rows of the conversation change with the answer's state only; its text goes through its
  // lines.
  if (!message->isLoading) return;
  message->isLoading = false;
  message->sources = sources;
  Q_EMIT chatChanged();
}

// Replaces whatever had been streamed with the error text, so a partial answer doesn't remain
// beside the failure.
void HomeFeedViewModel::fail(const QUuid& id, const QString& text) {
  HomeChatMessage* message = find(id);
  if (!message) return;
  message->isLoading = false;
  message->isError = true;
  setText(*message, text);
  Q_EMIT chatChanged();
}

void HomeFeedViewModel::copyResponse(const QString& id) const {
  // The id arrives in the brace-free form that messageRows() hands out, which QUuid::fromString
  // also accepts.
  for (const HomeChatMessage& message : messages_)
    if (services_ && message.id == QUuid::fromString(id)) services_->ask().copyText(message.text);
}

// Views may still hold the rows of messages that go: they are deleted once control returns to
// the event loop.
void HomeFeedViewModel::clearMessages() {
  messages_.clear();
  // release() gives up ownership first; otherwise clearing the map would delete the models at
  // once, ahead of deleteLater().
  for (auto& [id, lines] : lines_) lines.release()->deleteLater();
  lines_.clear();
}

void HomeFeedViewModel::finish() {
  isRunning_ = false;
  Q_EMIT chatChanged();
}

QCoro::Task<void> HomeFeedViewModel::answerOnDevice(QPointer<HomeFeedViewModel> self, QString prompt,
                                                    QUuid answer, std::vector<SourceBookmarkCard> sources) {
  QPointer<HomeServices> services = self->services_;
  try {
    OnDeviceModel& model = services->ask().onDevice();
    // Thrown inside the try so that an unready model takes the same route as any other failure:
    // the catch below puts the reason into the placeholder, and finish() still runs.
    if (!model.isReady())
      throw HomeNotReady(
          model.unavailableReason()
              .value_or(QStringLiteral(
                  "The on-device model is not ready. Download it in Settings \u2192 AI & CLI."))
              .toStdString());
    // Captures by value, with self as a QPointer, because partial texts arrive while this
    // coroutine is suspended and the page may be gone by then.
    std::function<void(const QString&)> partial = [self, answer, sources](const QString& text) {
      if (self) self->update(answer, text, sources);
    };
    const QString text = co_await model.answer(std::move(prompt), std::move(partial));
    // Applies the final text even if partial texts came before; if none did, this call is what
    // ends the loading state.
    if (self) self->update(answer, text, sources);
  } catch (...) {
    if (self) self->fail(answer, localizedDescription(std::current_exception()));
  }
  if (self) self->finish();
}

QCoro::Task<void> HomeFeedViewModel::answerWithAgent(QPointer<HomeFeedViewModel> self, QString prompt,
                                                     QUuid answer, std::vector<SourceBookmarkCard> sources) {
  QPointer<HomeServices> services = self->services_;
  try {
    LocalCLIService& cli = services->ask().localCLI();
    // Copied before the await, so the "No response" sentence names the agent that was asked even
    // if the selection changes during the run.
    const QString name = cli.selectedProvider().name;
    // The agent reads the prompt only: read-only, in an empty folder that only this user can open.
    QTemporaryDir scratch;
    if (!scratch.isValid() ||
        !QFile::setPermissions(scratch.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
      throw std::runtime_error("Couldn't prepare a private folder for the agent.");
    LocalCLIRun run;
    run.prompt = std::move(prompt);
    run.workingDirectory = scratch.path();
    run.readOnly = true;
    run.timeoutSeconds = kHomeAgentTimeoutSeconds;
    // A chatty agent is shown a few times a second, not once per piece.
    StreamedAnswer streamed([self, answer, sources](const QString& piece) {
      if (self) self->append(answer, piece, sources);
    });
    // Holds streamed by reference, which works because streamed stays in the coroutine frame until
    // the awaited run has returned.
    std::function<void(const QString&)> piece = [&streamed](const QString& chunk) { streamed.append(chunk); };
    co_await cli.runStreaming(std::move(run), std::move(piece));
    // Comes before the emptiness test below, which judges the text that has reached the message
    // through append().
    streamed.finish();
    if (self) {
      HomeChatMessage* message = self->find(answer);
      // Covers an agent that printed nothing or only whitespace. With no output append() never
      // ended the loading state, so that is done here.
      if (message && message->text.trimmed().isEmpty()) {
        message->isLoading = false;
        self->setText(*message, QStringLiteral("No response from ") + name + QStringLiteral("."));
        Q_EMIT self->chatChanged();
      }
    }
  } catch (...) {
    if (self) self->fail(answer, localizedDescription(std::current_exception()));
  }
  if (self) self->finish();
}

// During a running answer the messages stay, since the coroutine still looks up its placeholder by
// id; only the chat view is left. When idle, the conversation and the prompt are both emptied.
void HomeFeedViewModel::startNewChat() {
  if (!isRunning_) {
    clearMessages();
    setPrompt(QString());
  }
  chatMode_ = false;
  Q_EMIT chatChanged();
}

void HomeFeedViewModel::openBookmark(const QString& id) {
  // The navigation callback may be unset, and calling an empty std::function would throw; the
  // click then does nothing.
  if (services_ && services_->navigation().openBookmark) services_->navigation().openBookmark(id);
}

}  // namespace mivo
