// FoldedNeedle: a case-folded search text prepared once for matching many texts in place. A text
// matches when, its ASCII letters lowercased, it holds the needle: the same answer as a
// case-insensitive search for texts that are ASCII and for texts that are already folded, which
// are the two kinds SaveIndex matches. Scanning tests eight places at a time without branching,
// so a pass over a large library costs little more than reading its texts. Any thread; a needle
// is not changed after it is made.
#pragma once

#include <QLatin1StringView>
#include <QString>
#include <QStringView>
#include <vector>

namespace mivo {

class FoldedNeedle {
 public:
  explicit FoldedNeedle(const QString& folded);

  bool isEmpty() const { return units_.isEmpty(); }
  // Whether the needle has a character outside ASCII (then no ASCII text can hold it).
  bool isASCII() const { return ascii_; }
  bool occursIn(QStringView text) const { return indexIn(text) >= 0; }
  // The same for a text of one byte a character.
  bool occursIn(QLatin1StringView text) const { return indexIn(text) >= 0; }
  // Where the needle first occurs in the text at or after `from`, or -1.
  qsizetype indexIn(QStringView text, qsizetype from = 0) const;
  qsizetype indexIn(QLatin1StringView text, qsizetype from = 0) const;

 private:
  template <class Unit>
  qsizetype indexIn(const Unit* haystack, qsizetype size) const;
  template <class Unit>
  bool matchesAt(const Unit* at) const;

  QString units_;
  // Per unit: 0x20 for a lowercase ASCII letter (its uppercase form matches too), else 0.
  std::vector<char16_t> folds_;
  bool ascii_ = true;
};

}  // namespace mivo
