// CreatorService: the creator flow over the user's saves, QML singleton `Creator`: a research
// brief on a topic, content ideas from it, and a blueprint for one idea, each one Ask question
// (POST "chat/ask" with the message alone) whose JSON answer is cut out and read leniently; each
// blueprint is stored as a draft record of "creatorDrafts" through the offline mutation road
// (its id the model's blueprintId when that is 1 to 64 of A-Z, a-z, 0-9, "_" and "-", else a new
// UUID); the week's scheduled drafts as calendar items. Failures land in `errorMessage`; a
// failed operation keeps earlier results. `isLoading` holds while any operation runs. Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QObject>
#include <QVariantList>
#include <optional>
#include <vector>

#include "Data/QmlInstance.hpp"
#include "Data/ServiceError.hpp"
#include "Reflect/CreatorRecords.hpp"

namespace mivo {

class V2DynamicAPI;
class V2ProductionAPIClient;

class CreatorError : public ServiceError {
 public:
  CreatorError() : ServiceError(QStringLiteral("Received an unexpected response. Please try again.")) {}
};

namespace creator {
inline constexpr const char* kDraftsCollection = "creatorDrafts";
QString briefPrompt(const QString& topic, const std::optional<QString>& category);
QString ideasPrompt(const QString& topic, const std::vector<ContentFormat>& formats,
                    const QStringList& sourceIds);
QString blueprintPrompt(const ContentIdea& idea);
// The object between the answer's first "{" and last "}"; throws CreatorError when there is
// none or it is not an object, and the JSON reader's error when it does not parse.
nlohmann::json cutOutObject(const QString& answer);
ResearchBrief parseBrief(const nlohmann::json& object);
std::optional<ContentIdea> parseIdea(const nlohmann::json& object);
std::optional<BlueprintSection> parseSection(const nlohmann::json& object);
// `now` becomes the blueprint's createdAt.
ContentBlueprint parseBlueprint(const nlohmann::json& object, const QDateTime& now);
// The model's id when it is 1 to 64 of A-Z, a-z, 0-9, "_", "-"; else a new lower-case UUID.
QString draftId(const QString& modelId);
// The drafts scheduled at or after `weekStart` and before 7 calendar days later, in list order.
std::vector<CalendarItem> calendarItems(const std::vector<ContentBlueprint>& drafts,
                                        const QDateTime& weekStart);
}  // namespace creator

class CreatorService : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(Creator)
  QML_SINGLETON
  Q_PROPERTY(QString stage READ stageName NOTIFY stageChanged)
  Q_PROPERTY(bool isLoading READ isLoading NOTIFY loadingChanged)
  Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorChanged)
  Q_PROPERTY(QVariant brief READ briefValue NOTIFY briefChanged)
  Q_PROPERTY(QVariantList ideas READ ideasValue NOTIFY ideasChanged)
  Q_PROPERTY(QVariant blueprint READ blueprintValue NOTIFY blueprintChanged)
  Q_PROPERTY(QVariantList drafts READ draftsValue NOTIFY draftsChanged)
  Q_PROPERTY(QVariantList calendar READ calendarValue NOTIFY calendarChanged)
  Q_PROPERTY(QStringList formats READ formatNames CONSTANT)
  // The formats' display names, in the order of `formats`.
  Q_PROPERTY(QStringList formatTitles READ formatTitles CONSTANT)

 public:
  CreatorService(V2DynamicAPI& dynamic, V2ProductionAPIClient& client, QObject* parent = nullptr);
  static CreatorService* create(QQmlEngine* engine, QJSEngine*) {
    return qmlInstance<CreatorService>(engine);
  }

  QCoro::Task<void> generateBrief(QString topic, std::optional<QString> category = std::nullopt);
  QCoro::Task<void> generateIdeas(QString topic, std::vector<ContentFormat> formats,
                                  QStringList sourceBookmarkIds);
  QCoro::Task<void> generateBlueprint(ContentIdea idea);
  QCoro::Task<void> loadCalendar(QDateTime weekStart);
  Q_INVOKABLE void reset();
  QCoro::Task<nlohmann::json> askForJSON(QString prompt);

  // For the views: the same operations, started and left to run.
  Q_INVOKABLE void startBrief(const QString& topic, const QString& category);
  Q_INVOKABLE void startIdeas(const QStringList& formats);
  Q_INVOKABLE void startBlueprint(int ideaIndex);
  Q_INVOKABLE void startCalendar();

  const CreatorStage& stage() const { return stage_; }
  QString stageName() const { return stage_.name(); }
  bool isLoading() const { return running_ > 0; }
  QString errorMessage() const { return error_.value_or(QString()); }
  const std::optional<ResearchBrief>& currentBrief() const { return brief_; }
  const std::vector<ContentIdea>& ideas() const { return ideas_; }
  const std::optional<ContentBlueprint>& activeBlueprint() const { return blueprint_; }
  const std::vector<ContentBlueprint>& drafts() const { return drafts_; }
  const std::vector<CalendarItem>& calendarItems() const { return calendar_; }
  const std::vector<PostingSlotSuggestion>& postingSuggestions() const { return suggestions_; }

  QVariant briefValue() const;
  QVariantList ideasValue() const;
  QVariant blueprintValue() const;
  QVariantList draftsValue() const;
  QVariantList calendarValue() const;
  static QStringList formatNames();
  static QStringList formatTitles();

 signals:
  void stageChanged();
  void loadingChanged();
  void errorChanged();
  void briefChanged();
  void ideasChanged();
  void blueprintChanged();
  void draftsChanged();
  void calendarChanged();

 private:
  // Counts one running operation for its lifetime.
  class Running {
   public:
    explicit Running(CreatorService& s);
    ~Running();
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

   private:
    QPointer<CreatorService> service_;
  };
  void setStage(CreatorStage stage);
  void setError(std::optional<QString> error);
  void fail(std::exception_ptr error);

  V2DynamicAPI& dynamic_;
  V2ProductionAPIClient& client_;
  CreatorStage stage_;
  std::optional<ResearchBrief> brief_;
  std::vector<ContentIdea> ideas_;
  std::optional<ContentBlueprint> blueprint_;
  std::vector<ContentBlueprint> drafts_;
  std::vector<CalendarItem> calendar_;
  std::vector<PostingSlotSuggestion> suggestions_;
  int running_ = 0;
  std::optional<QString> error_;
};

}  // namespace mivo
