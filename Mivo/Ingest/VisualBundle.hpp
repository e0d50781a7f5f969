// The visual evidence of one save: what a provider saw on its keyframes, the text it read by
// category, the things it recognised, and the three renderings the enrichment consumes (the
// "visual-bundle-v1" JSON document, the "## Visual evidence" Markdown block and the plain
// on-screen lines). Plain values; any thread.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "Enrichment/MediaIngestionQueue.hpp"

// The frame and context records are the enrichment interface's (SelfHostVisualFrame,
// SelfHostVisualContext); the bundle here is the evidence itself, which that interface carries
// in its rendered forms.
namespace mivo::ingest {

struct SelfHostVisualKeyframe {
  qint64 position = 0;
  qint64 timestampMs = 0;
  QString description;
  QStringList visibleResources;
  bool operator==(const SelfHostVisualKeyframe&) const = default;
};

struct SelfHostVisualResource {
  QString name;
  QString type;
  std::optional<QString> evidence;
  std::optional<QString> url;
  bool operator==(const SelfHostVisualResource&) const = default;
};

struct SelfHostVisualYouTube {
  bool isYouTube = false;
  std::optional<QString> videoTitle;
  std::optional<QString> channelName;
  std::optional<QString> visibleTimestamp;
  QStringList visibleButtons;
  bool operator==(const SelfHostVisualYouTube&) const = default;
  bool isEmpty() const;
  QJsonObject jsonObject() const;
};

struct SelfHostVisualOCR {
  QStringList visibleText;
  QStringList titles;
  QStringList people;
  QStringList organizations;
  QStringList places;
  QStringList products;
  QStringList handles;
  QStringList urls;
  SelfHostVisualYouTube youtube;
  bool operator==(const SelfHostVisualOCR&) const = default;
  bool isEmpty() const;
  std::optional<QString> joinedText() const;
  QJsonObject jsonObject() const;
};

struct SelfHostVisualBundle {
  std::vector<SelfHostVisualKeyframe> keyframes;
  SelfHostVisualOCR ocr;
  std::optional<QString> sceneSummary;
  std::vector<SelfHostVisualResource> visualResources;
  QStringList notes;
  bool operator==(const SelfHostVisualBundle&) const = default;
  QJsonObject jsonObject() const;
  std::optional<QString> markdownBlock() const;
};

// The fourteen resource types, in order; any other type is read as "other".
const QStringList& allowedVisualResourceTypes();

}  // namespace mivo::ingest
