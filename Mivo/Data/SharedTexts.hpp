// SharedTexts: one copy of each short text that many records of a list repeat (the owner, a
// type, a category, a platform, a tag). Handing a text to `share` replaces it by the equal text
// seen before, so the records share one allocation; a text seen first is kept for the next ones.
// A shared optional text (SharedText) takes the part seen before, so the records share the part
// too; so does a short list of short texts (a save's tags), as a whole. A long text (CompactText)
// is coded into the words of the list's one table instead (see TextCoder). Lives for one read of
// a list. One thread at a time.
#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <optional>

#include "Data/CompactText.hpp"
#include "Data/SharedPart.hpp"
#include "Data/SharedText.hpp"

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
  void share(SharedText& text) {
    if (!text || text.isEmpty() || text.size() > kMaxLength) return;
    const QString key = *text;
    const auto found = parts_.constFind(key);
    if (found == parts_.constEnd()) {
      parts_.insert(key, text);
    } else if (!found->sharesWith(text)) {
      text = *found;
    }
  }
  // Longer lists of texts are seldom repeated as a whole.
  static constexpr qsizetype kMaxListLength = 8;

  // A list equal to one seen before takes that part; else its texts take the copies seen before
  // (the list is changed, copied when shared, only when one of them is replaced).
  void share(SharedPart<QStringList>& texts) {
    if (!texts) return;
    const QStringList& list = *std::as_const(texts);
    const bool repeatable =
        list.size() <= kMaxListLength &&
        std::all_of(list.cbegin(), list.cend(), [](const QString& t) { return t.size() <= kMaxLength; });
    if (repeatable) {
      const auto found = lists_.constFind(list);
      if (found != lists_.constEnd()) {
        if (!found->sharesWith(texts)) texts = *found;
        return;
      }
    }
    for (qsizetype i = 0; i < list.size(); ++i) {
      const QString& text = list[i];
      if (text.isEmpty() || text.size() > kMaxLength) continue;
      const auto found = seen_.constFind(text);
      if (found == seen_.constEnd()) {
        seen_.insert(text);
      } else if (found->constData() != text.constData()) {
        (*texts)[i] = *found;
      }
    }
    if (repeatable) lists_.insert(*std::as_const(texts), texts);
  }

  void share(CompactText& text) { coder_.code(text); }

 private:
  QSet<QString> seen_;
  QHash<QString, SharedText> parts_;
  QHash<QStringList, SharedPart<QStringList>> lists_;
  TextCoder coder_;
};

}  // namespace mivo
