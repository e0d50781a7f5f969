// SharedTexts: one copy of each short text that many records of a list repeat (the owner, a
// type, a category, a platform, a tag). Handing a text to `share` replaces it by the equal text
// seen before, so the records share one allocation; a text seen first is kept for the next ones.
// Lives for one read of a list. One thread at a time.
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace mivo {

class SharedTexts {
 public:
  // Longer texts are seldom repeated; they are left alone.
  static constexpr qsizetype kMaxLength = 64;

  void share(QString& text) {
    if (text.isEmpty() || text.size() > kMaxLength) return;
    const auto found = seen_.constFind(text);
    if (found != seen_.constEnd()) {
      text = *found;
    } else {
      seen_.insert(text);
    }
  }
  void share(std::optional<QString>& text) {
    if (text) share(*text);
  }
  void share(std::optional<QStringList>& texts) {
    if (!texts) return;
    for (QString& text : *texts) share(text);
  }

 private:
  QSet<QString> seen_;
};

}  // namespace mivo
