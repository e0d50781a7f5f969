// What an opened voice command card shows of its saved item: the recipe's ingredients and
// numbered steps, the itinerary's days and tips, the event's date, venue and place, the things
// mentioned; and whether the item has any extracted detail at all. Pure; any thread.
#pragma once

#include <QString>
#include <QVariantMap>
#include <vector>

namespace mivo {

struct Bookmark;

struct VoiceCardSection {
  struct Row {
    QString marker;
    QString text;
    bool heading = false;  // an itinerary day's heading, without a marker
  };
  QString title;
  std::vector<Row> rows;
};

struct VoiceCardDetail {
  std::vector<VoiceCardSection> sections;
  bool hasExtractedDetail = false;
  QVariantMap toVariant() const;
};

VoiceCardDetail voiceCardDetail(const Bookmark& bookmark);

}  // namespace mivo
