// The values that pass between the enrichment steps: the reading rules for the server's loose
// JSON documents, the job snapshot, the result with its step log, the step errors with their user
// texts, the parsed AI answer and the page and image records. Plain copyable values; any thread.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>
#include <stdexcept>
#include <vector>

#include "Enrichment/MediaIngestionQueue.hpp"

namespace mivo {

// Reading a server document: a member of an object ("data.paging.nextCursor" walks key by key),
// absent for anything that is not an object or lacks the key.
std::optional<QJsonValue> jsonMember(const QJsonValue& value, const QString& path);
// A string trimmed of whitespace, absent when empty or not a string.
std::optional<QString> jsonTrimmedString(const std::optional<QJsonValue>& value);
// A number truncated toward zero within 64 bits, or a text of an optional sign and digits only.
std::optional<qint64> jsonIntValue(const std::optional<QJsonValue>& value);
// The string elements of an array, in order; empty for anything else.
QStringList jsonStringList(const std::optional<QJsonValue>& value);

struct SelfHostEnrichmentStep {
  QString name;
  bool ok = true;
  std::optional<QString> error;
  bool skipped = false;
  std::optional<QString> detail;
};

struct SelfHostAIEntities {
  QStringList people, organizations, places, topics;
  bool operator==(const SelfHostAIEntities&) const = default;
};

struct SelfHostAIResource {
  QString type;
  QString name;
  std::optional<QString> url;
  std::optional<QString> host;
  double confidence = 0.5;
  std::optional<QString> evidence;
  std::optional<QString> searchQuery;
  bool operator==(const SelfHostAIResource&) const = default;
};

struct SelfHostAIRecipe {
  std::optional<QString> title;
  QStringList ingredients, instructions, tips;
  QJsonObject jsonObject() const;
  bool operator==(const SelfHostAIRecipe&) const = default;
};

struct SelfHostAIItineraryDay {
  std::optional<QString> day, title;
  QStringList stops, notes;
  QJsonObject jsonObject() const;
  bool operator==(const SelfHostAIItineraryDay&) const = default;
};

struct SelfHostAIItinerary {
  std::optional<QString> title, destination, duration;
  std::vector<SelfHostAIItineraryDay> days;
  QStringList tips;
  QJsonObject jsonObject() const;
  bool operator==(const SelfHostAIItinerary&) const = default;
};

struct SelfHostAIAnswer {
  std::optional<QString> title, summary;
  QStringList tags;
  std::optional<QString> category;
  QStringList takeaways;
  std::optional<SelfHostAIRecipe> recipe;
  std::optional<SelfHostAIItinerary> itinerary;
  SelfHostAIEntities entities;
  std::vector<SelfHostAIResource> resources;
};

struct SelfHostIngestMediaRef {
  int position = 0;
  QString mediaObjectID;
  QString kind;  // "image" or "video"
};

struct SelfHostEnrichmentResult {
  std::optional<QString> displayTitle;
  bool previewFromOCR = false;
  bool previewFromSource = false;
  std::optional<QString> previewText;
  std::optional<QString> platformDisplayName;
  std::optional<QString> sourceHost;
  std::optional<QString> thumbnailMediaID;
  std::optional<qint64> thumbnailWidth;
  std::optional<qint64> thumbnailHeight;
  std::optional<QString> dominantColor;
  std::optional<QString> extractedText;
  std::optional<QString> caption;
  std::optional<QStringList> tags;
  std::optional<QString> category;
  std::optional<QStringList> takeaways;
  std::optional<SelfHostAIRecipe> recipe;
  std::optional<SelfHostAIItinerary> itinerary;
  std::optional<SelfHostAIEntities> entities;
  std::optional<std::vector<SelfHostAIResource>> resources;
  std::vector<SelfHostEnrichmentStep> steps;
  bool ingested = false;
  std::optional<QString> sourcePermalinkURL;
  std::optional<QString> sourcePlatform;
  std::optional<QString> mediaKind;
  std::optional<QString> contentType;
  std::optional<QString> contentTypeIcon;
  std::optional<QString> primaryMediaID;
  std::optional<QString> author;
  std::optional<QString> authorHandle;
  std::optional<QString> publishedAt;
  std::optional<qint64> durationSeconds;
  std::optional<QString> transcript;
  std::optional<QString> frameText;
  std::optional<QMap<QString, qint64>> stats;
  std::optional<std::vector<SelfHostIngestMediaRef>> carousel;
  std::optional<SelfHostVisualBundle> visual;

  // The failed steps whose page or service gave no answer (no network, a local AI server not
  // running): such a job may go well once the network or the service is back.
  int unansweredSteps = 0;

  void addStep(SelfHostEnrichmentStep step) { steps.push_back(std::move(step)); }
  // Every step that ran failed, each for want of an answer: the job waits for the network (or
  // the service) rather than being written as failed.
  bool waitsForNetwork() const;
  // When steps ran and every one that was not skipped failed, their errors ("link: …; ai: …");
  // nothing otherwise. A job whose every step failed is written as failed.
  std::optional<QString> allStepsFailure() const;
};

// A service a step needs gave no answer (a local AI server that is not running); what() is the
// service's user text.
class SelfHostUnansweredError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Failures of the steps; what() is the user text.
class SelfHostEnrichmentError : public std::runtime_error {
 public:
  enum class Kind {
    mediaUnavailable,
    undecodableImage,
    imageTooLarge,
    notAnImage,
    notHTML,
    badResponse,
    unparsableAIResponse,
    speechNotAuthorized,
    speechUnavailable,
    refusedAddress,
  };
  explicit SelfHostEnrichmentError(Kind kind);
  Kind kind() const { return kind_; }
  static QString text(Kind kind);

 private:
  Kind kind_;
};

// The first 160 characters of an error's user text.
QString failureText(const std::exception& error);

struct SelfHostLinkMetadata {
  std::optional<QString> lpTitle, htmlTitle, description, siteName;
  std::optional<QUrl> imageURL;      // a web address (http or https)
  std::optional<QString> imageFile;  // or the preview's bytes in a temporary file, removed after use
  std::optional<QString> error;
  bool unreachable = false;  // the page's host gave no answer (no network, no name, no connection)
};

struct SelfHostParsedHTML {
  std::optional<QString> title, description, siteName;
  std::optional<QUrl> imageURL;
};

struct SelfHostPreparedThumbnail {
  QByteArray jpeg;
  qint64 width = 0;
  qint64 height = 0;
  std::optional<QString> dominantColor;
};

struct SelfHostImageAnalysis {
  qint64 width = 0;
  qint64 height = 0;
  std::optional<QString> dominantColor;
  QString text;
};

// The snapshot of one save a job works on.
struct SelfHostEnrichmentJob {
  QString id;
  std::optional<QUrl> url;
  std::optional<QString> primaryMediaID;
  bool isImageLike = false;
  bool isVoiceNote = false;
  QString currentTitle;
  bool hasPreviewText = false;
  bool hasCategory = false;
  bool hasPlatformName = false;
  bool hasSourceHost = false;
  QStringList tags;
  QStringList takeaways;
  qint64 targetVersion = 3;
  QJsonValue document;  // the document the job was built from (null when none)

  using HandlesHost = std::function<bool(const QUrl&)>;
  static SelfHostEnrichmentJob make(const QString& id, const QJsonValue& document,
                                    const HandlesHost& handlesHost);
  static std::optional<QString> saveURL(const QJsonValue& document);
  static qint64 targetVersionOf(const QJsonValue& document, const HandlesHost& handlesHost);
  static bool isVoiceNoteDocument(const QJsonValue& document);
  static bool isImageLikeDocument(const QJsonValue& document);
  // `title` says nothing of the save (empty, a placeholder word, a generic platform title, the
  // link or its bare host name).
  bool isPlaceholderTitle(const QString& title) const;
  // The present title says nothing: a title a step finds may take its place.
  bool hasPlaceholderTitle() const;
  // `found` when it may replace the present title: that one says nothing and `found` does. The
  // user's own title (an imported bookmark's) stays.
  std::optional<QString> betterTitle(const std::optional<QString>& found) const;
};

bool isGenericPlatformTitle(const QString& text);

}  // namespace mivo
