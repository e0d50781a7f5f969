// HomeFeedViewModel: one home page. It keeps the bookmark service's published list (shared, not
// copied) and, in home order, the newest saves its cards show (taken when the page appears, on
// every publish of the bookmark service and when the application becomes active), the header
// texts, the strip of the newest saves' cards and the recent-saves rows, the composer's prompt and
// the local chat. Until the first saves are listed or the first load has ended, the page is
// waiting for its saves: it shows neither a count nor "No recent saves". A submitted question
// goes by the chosen engine: "mivo" to the Ask chat of the window, the on-device model or a
// command-line agent into the page's own chat, answered from the ten saves most related to it.
// One local answer at a time. An answer's text reaches the view through its Markdown rows (a
// model per answer that follows the text as it streams), so a streamed piece costs the view its
// own rows and the conversation's rows change only when a message or its state does. Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <QVariantList>
#include <map>
#include <memory>
#include <vector>

#include "Ask/AskMarkdownRows.hpp"
#include "Bookmarks/AskRecords.hpp"
#include "Bookmarks/Bookmark.hpp"
#include "Bookmarks/BookmarkListModel.hpp"
#include "Bookmarks/BookmarkRows.hpp"
#include "Home/HomeServices.hpp"

namespace mivo {

struct HomeChatMessage {
  enum class Role { user, assistant };
  QUuid id = QUuid::createUuid();
  Role role = Role::user;
  QString text;
  bool isLoading = false;
  bool isError = false;
  std::vector<SourceBookmarkCard> sources;
};

class HomeFeedViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(mivo::HomeServices* services READ services WRITE setServices NOTIFY servicesChanged)
  Q_PROPERTY(QString subtitle READ subtitle NOTIFY savesChanged)
  Q_PROPERTY(QString saveCountText READ saveCountText NOTIFY savesChanged)
  Q_PROPERTY(int saveCount READ saveCount NOTIFY savesChanged)
  Q_PROPERTY(QVariantList recentSaves READ recentSaveRows NOTIFY savesChanged)
  Q_PROPERTY(QVariantList cards READ cardRows NOTIFY savesChanged)
  Q_PROPERTY(bool isAwaitingSaves READ isAwaitingSaves NOTIFY savesChanged)
  // What the recent saves say when there are none: "No recent saves", or why they could not load.
  Q_PROPERTY(QString recentEmptyTitle READ recentEmptyTitle NOTIFY savesChanged)
  Q_PROPERTY(QString recentEmptyMessage READ recentEmptyMessage NOTIFY savesChanged)
  Q_PROPERTY(bool recentEmptyIsFailure READ recentEmptyIsFailure NOTIFY savesChanged)
  Q_PROPERTY(QString prompt READ prompt WRITE setPrompt NOTIFY promptChanged)
  Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY promptChanged)
  Q_PROPERTY(bool chatMode READ chatMode NOTIFY chatChanged)
  Q_PROPERTY(bool isRunning READ isRunning NOTIFY chatChanged)
  Q_PROPERTY(QVariantList messages READ messageRows NOTIFY chatChanged)

 public:
  explicit HomeFeedViewModel(QObject* parent = nullptr);

  HomeServices* services() const { return services_; }
  void setServices(HomeServices* services);

  QString subtitle() const;
  bool recentEmptyIsFailure() const;
  QString recentEmptyTitle() const;
  QString recentEmptyMessage() const;
  QString saveCountText() const;
  // The library's size (see BookmarkList::librarySize).
  int saveCount() const;
  QVariantList recentSaveRows() const;
  // The first kHomeStripCards saves of the dashboard as bookmark cards (BookmarkViews.cardData)
  // with their "id".
  QVariantList cardRows() const;
  bool isAwaitingSaves() const;
  QString prompt() const { return prompt_; }
  void setPrompt(const QString& prompt);
  bool canSubmit() const;
  bool chatMode() const { return chatMode_; }
  bool isRunning() const { return isRunning_; }
  const std::vector<HomeChatMessage>& messages() const { return messages_; }
  QVariantList messageRows() const;

  // The page came on screen: take the saves, and warm the cache of the account's saves.
  Q_INVOKABLE void appear();
  // The application became active again.
  Q_INVOKABLE void applicationActivated();
  Q_INVOKABLE void submit();
  // "New conversation": back to the dashboard; the chat is emptied unless an answer runs.
  Q_INVOKABLE void startNewChat();
  Q_INVOKABLE void openBookmark(const QString& id);
  // Copies the whole text of the message `id` to the clipboard.
  Q_INVOKABLE void copyResponse(const QString& id) const;

 Q_SIGNALS:
  void servicesChanged();
  void savesChanged();
  void promptChanged();
  void chatChanged();

 private:
  void takeSaves();
  HomeChatMessage* find(const QUuid& id);
  // The message's text is now `text`; its rows follow.
  void setText(HomeChatMessage& message, const QString& text);
  void openLocalRoad(const QString& question, const QString& agentID);
  void update(const QUuid& id, const QString& text, const std::vector<SourceBookmarkCard>& sources);
  // The answer `id` goes on with `piece`.
  void append(const QUuid& id, const QString& piece, const std::vector<SourceBookmarkCard>& sources);
  void clearMessages();
  void fail(const QUuid& id, const QString& message);
  void finish();
  static QCoro::Task<void> warm(QPointer<HomeFeedViewModel> self);
  static QCoro::Task<void> answerOnDevice(QPointer<HomeFeedViewModel> self, QString prompt, QUuid answer,
                                          std::vector<SourceBookmarkCard> sources);
  static QCoro::Task<void> answerWithAgent(QPointer<HomeFeedViewModel> self, QString prompt, QUuid answer,
                                           std::vector<SourceBookmarkCard> sources);

  QPointer<HomeServices> services_;
  QMetaObject::Connection savesConnection_;
  QMetaObject::Connection loadingConnection_;
  QMetaObject::Connection failureConnection_;
  BookmarkListModel::Snapshot saves_ = std::make_shared<const BookmarkRows>();
  std::vector<Bookmark> newest_;  // the first kHomeCardLimit of the home order
  QString prompt_;
  bool chatMode_ = false;
  bool isRunning_ = false;
  std::vector<HomeChatMessage> messages_;
  std::map<QUuid, std::unique_ptr<AskMarkdownRows>> lines_;  // of the answers
};

}  // namespace mivo
