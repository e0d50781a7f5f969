// What one voice command came to: the headline, whether it failed, a second line, the question it
// asked back, and up to four saved items an answer came from. Plain values; any thread.
#pragma once

#include <QString>
#include <QUrl>
#include <optional>
#include <vector>

namespace mivo {

struct VoiceCommandCard {
  QString id;
  QString title;
  std::optional<QString> subtitle;
  std::optional<QUrl> thumbnailURL;
  std::optional<QString> thumbnailMediaObjectId;
  bool operator==(const VoiceCommandCard&) const = default;
};

struct VoiceCommandOutcome {
  QString message;
  bool isError = false;
  std::optional<QString> detail;
  std::optional<QString> clarificationQuestion;
  std::vector<VoiceCommandCard> cards;
  bool operator==(const VoiceCommandOutcome&) const = default;

  static VoiceCommandOutcome success(QString message, std::optional<QString> detail = std::nullopt) {
    return {std::move(message), false, std::move(detail), std::nullopt, {}};
  }
  static VoiceCommandOutcome error(QString message) {
    return {std::move(message), true, std::nullopt, std::nullopt, {}};
  }
};

}  // namespace mivo
