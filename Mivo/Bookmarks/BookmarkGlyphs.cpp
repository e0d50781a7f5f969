/*
 * Turns a symbol name into the text that draws it. A fixed table is asked first, and a name it
 * lacks goes to the design system's symbolGlyph, so an entry here overrides whatever that function
 * would give for the same name. The table is built once and then read, and no other state is kept.
 */
#include "Bookmarks/BookmarkGlyphs.hpp"

#include <QHash>

#include "Design/SymbolGlyphs.hpp"

namespace mivo {

// The whole name has to match, case included: "play.fill" is found here, while "play" has no entry
// and takes the fallback.
QString bookmarkSymbolGlyph(QStringView name) {
  // Built on the first call, which C++ guarantees happens once even when threads race to it; being
  // const afterwards, it can be read without a lock. Several names may share a glyph (play.fill,
  // film.fill and video.fill all give ▶), so a glyph can't be turned back into its name.
  static const QHash<QString, QString> glyphs = {
      {QStringLiteral("play.fill"), QStringLiteral("▶")},
      {QStringLiteral("pause.fill"), QStringLiteral("❚❚")},
      {QStringLiteral("play.circle.fill"), QStringLiteral("▶")},
      {QStringLiteral("film.fill"), QStringLiteral("▶")},
      {QStringLiteral("video.fill"), QStringLiteral("▶")},
      {QStringLiteral("tv.fill"), QStringLiteral("▭")},
      {QStringLiteral("waveform"), QStringLiteral("∿")},
      {QStringLiteral("quote.bubble.fill"), QStringLiteral("❝")},
      {QStringLiteral("text.quote"), QStringLiteral("❝")},
      {QStringLiteral("lightbulb.fill"), QStringLiteral("✺")},
      {QStringLiteral("bubble.left.and.text.bubble.right.fill"), QStringLiteral("☰")},
      {QStringLiteral("popcorn.fill"), QStringLiteral("✱")},
      {QStringLiteral("graduationcap.fill"), QStringLiteral("✎")},
      {QStringLiteral("fork.knife.circle.fill"), QStringLiteral("♨")},
      {QStringLiteral("airplane.departure"), QStringLiteral("✈")},
      {QStringLiteral("desktopcomputer"), QStringLiteral("⌨")},
      {QStringLiteral("briefcase.fill"), QStringLiteral("▰")},
      {QStringLiteral("tag.fill"), QStringLiteral("#")},
      {QStringLiteral("ellipsis"), QStringLiteral("⋯")},
      {QStringLiteral("ellipsis.circle"), QStringLiteral("⋯")},
      {QStringLiteral("ellipsis.circle.fill"), QStringLiteral("⋯")},
      {QStringLiteral("clock.fill"), QStringLiteral("◔")},
      {QStringLiteral("arrow.up.right"), QStringLiteral("↗")},
      {QStringLiteral("arrow.right"), QStringLiteral("→")},
      {QStringLiteral("square.and.arrow.up"), QStringLiteral("⇪")},
      {QStringLiteral("trash"), QStringLiteral("⌫")},
      {QStringLiteral("location.fill"), QStringLiteral("➤")},
      {QStringLiteral("mappin.circle.fill"), QStringLiteral("◉")},
      {QStringLiteral("calendar.badge.clock"), QStringLiteral("▦")},
      {QStringLiteral("arrow.triangle.branch"), QStringLiteral("⇉")},
      {QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("⟳")},
      {QStringLiteral("chevron.right"), QStringLiteral("›")},
      {QStringLiteral("chevron.down"), QStringLiteral("▾")},
      {QStringLiteral("chevron.up"), QStringLiteral("▴")},
      {QStringLiteral("person.2.fill"), QStringLiteral("☻")},
      {QStringLiteral("building.2.fill"), QStringLiteral("▙")},
      {QStringLiteral("list.bullet.rectangle"), QStringLiteral("☷")},
      {QStringLiteral("checklist"), QStringLiteral("☑")},
      {QStringLiteral("book.fill"), QStringLiteral("▥")},
      {QStringLiteral("mic.fill"), QStringLiteral("♫")},
      {QStringLiteral("doc.fill"), QStringLiteral("▤")},
      {QStringLiteral("bookmark.fill"), QStringLiteral("⚑")},
      {QStringLiteral("link"), QStringLiteral("⇗")},
      {QStringLiteral("photo"), QStringLiteral("▣")},
      {QStringLiteral("sparkle"), QStringLiteral("✦")},
      {QStringLiteral("plus"), QStringLiteral("+")},
  };
  // The keys are QString, so the view is copied into one for the lookup.
  const auto found = glyphs.constFind(name.toString());
  // The fallback gets the name as it was passed, and its answer is returned unchanged.
  return found == glyphs.cend() ? symbolGlyph(name) : *found;
}

}  // namespace mivo
