/*
 * Walks the text once, cutting it into words at whitespace; each word goes through wordSpelt,
 * which tries the table of fixed spellings before plain capitalisation.
 */
#include "Bookmarks/TypeWords.hpp"

#include <QStringList>

namespace mivo {
namespace {

struct OwnSpelling {
  const char* word;  // lower case
  const char* spelt;
};

// Keys are compared with a lowered word, so a key with a capital would never match.
constexpr OwnSpelling kOwnSpellings[] = {
    {"youtube", "YouTube"},
    {"tiktok", "TikTok"},
    {"soundcloud", "SoundCloud"},
    {"linkedin", "LinkedIn"},
    {"github", "GitHub"},
    {"ig", "Instagram"},
    {"tv", "TV"},
    {"pdf", "PDF"},
};

QString wordSpelt(const QString& word) {
  const QString lower = word.toLower();
  for (const OwnSpelling& own : kOwnSpellings) {
    if (lower == QLatin1String(own.word)) return QString::fromLatin1(own.spelt);
  }
  return lower.left(1).toUpper() + lower.mid(1);
}

}  // namespace

QString typeWords(const QString& type) {
  QString text = type;
  text.replace(QLatin1Char('_'), QLatin1Char(' '));
  QString out;
  out.reserve(text.size());
  qsizetype start = -1;
  // The extra pass at text.size() counts as a space and so writes out the last word: in "ig_reel",
  // Reel is added at i = 7.
  for (qsizetype i = 0; i <= text.size(); ++i) {
    const bool space = i == text.size() || text[i].isSpace();
    if (!space && start < 0) start = i;
    if (space && start >= 0) {
      out += wordSpelt(text.mid(start, i - start));
      start = -1;
    }
    if (space && i < text.size()) out += text[i];
  }
  return out;
}

}  // namespace mivo
