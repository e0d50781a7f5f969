/*
 * Finds wiki links by handing the text to the core as UTF-8, then maps the byte spans it gets back
 * to UTF-16 positions in the QString. The plain-text function works from those spans: it copies
 * the stretches between them and puts a reader's word in place of each.
 */
#include "Data/WikiLinks.hpp"

#include "MivoCore/Functions.hpp"

namespace mivo {

namespace {

// Walks UTF-8 text once, front to back, turning byte offsets into UTF-16 offsets.
class Utf16Offsets {
 public:
  explicit Utf16Offsets(const QByteArray& utf8) : utf8_(utf8) {}

  // Calls must not go backwards: the cursor only advances, so an earlier byte returns the count
  // already reached. For "é[[a]]", byte 2 gives 1, since é takes two bytes but one unit.
  qsizetype at(std::uint64_t byte) {
    for (; byte_ < byte && byte_ < std::uint64_t(utf8_.size()); ++byte_) {
      const auto lead = static_cast<unsigned char>(utf8_[qsizetype(byte_)]);
      if ((lead & 0xC0) == 0x80) continue;  // a continuation byte
      units_ += lead >= 0xF0 ? 2 : 1;       // four bytes: a surrogate pair
    }
    return units_;
  }

 private:
  const QByteArray& utf8_;
  std::uint64_t byte_ = 0;
  qsizetype units_ = 0;
};

QString readersWord(const WikiLinkSpan& span) {
  if (span.alias && !span.alias->isEmpty()) return *span.alias;
  if (span.target.startsWith(QLatin1String("bookmark:"))) return QStringLiteral("Bookmark");
  if (span.target.startsWith(QLatin1String("note:"))) return QStringLiteral("Note");
  return span.target;
}

}  // namespace

std::vector<WikiLinkSpan> parseWikiLinks(const QString& text) {
  std::vector<WikiLinkSpan> spans;
  if (!text.contains(QLatin1String("[["))) return spans;
  const QByteArray utf8 = text.toUtf8();
  Utf16Offsets offsets(utf8);
  for (const MivoCore::FfiWikilinkSpan& found :
       MivoCore::parseWikilinks(std::string_view(utf8.constData(), utf8.size()))) {
    WikiLinkSpan span;
    span.raw = QString::fromStdString(found.raw);
    span.target = QString::fromStdString(found.target);
    if (found.alias) span.alias = QString::fromStdString(*found.alias);
    span.location = offsets.at(found.offset);
    // The end is converted before subtracting because a byte length is no UTF-16 length: "[[é]]"
    // is six bytes but five units.
    span.length = offsets.at(found.offset + found.length) - span.location;
    spans.push_back(std::move(span));
  }
  return spans;
}

QString plainTextOfWikiLinks(const QString& text) {
  QString out;
  out.reserve(text.size());
  qsizetype last = 0;
  for (const WikiLinkSpan& span : parseWikiLinks(text)) {
    out += QStringView(text).mid(last, span.location - last);
    out += readersWord(span);
    last = span.location + span.length;
  }
  out += QStringView(text).mid(last);
  out.remove(QChar(0x200B));
  return out;
}

}  // namespace mivo
