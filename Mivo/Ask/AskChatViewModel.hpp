// The state and actions of one Ask chat screen: the conversation, the composer's question, the
// waiting state with its rotating texts, the backend session and the resources already shown,
// the chat history sheet, follow-up chips with their local refinement, and the engines that
// answer (the backend's Ask, the on-device model, a command-line agent).
//
// Every answer, stream and session load is tied to the conversation it started in: a new chat
// or another session starts a new conversation, and outcomes of an earlier one are dropped
// (the waiting state still lasts until they end). Main thread; engine tasks outlive the view
// model safely and touch nothing once it is gone.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantList>
#include <optional>

#include "Ask/AskEngineRules.hpp"
#include "Ask/AskMessagesModel.hpp"
#include "Ask/AskServices.hpp"
#include "Data/EmptyListWords.hpp"

namespace mivo {

class AskChatViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(mivo::AskServices* services READ services WRITE setServices NOTIFY servicesChanged)
  Q_PROPERTY(mivo::AskMessagesModel* messages READ messages CONSTANT)
  Q_PROPERTY(QString question READ question WRITE setQuestion NOTIFY questionChanged)
  Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY questionChanged)
  Q_PROPERTY(bool isThinking READ isThinking NOTIFY thinkingChanged)
  Q_PROPERTY(QString placeholder READ placeholder NOTIFY placeholderChanged)
  Q_PROPERTY(QString loadingText READ loadingText NOTIFY loadingTextChanged)
  Q_PROPERTY(bool welcomeAppeared READ welcomeAppeared NOTIFY welcomeAppearedChanged)
  Q_PROPERTY(QVariantList sessions READ sessionRows NOTIFY sessionsChanged)
  Q_PROPERTY(bool isLoadingSessions READ isLoadingSessions NOTIFY sessionsChanged)
  // With no conversation to list: why (the failed fetch's words, or that there is none yet).
  Q_PROPERTY(QString sessionsEmptyTitle READ sessionsEmptyTitle NOTIFY sessionsChanged)
  Q_PROPERTY(QString sessionsEmptyMessage READ sessionsEmptyMessage NOTIFY sessionsChanged)
  Q_PROPERTY(QString sessionsEmptySymbol READ sessionsEmptySymbol NOTIFY sessionsChanged)
  Q_PROPERTY(bool sessionsUnavailable READ sessionsUnavailable NOTIFY sessionsChanged)
  Q_PROPERTY(bool showSessionPicker READ showSessionPicker WRITE setShowSessionPicker NOTIFY sessionsChanged)

 public:
  static constexpr int kLoadingTextIntervalMs = 3000;
  static constexpr int kPrefillDelayMs = 300;
  static constexpr int kWelcomeDelayMs = 100;

  explicit AskChatViewModel(QObject* parent = nullptr);
  ~AskChatViewModel() override;

  AskServices* services() const { return services_; }
  void setServices(AskServices* services);
  AskMessagesModel* messages() { return &messages_; }
  QString question() const { return question_; }
  void setQuestion(const QString& question);
  bool canSubmit() const;
  bool isThinking() const { return pending_ > 0; }
  QString placeholder() const;
  QString loadingText() const;
  int loadingTextIndex() const { return loadingTextIndex_; }
  bool welcomeAppeared() const { return welcomeAppeared_; }
  QVariantList sessionRows() const;
  const std::vector<ChatSession>& sessions() const { return sessions_; }
  bool isLoadingSessions() const { return isLoadingSessions_; }
  // A failed fetch leaves the list it had; only an empty one says the failure.
  EmptyListWords sessionsEmptyWords() const;
  QString sessionsEmptyTitle() const { return sessionsEmptyWords().title; }
  QString sessionsEmptyMessage() const { return sessionsEmptyWords().message; }
  QString sessionsEmptySymbol() const { return sessionsEmptyWords().symbol; }
  bool sessionsUnavailable() const { return sessionsEmptyWords().failed; }
  bool showSessionPicker() const { return showSessionPicker_; }
  void setShowSessionPicker(bool show);
  const std::optional<QString>& sessionId() const { return sessionId_; }
  const QStringList& shownResourceIds() const { return shownResourceIds_; }

  // Sends `text` (or the question when empty); refused when it trims to nothing or while an
  // answer or a stored conversation is pending.
  Q_INVOKABLE void send(const QString& text = QString());
  Q_INVOKABLE void askSuggestion(const QString& text);
  Q_INVOKABLE void askMoreLike(const QString& name);
  // The chip `chip` under the message at `row`.
  Q_INVOKABLE void handleChipTap(int row, int chip);
  Q_INVOKABLE void newChat();
  Q_INVOKABLE void showChatHistory();
  Q_INVOKABLE void selectSession(int index);
  Q_INVOKABLE void copyAnswer(int row) const;
  // A question handed over by another surface: into the field at once, sent 0.3 s later. False
  // when there was nothing to take.
  Q_INVOKABLE bool takePrefill(const QString& text);
  Q_INVOKABLE void markWelcomeAppeared();
  // Appends a finished assistant reply (at most eight cards shown; `allResources` kept).
  void appendAssistantMessage(const QString& text, std::vector<ResourceCard> resources,
                              std::vector<ResourceCard> allResources, std::vector<ChipData> chips);

 Q_SIGNALS:
  void servicesChanged();
  void questionChanged();
  void thinkingChanged();
  void placeholderChanged();
  void loadingTextChanged();
  void welcomeAppearedChanged();
  void sessionsChanged();
  // The composer should give up focus (after an accepted send).
  void inputFocusCleared();

 private:
  void appendUserMessage(const QString& text);
  void startNewConversation();
  void beginTask();
  void endTask();
  void advanceLoadingText();
  std::optional<size_t> lastLoadingRow() const;
  std::optional<size_t> lastAssistantRow() const;

  // Outcomes; each does nothing unless `generation` is still the current conversation.
  void applyCloudReply(quint64 generation, const AskMivoV2Response& reply);
  void applyFailure(quint64 generation, const QString& description, bool lastLoadingOnly);
  void updateLastAssistantMessage(quint64 generation, const QString& text,
                                  const std::vector<SourceBookmarkCard>& sources);
  // The last answer goes on with `piece` (a streamed answer's next text).
  void appendToLastAssistantMessage(quint64 generation, const QString& piece,
                                    const std::vector<SourceBookmarkCard>& sources);
  void applySession(quint64 generation, const QVariantList& rows);

  static QCoro::Task<void> askCloud(QPointer<AskChatViewModel> self, AskServices* services,
                                    quint64 generation, QString message, ChatHistory history,
                                    std::optional<QString> sessionId, QStringList shown);
  static QCoro::Task<void> answerLocally(QPointer<AskChatViewModel> self, AskServices* services,
                                         quint64 generation, QString question, ChatHistory history,
                                         QString agentID);
  static QCoro::Task<void> loadSessions(QPointer<AskChatViewModel> self, AskServices* services);
  static QCoro::Task<void> loadSession(QPointer<AskChatViewModel> self, AskServices* services,
                                       quint64 generation, QString sessionId);

  QPointer<AskServices> services_;
  AskMessagesModel messages_;
  QString question_;
  int pending_ = 0;
  quint64 generation_ = 0;
  std::optional<QString> sessionId_;
  QStringList shownResourceIds_;
  bool welcomeAppeared_ = false;
  int loadingTextIndex_ = 0;
  QTimer loadingTimer_;
  std::vector<ChatSession> sessions_;
  bool isLoadingSessions_ = false;
  QString sessionsFailure_;
  bool showSessionPicker_ = false;
};

}  // namespace mivo
