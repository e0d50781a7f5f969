/*
 * Renders the visual evidence of a save as JSON, as a Markdown block and as plain lines. The
 * bundle's jsonObject nests the forms of the OCR and YouTube parts and uses their isEmpty to leave
 * out parts with nothing in them; markdownBlock reads the same fields directly and writes a
 * shorter selection. The methods are const and keep no state between calls, so their order does
 * not matter. A new field has to be added by hand to isEmpty and to each rendering that should
 * show it.
 */
#include "Ingest/VisualBundle.hpp"

#include <QJsonArray>
#include <cmath>

namespace mivo::ingest {

namespace {

QJsonArray stringArray(const QStringList& list) { return QJsonArray::fromStringList(list); }

// An empty list adds no line, so callers need not test their lists first.
void appendListLine(QStringList& lines, const QString& label, const QStringList& items) {
  if (!items.isEmpty()) lines.append(label + QStringLiteral(": ") + items.join(QStringLiteral(", ")));
}

QString frameTime(qint64 timestampMs) {
  // 1,499 ms gives "0:01" and 1,500 ms gives "0:02". Negative times become "0:00", and minutes run
  // on past an hour: 3,600,000 ms gives "60:00".
  const double seconds = std::round(static_cast<double>(timestampMs) / 1000.0);  // halves away from zero
  const qint64 whole = std::max<qint64>(0, static_cast<qint64>(seconds));
  return QString::asprintf("%lld:%02lld", static_cast<long long>(whole / 60),
                           static_cast<long long>(whole % 60));
}

}  // namespace

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid.
const QStringList& allowedVisualResourceTypes() {
  static const QStringList types{QStringLiteral("movie"),
                                 QStringLiteral("tv_show"),
                                 QStringLiteral("book"),
                                 QStringLiteral("song"),
                                 QStringLiteral("album"),
                                 QStringLiteral("product"),
                                 QStringLiteral("place"),
                                 QStringLiteral("recipe"),
                                 QStringLiteral("event"),
                                 QStringLiteral("youtube_video"),
                                 QStringLiteral("youtube_channel"),
                                 QStringLiteral("channel"),
                                 QStringLiteral("link"),
                                 QStringLiteral("other")};
  return types;
}

// The flag alone makes the record non-empty, and so does one detail with the flag still false.
bool SelfHostVisualYouTube::isEmpty() const {
  return !isYouTube && !videoTitle && !channelName && !visibleTimestamp && visibleButtons.isEmpty();
}

QJsonObject SelfHostVisualYouTube::jsonObject() const {
  // isYouTube is written even when false, while the other members appear only when they hold
  // something.
  QJsonObject o{{QStringLiteral("isYouTube"), isYouTube}};
  if (videoTitle) o.insert(QStringLiteral("videoTitle"), *videoTitle);
  if (channelName) o.insert(QStringLiteral("channelName"), *channelName);
  if (visibleTimestamp) o.insert(QStringLiteral("visibleTimestamp"), *visibleTimestamp);
  if (!visibleButtons.isEmpty()) o.insert(QStringLiteral("visibleButtons"), stringArray(visibleButtons));
  return o;
}

bool SelfHostVisualOCR::isEmpty() const {
  return visibleText.isEmpty() && titles.isEmpty() && people.isEmpty() && organizations.isEmpty() &&
         places.isEmpty() && products.isEmpty() && handles.isEmpty() && urls.isEmpty() && youtube.isEmpty();
}

QJsonObject SelfHostVisualOCR::jsonObject() const {
  QJsonObject o;
  // The table pairs each JSON key with its member, and lists that are empty get no key. A category
  // added here must also be added to isEmpty, or a record holding nothing else would be dropped
  // from the bundle.
  const std::pair<const char*, const QStringList*> lists[] = {
      {"visibleText", &visibleText}, {"titles", &titles},
      {"people", &people},           {"organizations", &organizations},
      {"places", &places},           {"products", &products},
      {"handles", &handles},         {"urls", &urls}};
  for (const auto& [key, list] : lists) {
    if (!list->isEmpty()) o.insert(QString::fromLatin1(key), stringArray(*list));
  }
  if (!youtube.isEmpty()) o.insert(QStringLiteral("youtube"), youtube.jsonObject());
  return o;
}

std::optional<QString> SelfHostVisualOCR::joinedText() const {
  // visibleText is taken whole, repeats included; items of the other lists join only if that exact
  // text is not there yet. Text "SALE", "SALE" with titles "SALE", "Dune" gives SALE, SALE, Dune.
  // People, organizations and the YouTube details are left out.
  QStringList out = visibleText;
  for (const QStringList* list : {&titles, &products, &places, &handles, &urls}) {
    for (const QString& item : *list) {
      if (!out.contains(item)) out.append(item);
    }
  }
  if (out.isEmpty()) return std::nullopt;
  return out.join(u'\n');
}

QJsonObject SelfHostVisualBundle::jsonObject() const {
  // The version is written even for an empty bundle, so the result always has at least this key.
  QJsonObject o{{QStringLiteral("schemaVersion"), QStringLiteral("visual-bundle-v1")}};
  if (!keyframes.empty()) {
    QJsonArray frames;
    for (const auto& k : keyframes) {
      frames.append(QJsonObject{{QStringLiteral("position"), k.position},
                                {QStringLiteral("timestampMs"), k.timestampMs},
                                {QStringLiteral("description"), k.description},
                                {QStringLiteral("visibleResources"), stringArray(k.visibleResources)}});
    }
    o.insert(QStringLiteral("keyframes"), frames);
  }
  if (!ocr.isEmpty()) o.insert(QStringLiteral("ocr"), ocr.jsonObject());
  if (sceneSummary) o.insert(QStringLiteral("sceneSummary"), *sceneSummary);
  if (!visualResources.empty()) {
    QJsonArray resources;
    for (const auto& r : visualResources) {
      // The type is written as it stands; nothing here compares it with
      // allowedVisualResourceTypes.
      QJsonObject item{{QStringLiteral("name"), r.name}, {QStringLiteral("type"), r.type}};
      if (r.evidence) item.insert(QStringLiteral("evidence"), *r.evidence);
      if (r.url) item.insert(QStringLiteral("url"), *r.url);
      resources.append(item);
    }
    o.insert(QStringLiteral("visualResources"), resources);
  }
  if (!notes.isEmpty()) o.insert(QStringLiteral("notes"), stringArray(notes));
  return o;
}

std::optional<QString> SelfHostVisualBundle::markdownBlock() const {
  QStringList lines;
  if (sceneSummary) lines.append(*sceneSummary);
  for (const auto& k : keyframes) {
    // 125,500 ms with one visible resource gives "- 2:06 A shelf (on screen: Dune)"; without
    // resources the bracket is left out.
    QString line = QStringLiteral("- ") + frameTime(k.timestampMs) + u' ' + k.description;
    if (!k.visibleResources.isEmpty()) {
      line += QStringLiteral(" (on screen: ") + k.visibleResources.join(QStringLiteral(", ")) + u')';
    }
    lines.append(line);
  }
  appendListLine(lines, QStringLiteral("On-screen text"), ocr.visibleText);
  appendListLine(lines, QStringLiteral("Titles"), ocr.titles);
  appendListLine(lines, QStringLiteral("People"), ocr.people);
  appendListLine(lines, QStringLiteral("Organizations"), ocr.organizations);
  appendListLine(lines, QStringLiteral("Places"), ocr.places);
  appendListLine(lines, QStringLiteral("Products"), ocr.products);
  appendListLine(lines, QStringLiteral("Handles"), ocr.handles);
  appendListLine(lines, QStringLiteral("URLs"), ocr.urls);
  if (!visualResources.empty()) {
    QStringList items;
    for (const auto& r : visualResources) items.append(r.name + QStringLiteral(" (") + r.type + u')');
    appendListLine(lines, QStringLiteral("Visible resources"), items);
  }
  // Only a record flagged as YouTube gets this line, with its title and channel. The visible
  // timestamp, the buttons and the bundle's notes appear in the JSON form but not in this block.
  if (ocr.youtube.isYouTube) {
    QStringList items;
    if (ocr.youtube.videoTitle) items.append(*ocr.youtube.videoTitle);
    if (ocr.youtube.channelName) items.append(*ocr.youtube.channelName);
    appendListLine(lines, QStringLiteral("YouTube"), items);
  }
  // The heading is added last, so a bundle with no lines gives none rather than a bare heading.
  if (lines.isEmpty()) return std::nullopt;
  return QStringLiteral("## Visual evidence\n") + lines.join(u'\n');
}

}  // namespace mivo::ingest
