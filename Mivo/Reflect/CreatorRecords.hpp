// The creator tools' records: a research brief on a topic, content ideas, the blueprint of one
// piece of content (also the body of a stored draft) with its sections, hashtags and engagement
// prediction, calendar items and posting suggestions, the four enumerations with their raw
// texts (exact: case and underscores matter), and the stage of the flow. Each record has a strict
// JSON form: keys are the field names, enumerations their raw texts, dates ISO 8601 in UTC with
// milliseconds; writing leaves out absent optionals; reading fails (CreatorRecordError) unless
// every required field is present with its type. Plain values; any thread.
#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <variant>
#include <vector>

namespace mivo {

class CreatorRecordError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class ContentFormat { tweetThread, instagramCarousel, youtubeShort, longForm, newsletter };
enum class ContentEffort { short_, medium, long_ };
enum class EngagementLevel { high, medium, low };
enum class DraftStatus { draft, scheduled, published };

QString rawValue(ContentFormat value);
// The format as the creator screens name it ("Tweet thread").
QString displayName(ContentFormat value);
QString rawValue(ContentEffort value);
QString rawValue(EngagementLevel value);
QString rawValue(DraftStatus value);
std::optional<ContentFormat> contentFormatFromRaw(const QString& raw);
std::optional<ContentEffort> contentEffortFromRaw(const QString& raw);
std::optional<EngagementLevel> engagementLevelFromRaw(const QString& raw);
std::optional<DraftStatus> draftStatusFromRaw(const QString& raw);
const std::vector<ContentFormat>& allContentFormats();

struct ResearchBrief {
  QString topic;
  QString narrative;
  QStringList keyFacts, contentAngles, gaps, sourcedBookmarkIds;
  QMap<QString, qint64> entityMentions;
  QString id() const { return topic; }
  nlohmann::json encode() const;
  static ResearchBrief decode(const nlohmann::json& json);
};

struct ContentIdea {
  QString id;
  ContentFormat format = ContentFormat::newsletter;
  QString headline, hook, angle;
  ContentEffort effort = ContentEffort::medium;
  QStringList sourcedCategories, bookmarkIds;
  nlohmann::json encode() const;
  static ContentIdea decode(const nlohmann::json& json);
};

struct BlueprintSection {
  QString id;
  QString title;
  QStringList bullets;
  std::optional<QString> bookmarkReference;
  nlohmann::json encode() const;
  static BlueprintSection decode(const nlohmann::json& json);
};

struct BlueprintHashtags {
  QStringList niche, mid, broad;
  nlohmann::json encode() const;
  static BlueprintHashtags decode(const nlohmann::json& json);
};

struct EngagementPrediction {
  EngagementLevel level = EngagementLevel::medium;
  QString rationale;
  nlohmann::json encode() const;
  static EngagementPrediction decode(const nlohmann::json& json);
};

struct ContentBlueprint {
  std::optional<QString> firestoreId;
  QString blueprintId;
  QString headline;
  ContentFormat format = ContentFormat::newsletter;
  QString openingHook;
  std::vector<BlueprintSection> sections;
  QString cta;
  BlueprintHashtags hashtags;
  EngagementPrediction engagementPrediction;
  qint64 estimatedWordCount = 0;
  QString platform;
  std::optional<QDateTime> scheduledDate;
  DraftStatus status = DraftStatus::draft;
  std::optional<QDateTime> createdAt;
  QString id() const { return firestoreId.value_or(blueprintId); }
  nlohmann::json encode() const;
  // The stored draft's bytes (what createCollectionRecord sends as "data").
  QByteArray encodeJSON() const;
  static ContentBlueprint decode(const nlohmann::json& json);
};

struct CalendarItem {
  QString draftId;
  QString title;
  ContentFormat format = ContentFormat::newsletter;
  QString platform;
  QDateTime scheduledDate;
  DraftStatus status = DraftStatus::draft;
  QString id() const { return draftId; }
  nlohmann::json encode() const;
  static CalendarItem decode(const nlohmann::json& json);
};

struct PostingSlotSuggestion {
  QString id;
  qint64 dayOfWeek = 0;  // 1 is Monday, as QDate counts
  QString platform;
  QString reason;
  nlohmann::json encode() const;
  static PostingSlotSuggestion decode(const nlohmann::json& json);
};

struct CreatorStage {
  struct Researching {
    QString topic;
  };
  struct Browsing {
    ResearchBrief brief;
  };
  struct Ideating {
    ResearchBrief brief;
  };
  struct Blueprinting {
    ContentIdea idea;
  };
  struct Reviewing {
    ContentBlueprint blueprint;
  };
  struct Idle {};
  struct Calendar {};
  std::variant<Idle, Researching, Browsing, Ideating, Blueprinting, Reviewing, Calendar> value;
  // "idle", "researching", "browsing", "ideating", "blueprinting", "reviewing" or "calendar".
  QString name() const;
};

}  // namespace mivo
