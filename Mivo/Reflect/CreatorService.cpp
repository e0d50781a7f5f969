/*
 * Turns a topic into a research brief, a brief into content ideas, and one idea into a blueprint
 * stored as a draft. Each generating coroutine builds a prompt, sends it through askForJSON, and
 * has a parse function turn the returned object into records before it replaces a result member.
 * The operations share the stage, the error and a count of running work. Ideas need a brief first,
 * and startBlueprint needs loaded ideas. The service may be deleted during a wait, so the
 * coroutines check a QPointer before they touch members again.
 */
#include "Reflect/CreatorService.hpp"

#include <QPointer>
#include <QRegularExpression>
#include <QUuid>

#include "Bookmarks/BookmarkServiceError.hpp"
#include "Data/CollectionRecordWriter.hpp"
#include "Data/V2DynamicAPI.hpp"

namespace mivo {
namespace creator {
namespace {

using json = nlohmann::json;

// A missing key and a value of another type both give an empty text, so callers can't tell them
// apart. Use it for fields the flow can do without.
QString lenientText(const json& o, const char* key) {
  const auto it = o.find(key);
  return it != o.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// Gives nullopt for a missing key or a non-text value, which callers take as a reason to reject
// the record. A text that is present but empty passes.
std::optional<QString> requiredText(const json& o, const char* key) {
  const auto it = o.find(key);
  if (it == o.end() || !it->is_string()) return std::nullopt;
  return QString::fromStdString(it->get<std::string>());
}

// An array of texts; anything else (a non-text element included) gives an empty list.
QStringList lenientTexts(const json& o, const char* key) {
  const auto it = o.find(key);
  if (it == o.end() || !it->is_array()) return {};
  QStringList out;
  for (const json& e : *it) {
    if (!e.is_string()) return {};
    out << QString::fromStdString(e.get<std::string>());
  }
  return out;
}

// Returns a reference into `o`, so `o` must outlive its use. The fallback is static because a
// reference to a local empty object would dangle once the function returned.
const json& lenientObject(const json& o, const char* key) {
  static const json empty = json::object();
  const auto it = o.find(key);
  return it != o.end() && it->is_object() ? *it : empty;
}

QString joined(const QStringList& list) { return list.join(QStringLiteral(", ")); }

}  // namespace

// With topic "tea" and category "Food" the text starts "Create a research brief about tea using my
// saves. Focus on category Food." The key names listed at the end are the ones parseBrief looks
// up, so a key renamed in one place must be renamed in the other.
QString briefPrompt(const QString& topic, const std::optional<QString>& category) {
  QString prompt =
      QStringLiteral("Create a research brief about ") + topic + QStringLiteral(" using my saves.");
  if (category) prompt += QStringLiteral(" Focus on category ") + *category + QLatin1Char('.');
  return prompt +
         QStringLiteral(
             " Return JSON only with topic, narrative, keyFacts, contentAngles, gaps, sourcedBookmarkIds, "
             "entityMentions.");
}

// Formats go out as raw texts because parseIdea accepts only those back. The "ideas" wrapper is
// needed since cutOutObject returns an object, not a bare array, and generateIdeas looks for that
// key.
QString ideasPrompt(const QString& topic, const std::vector<ContentFormat>& formats,
                    const QStringList& sourceIds) {
  QStringList raw;
  for (ContentFormat f : formats) raw << rawValue(f);
  return QStringLiteral("Generate content ideas for ") + topic + QStringLiteral(". Formats: ") + joined(raw) +
         QStringLiteral(". Source save IDs: ") + joined(sourceIds) +
         QStringLiteral(
             ". Return JSON only as {\"ideas\":[{id,format,headline,hook,angle,effort,sourcedCategories,"
             "bookmarkIds}]}.");
}

// Asks for the top-level keys that parseBlueprint reads. The shapes inside sections, hashtags and
// engagementPrediction are not spelled out, which is why those parts are read leniently.
QString blueprintPrompt(const ContentIdea& idea) {
  return QStringLiteral("Create a ") + rawValue(idea.format) + QStringLiteral(" content blueprint titled ") +
         idea.headline + QStringLiteral(", hook: ") + idea.hook + QStringLiteral(", using saves ") +
         joined(idea.bookmarkIds) +
         QStringLiteral(
             ". Return JSON only with blueprintId, headline, format, openingHook, sections, cta, hashtags, "
             "engagementPrediction, estimatedWordCount, platform.");
}

json cutOutObject(const QString& answer) {
  const qsizetype first = answer.indexOf(QLatin1Char('{'));
  const qsizetype last = answer.lastIndexOf(QLatin1Char('}'));
  // Also covers a closing brace that comes before the first opening one, as in "} {", where the
  // length below would not be positive.
  if (first < 0 || last < 0 || last < first) throw CreatorError();
  // Text around the object is dropped and nested braces survive, because the cut runs to the last
  // "}". In `ok {"a":1}!` the braces stand at 3 and 9, so 7 characters are kept. A stray brace in
  // the surrounding prose widens the cut and makes the parse throw.
  const QByteArray bytes = answer.mid(first, last - first + 1).toUtf8();
  json value = json::parse(bytes.constData(), bytes.constData() + bytes.size());
  if (!value.is_object()) throw CreatorError();
  return value;
}

// Only topic and narrative are mandatory; the lists fall back to empty. The topic is the one in
// the answer, which may be worded differently from the one asked for, and startIdeas later uses
// it.
ResearchBrief parseBrief(const json& o) {
  const std::optional<QString> topic = requiredText(o, "topic");
  const std::optional<QString> narrative = requiredText(o, "narrative");
  if (!topic || !narrative) throw CreatorError();
  // The values are matched to ResearchBrief's fields by position. Four neighbours are string
  // lists, so reordering them in the struct would still compile and silently swap their contents.
  ResearchBrief brief{*topic,
                      *narrative,
                      lenientTexts(o, "keyFacts"),
                      lenientTexts(o, "contentAngles"),
                      lenientTexts(o, "gaps"),
                      lenientTexts(o, "sourcedBookmarkIds"),
                      {}};
  const auto mentions = o.find("entityMentions");
  if (mentions != o.end() && mentions->is_object()) {
    QMap<QString, qint64> map;
    bool allIntegers = true;
    for (auto it = mentions->begin(); it != mentions->end(); ++it) {
      // One bad count discards the whole map: {"tea":3,"cup":1.5} leaves entityMentions empty
      // instead of keeping only "tea". A count written as 3.0 is a floating-point number to the
      // JSON library and fails too.
      if (!it->is_number_integer()) {
        allIntegers = false;
        break;
      }
      map.insert(QString::fromStdString(it.key()), it->get<qint64>());
    }
    if (allIntegers) brief.entityMentions = map;
  }
  return brief;
}

// Returns nullopt instead of throwing, so that one incomplete idea can be skipped while the others
// are kept. The format must match a raw text exactly, but an unknown or missing effort becomes
// medium.
std::optional<ContentIdea> parseIdea(const json& o) {
  if (!o.is_object()) return std::nullopt;
  const std::optional<QString> id = requiredText(o, "id");
  const std::optional<QString> headline = requiredText(o, "headline");
  const std::optional<QString> hook = requiredText(o, "hook");
  const std::optional<QString> formatText = requiredText(o, "format");
  const std::optional<ContentFormat> format = formatText ? contentFormatFromRaw(*formatText) : std::nullopt;
  if (!id || !headline || !hook || !format) return std::nullopt;
  const QString effortText = lenientText(o, "effort");
  const ContentEffort effort = effortText == QLatin1String("short")  ? ContentEffort::short_
                               : effortText == QLatin1String("long") ? ContentEffort::long_
                                                                     : ContentEffort::medium;
  // Filled by position, in the order ContentIdea declares its fields.
  return ContentIdea{*id,
                     *format,
                     *headline,
                     *hook,
                     lenientText(o, "angle"),
                     effort,
                     lenientTexts(o, "sourcedCategories"),
                     lenientTexts(o, "bookmarkIds")};
}

// A section needs an id and a title. An absent or non-text bookmarkReference stays nullopt, not an
// empty text, because requiredText is used for it without being checked.
std::optional<BlueprintSection> parseSection(const json& o) {
  if (!o.is_object()) return std::nullopt;
  const std::optional<QString> id = requiredText(o, "id");
  const std::optional<QString> title = requiredText(o, "title");
  if (!id || !title) return std::nullopt;
  return BlueprintSection{*id, *title, lenientTexts(o, "bullets"), requiredText(o, "bookmarkReference")};
}

// Throws when the id, headline, hook or format is missing or the format is unknown; everything
// else has a fallback. firestoreId stays unset, so id() gives the blueprintId.
ContentBlueprint parseBlueprint(const json& o, const QDateTime& now) {
  const std::optional<QString> id = requiredText(o, "blueprintId");
  const std::optional<QString> headline = requiredText(o, "headline");
  const std::optional<QString> hook = requiredText(o, "openingHook");
  const std::optional<QString> formatText = requiredText(o, "format");
  const std::optional<ContentFormat> format = formatText ? contentFormatFromRaw(*formatText) : std::nullopt;
  if (!id || !headline || !hook || !format) throw CreatorError();
  ContentBlueprint b;
  b.blueprintId = *id;
  b.headline = *headline;
  b.format = *format;
  b.openingHook = *hook;
  const auto sections = o.find("sections");
  // Sections that parseSection rejects are left out and the rest keep the answer's order. A value
  // that is not an array leaves the list empty.
  if (sections != o.end() && sections->is_array())
    for (const json& s : *sections)
      if (std::optional<BlueprintSection> section = parseSection(s)) b.sections.push_back(*section);
  const json& tags = lenientObject(o, "hashtags");
  b.hashtags = {lenientTexts(tags, "niche"), lenientTexts(tags, "mid"), lenientTexts(tags, "broad")};
  const json& engagement = lenientObject(o, "engagementPrediction");
  const QString level = lenientText(engagement, "level");
  b.engagementPrediction.level = level == QLatin1String("high")  ? EngagementLevel::high
                                 : level == QLatin1String("low") ? EngagementLevel::low
                                                                 : EngagementLevel::medium;
  b.engagementPrediction.rationale = lenientText(engagement, "rationale");
  b.cta = lenientText(o, "cta");
  b.platform = lenientText(o, "platform");
  const auto words = o.find("estimatedWordCount");
  // Only a JSON integer counts: "850" as text or 850.5 gives 0.
  b.estimatedWordCount = words != o.end() && words->is_number_integer() ? words->get<qint64>() : 0;
  b.status = DraftStatus::draft;
  b.createdAt = now;
  return b;
}

QString draftId(const QString& modelId) {
  // \A and \z tie the pattern to the whole text; "$" would also let a trailing line break through.
  // So "tea-post_1" is kept, while "tea post" and an empty id are replaced.
  static const QRegularExpression valid(QStringLiteral("\\A[A-Za-z0-9_-]{1,64}\\z"));
  if (valid.match(modelId).hasMatch()) return modelId;
  return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

std::vector<CalendarItem> calendarItems(const std::vector<ContentBlueprint>& drafts,
                                        const QDateTime& weekStart) {
  const QDateTime local = weekStart.toLocalTime();
  // Adds days to the local date, not 168 hours, so the window ends at the same clock time even
  // when the clocks change during the week.
  QDateTime end(local.date().addDays(7), local.time());
  // With no valid end the window becomes empty, since nothing can be both at or after weekStart
  // and before it.
  if (!end.isValid()) end = weekStart;
  std::vector<CalendarItem> items;
  for (const ContentBlueprint& d : drafts) {
    // The start is included and the end is not, so a draft falling exactly on the boundary belongs
    // to one week only.
    if (!d.scheduledDate || *d.scheduledDate < weekStart || *d.scheduledDate >= end) continue;
    items.push_back({d.blueprintId, d.headline, d.format, d.platform, *d.scheduledDate, d.status});
  }
  return items;
}

}  // namespace creator

// Only the step from 0 to 1 changes isLoading, so only that one signals. With two overlapping
// operations the count goes 1, 2, 1, 0 and views hear just the first and last change.
CreatorService::Running::Running(CreatorService& s) : service_(&s) {
  if (++s.running_ == 1) emit s.loadingChanged();
}

// Runs on every way out of a coroutine, exceptions included. The QPointer is null when the service
// was deleted during a wait, and then there is no count left to lower.
CreatorService::Running::~Running() {
  if (service_ && --service_->running_ == 0) emit service_->loadingChanged();
}

CreatorService::CreatorService(V2DynamicAPI& dynamic, V2ProductionAPIClient& client, QObject* parent)
    : QObject(parent), dynamic_(dynamic), client_(client) {}

// Signals even when the stage name stays the same, because the record carried by the stage may be
// new.
void CreatorService::setStage(CreatorStage stage) {
  stage_ = std::move(stage);
  emit stageChanged();
}

// Signals only on a real change, so clearing an error that is not set stays silent.
void CreatorService::setError(std::optional<QString> error) {
  if (error == error_) return;
  error_ = std::move(error);
  emit errorChanged();
}

// Rethrows the stored exception to sort it by type, so `error` must not be null. JSON library
// errors get one fixed sentence in place of their technical text; the rest go through
// localizedDescription.
void CreatorService::fail(std::exception_ptr error) {
  try {
    std::rethrow_exception(std::move(error));
  } catch (const nlohmann::json::exception& e) {
    setError(QStringLiteral("The data couldn't be read because it isn't in the correct format."));
  } catch (...) {
    setError(localizedDescription(std::current_exception()));
  }
}

// Takes the prompt by value because a coroutine can outlive the caller's string. Failures leave as
// exceptions for the calling operation to report.
QCoro::Task<nlohmann::json> CreatorService::askForJSON(QString prompt) {
  const QVariantMap body{{QStringLiteral("message"), prompt}};
  const QString key = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  const QVariant answer = co_await dynamic_.post(QStringLiteral("chat/ask"), body, key);
  const QVariantMap object = answer.toMap();
  const QVariant response = object.value(QStringLiteral("response"));
  // toMap() gives an empty map for other types, so the types are checked explicitly. A response
  // that could merely be converted to text, such as a number, is refused.
  if (answer.typeId() != QMetaType::QVariantMap || response.typeId() != QMetaType::QString)
    throw CreatorError();
  nlohmann::json cut = creator::cutOutObject(response.toString());
  co_return cut;
}

QCoro::Task<void> CreatorService::generateBrief(QString topic, std::optional<QString> category) {
  Running running(*this);
  QPointer<CreatorService> self(this);
  setError(std::nullopt);
  setStage({CreatorStage::Researching{topic}});
  std::exception_ptr failure;
  try {
    const nlohmann::json object = co_await askForJSON(creator::briefPrompt(topic, category));
    if (!self) co_return;
    // Assigned only once parsing has succeeded, so an unusable answer leaves the previous brief in
    // place.
    brief_ = creator::parseBrief(object);
    emit briefChanged();
    setStage({CreatorStage::Browsing{*brief_}});
  } catch (...) {
    failure = std::current_exception();
  }
  // Success and a deleted service both end here. The exception was only stored in the handler, so
  // the failure steps below run on a live service.
  if (!self || !failure) co_return;
  fail(failure);
  setStage({CreatorStage::Idle{}});
}

QCoro::Task<void> CreatorService::generateIdeas(QString topic, std::vector<ContentFormat> formats,
                                                QStringList sourceBookmarkIds) {
  // Comes before the running count and the error reset, so a call without a brief changes nothing.
  if (!brief_) co_return;
  Running running(*this);
  QPointer<CreatorService> self(this);
  setError(std::nullopt);
  setStage({CreatorStage::Ideating{*brief_}});
  try {
    const nlohmann::json object =
        co_await askForJSON(creator::ideasPrompt(topic, formats, sourceBookmarkIds));
    if (!self) co_return;
    const auto list = object.find("ideas");
    if (list == object.end() || !list->is_array()) throw CreatorError();
    // An element that is not an object fails the whole answer, while an object with missing fields
    // is merely skipped below. Checking all of them first means no idea is taken from a malformed
    // list.
    for (const nlohmann::json& e : *list)
      if (!e.is_object()) throw CreatorError();
    std::vector<ContentIdea> ideas;
    for (const nlohmann::json& e : *list)
      if (std::optional<ContentIdea> idea = creator::parseIdea(e)) ideas.push_back(*idea);
    ideas_ = std::move(ideas);
    emit ideasChanged();
  } catch (...) {
    if (self) fail(std::current_exception());
  }
}

QCoro::Task<void> CreatorService::generateBlueprint(ContentIdea idea) {
  Running running(*this);
  QPointer<CreatorService> self(this);
  setError(std::nullopt);
  setStage({CreatorStage::Blueprinting{idea}});
  try {
    const nlohmann::json object = co_await askForJSON(creator::blueprintPrompt(idea));
    if (!self) co_return;
    ContentBlueprint blueprint = creator::parseBlueprint(object, QDateTime::currentDateTimeUtc());
    // The id is settled before the blueprint is shown or stored, so the active blueprint, the
    // record and the draft list all carry the same one.
    blueprint.blueprintId = creator::draftId(blueprint.blueprintId);
    blueprint_ = blueprint;
    emit blueprintChanged();
    // The blueprint is already visible at this point. If storing throws, it stays the active one,
    // but the draft list and the reviewing stage are not reached.
    co_await createCollectionRecord(client_, QString::fromLatin1(creator::kDraftsCollection),
                                    blueprint.blueprintId, std::optional<QString>(blueprint.headline),
                                    blueprint);
    if (!self) co_return;
    // A draft with the same id is replaced, not doubled, and moves to the front: storing B again
    // turns A, B into B, A.
    std::erase_if(drafts_,
                  [&blueprint](const ContentBlueprint& d) { return d.blueprintId == blueprint.blueprintId; });
    drafts_.insert(drafts_.begin(), blueprint);
    emit draftsChanged();
    setStage({CreatorStage::Reviewing{blueprint}});
  } catch (...) {
    if (self) fail(std::current_exception());
  }
}

// Has nothing to wait for, so it finishes within the call. The calendar is a snapshot of the
// drafts held now; later drafts show up only after another load.
QCoro::Task<void> CreatorService::loadCalendar(QDateTime weekStart) {
  Running running(*this);
  setError(std::nullopt);
  calendar_ = creator::calendarItems(drafts_, weekStart);
  suggestions_.clear();
  emit calendarChanged();
  co_return;
}

// Clears the brief, the ideas, the blueprint and the error, but keeps the drafts and the calendar.
void CreatorService::reset() {
  setStage({CreatorStage::Idle{}});
  brief_.reset();
  ideas_.clear();
  blueprint_.reset();
  setError(std::nullopt);
  emit briefChanged();
  emit ideasChanged();
  emit blueprintChanged();
}

void CreatorService::startBrief(const QString& topic, const QString& category) {
  // Dropping the task does not stop the work: a QCoro coroutine starts at once and runs on after
  // its Task is destroyed. An empty category from the view means none.
  auto task = generateBrief(topic, category.isEmpty() ? std::nullopt : std::optional<QString>(category));
}

void CreatorService::startIdeas(const QStringList& formats) {
  if (!brief_) return;
  std::vector<ContentFormat> chosen;
  // Unknown format names are passed over without an error.
  for (const QString& f : formats)
    if (std::optional<ContentFormat> format = contentFormatFromRaw(f)) chosen.push_back(*format);
  auto task = generateIdeas(brief_->topic, std::move(chosen), brief_->sourcedBookmarkIds);
}

void CreatorService::startBlueprint(int ideaIndex) {
  // The index comes from the view and may be out of date. The negative test must precede the cast
  // to an unsigned type.
  if (ideaIndex < 0 || static_cast<size_t>(ideaIndex) >= ideas_.size()) return;
  auto task = generateBlueprint(ideas_[static_cast<size_t>(ideaIndex)]);
}

void CreatorService::startCalendar() {
  const QDate today = QDate::currentDate();
  // Goes back to Monday: on a Wednesday, day 3, it adds -2 days, and on a Sunday, day 7, it adds
  // -6.
  auto task = loadCalendar(today.addDays(1 - today.dayOfWeek()).startOfDay());
}

QStringList CreatorService::formatTitles() {
  QStringList titles;
  for (ContentFormat f : allContentFormats()) titles << displayName(f);
  return titles;
}

QStringList CreatorService::formatNames() {
  QStringList names;
  for (ContentFormat f : allContentFormats()) names << rawValue(f);
  return names;
}

// Without a brief the value is an invalid QVariant, which QML sees as undefined. Source ids are
// left out because startIdeas takes them from the stored brief.
QVariant CreatorService::briefValue() const {
  if (!brief_) return {};
  return QVariantMap{{QStringLiteral("topic"), brief_->topic},
                     {QStringLiteral("narrative"), brief_->narrative},
                     {QStringLiteral("keyFacts"), brief_->keyFacts},
                     {QStringLiteral("contentAngles"), brief_->contentAngles},
                     {QStringLiteral("gaps"), brief_->gaps}};
}

// Keeps the order of ideas_, because a row's position is the index startBlueprint expects.
QVariantList CreatorService::ideasValue() const {
  QVariantList out;
  for (const ContentIdea& i : ideas_)
    out << QVariantMap{{QStringLiteral("headline"), i.headline},
                       {QStringLiteral("hook"), i.hook},
                       {QStringLiteral("angle"), i.angle},
                       {QStringLiteral("format"), rawValue(i.format)},
                       {QStringLiteral("formatName"), displayName(i.format)},
                       {QStringLiteral("effort"), rawValue(i.effort)}};
  return out;
}

// Of the engagement prediction only the level is passed on, and the hashtags are not included.
QVariant CreatorService::blueprintValue() const {
  if (!blueprint_) return {};
  QVariantList sections;
  for (const BlueprintSection& s : blueprint_->sections)
    sections << QVariantMap{{QStringLiteral("title"), s.title}, {QStringLiteral("bullets"), s.bullets}};
  return QVariantMap{{QStringLiteral("headline"), blueprint_->headline},
                     {QStringLiteral("openingHook"), blueprint_->openingHook},
                     {QStringLiteral("format"), rawValue(blueprint_->format)},
                     {QStringLiteral("formatName"), displayName(blueprint_->format)},
                     {QStringLiteral("sections"), sections},
                     {QStringLiteral("cta"), blueprint_->cta},
                     {QStringLiteral("platform"), blueprint_->platform},
                     {QStringLiteral("estimatedWordCount"), blueprint_->estimatedWordCount},
                     {QStringLiteral("engagement"), rawValue(blueprint_->engagementPrediction.level)}};
}

QVariantList CreatorService::draftsValue() const {
  QVariantList out;
  for (const ContentBlueprint& d : drafts_)
    out << QVariantMap{{QStringLiteral("headline"), d.headline},
                       {QStringLiteral("format"), rawValue(d.format)},
                       {QStringLiteral("formatName"), displayName(d.format)},
                       {QStringLiteral("status"), rawValue(d.status)}};
  return out;
}

QVariantList CreatorService::calendarValue() const {
  QVariantList out;
  for (const CalendarItem& c : calendar_)
    out << QVariantMap{{QStringLiteral("title"), c.title}, {QStringLiteral("platform"), c.platform}};
  return out;
}

}  // namespace mivo
