/*
 * Flattens a saved item into titled sections of rows, and those into variants. Recipe, itinerary,
 * event and mentioned things are looked at independently and in that order, so one item can yield
 * sections from several of them. hasExtractedDetail is worked out from the item itself and not
 * from the sections, so it can be true while sections is empty.
 */
#include "Voice/VoiceCardDetail.hpp"

#include <QStringList>
#include <QVariantList>

#include "Bookmarks/Bookmark.hpp"

namespace mivo {

namespace {

// The text when it is there and not blank, else none.
const QString* presentText(const std::optional<QString>& text) {
  // The pointer leads into the caller's optional, so it is valid only while that optional lives
  // unchanged.
  return text && !text->trimmed().isEmpty() ? &*text : nullptr;
}

// An absent list adds nothing; the items of a present one are taken as they are, blank ones
// included.
void bullets(VoiceCardSection& section, const std::optional<QStringList>& items, const QString& marker) {
  if (!items) return;
  for (const QString& item : *items) section.rows.push_back({marker, item, false});
}

}  // namespace

VoiceCardDetail voiceCardDetail(const Bookmark& bookmark) {
  VoiceCardDetail detail;
  const QString bullet = QStringLiteral("•");
  if (bookmark.recipe() && (*bookmark.recipe()).hasContent()) {
    const RecipeInfo& recipe = *bookmark.recipe();
    if (recipe.ingredients && !recipe.ingredients->isEmpty()) {
      VoiceCardSection s{QStringLiteral("Ingredients"), {}};
      bullets(s, recipe.ingredients, bullet);
      detail.sections.push_back(std::move(s));
    }
    if (recipe.instructions && !recipe.instructions->isEmpty()) {
      VoiceCardSection s{QStringLiteral("Steps"), {}};
      for (qsizetype i = 0; i < recipe.instructions->size(); ++i)
        s.rows.push_back({QString::number(i + 1) + QStringLiteral("."), recipe.instructions->at(i), false});
      detail.sections.push_back(std::move(s));
    }
  }
  if (bookmark.itinerary() && (*bookmark.itinerary()).hasContent()) {
    const ItineraryInfo& trip = *bookmark.itinerary();
    QStringList label;
    if (const QString* destination = presentText(trip.destination)) label << *destination;
    if (const QString* duration = presentText(trip.duration)) label << *duration;
    // Destination "Rome" and duration "3 days" give the title "Rome · 3 days"; with one of them
    // blank the other stands alone, without the separator.
    VoiceCardSection s{label.isEmpty() ? QStringLiteral("Itinerary") : label.join(QStringLiteral(" · ")), {}};
    for (const ItineraryDay& day : trip.days.value_or(std::vector<ItineraryDay>{})) {
      QStringList heading;
      if (const QString* name = presentText(day.day)) heading << *name;
      if (const QString* title = presentText(day.title)) heading << *title;
      // A day with neither name nor title gets no heading row, and its stops and notes then follow
      // the previous rows directly.
      if (!heading.isEmpty()) s.rows.push_back({QString(), heading.join(QStringLiteral(" — ")), true});
      bullets(s, day.stops, bullet);
      bullets(s, day.notes, bullet);
    }
    // Added even without rows, since the title alone can carry the destination and duration. The
    // event and mentioned sections are dropped when they have no rows.
    detail.sections.push_back(std::move(s));
    if (trip.tips && !trip.tips->isEmpty()) {
      VoiceCardSection tips{QStringLiteral("Tips"), {}};
      bullets(tips, trip.tips, bullet);
      detail.sections.push_back(std::move(tips));
    }
  }
  if (bookmark.eventInfo()) {
    const EventInfo& event = *bookmark.eventInfo();
    VoiceCardSection s{event.name.value_or(QStringLiteral("Event")), {}};
    for (const auto* part : {&event.date, &event.venue, &event.location})
      if (const QString* text = presentText(*part)) s.rows.push_back({QStringLiteral("·"), *text, false});
    if (!s.rows.empty()) detail.sections.push_back(std::move(s));
  }
  if (bookmark.resources()) {
    VoiceCardSection s{QStringLiteral("Mentioned"), {}};
    for (const Resource& resource : *bookmark.resources()) {
      const QString* name = presentText(resource.name);
      if (!name) continue;
      QString text = *name;
      if (const QString* type = presentText(resource.type)) text += QStringLiteral(" — ") + *type;
      s.rows.push_back({bullet, text, false});
    }
    if (!s.rows.empty()) detail.sections.push_back(std::move(s));
  }
  // An event without date, venue or place yields no section but still counts here, as do resources
  // whose names are blank.
  detail.hasExtractedDetail = (bookmark.recipe() && (*bookmark.recipe()).hasContent()) ||
                              (bookmark.itinerary() && (*bookmark.itinerary()).hasContent()) ||
                              bookmark.eventInfo().has_value() ||
                              (bookmark.resources() && !bookmark.resources()->empty());
  return detail;
}

QVariantMap VoiceCardDetail::toVariant() const {
  QVariantList list;
  for (const VoiceCardSection& section : sections) {
    QVariantList rows;
    for (const VoiceCardSection::Row& row : section.rows)
      rows << QVariantMap{{"marker", row.marker}, {"text", row.text}, {"heading", row.heading}};
    // The title is upper-cased for the variant and stays as written in the struct.
    list << QVariantMap{{"title", section.title.toUpper()}, {"rows", rows}};
  }
  return {{"sections", list}, {"hasExtractedDetail", hasExtractedDetail}};
}

}  // namespace mivo
