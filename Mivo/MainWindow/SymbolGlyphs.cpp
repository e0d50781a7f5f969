/*
 * Turns a symbol's dotted name into a character that can be drawn as ordinary text. One fixed
 * table answers every request, and a name it lacks yields a bullet, so the result is never empty.
 */
#include "MainWindow/SymbolGlyphs.hpp"

#include <QHash>

namespace mivo {

// Names must match exactly, including case and suffix: "trash" is found, while "Trash" or
// "trash.fill" gives the bullet. A variant is not reduced to its base name, which is why both
// "exclamationmark.triangle" and "exclamationmark.triangle.fill" have a row.
QString symbolGlyph(QStringView name) {
  // Built on the first call and only read afterwards. Different names may share a character, as
  // "doc.text" and "note.text" do, so a glyph cannot be traced back to one name. Each name should
  // have a single row, since a later row with the same key replaces the earlier one. The glyphs
  // are written directly in the source, so the file must stay in UTF-8.
  static const QHash<QString, QString> glyphs{
      {QStringLiteral("house"), QStringLiteral("⌂")},
      {QStringLiteral("calendar"), QStringLiteral("▦")},
      {QStringLiteral("doc.text"), QStringLiteral("▤")},
      {QStringLiteral("note.text"), QStringLiteral("▤")},
      {QStringLiteral("note.text.badge.plus"), QStringLiteral("⊕")},
      {QStringLiteral("pin.fill"), QStringLiteral("⚲")},
      {QStringLiteral("arrow.uturn.backward"), QStringLiteral("↶")},
      {QStringLiteral("arrow.right"), QStringLiteral("→")},
      {QStringLiteral("trash"), QStringLiteral("⌦")},
      {QStringLiteral("book"), QStringLiteral("▥")},
      {QStringLiteral("person.2"), QStringLiteral("⚇")},
      {QStringLiteral("books.vertical"), QStringLiteral("▥")},
      {QStringLiteral("music.note"), QStringLiteral("♪")},
      {QStringLiteral("tray"), QStringLiteral("⊔")},
      {QStringLiteral("square.stack"), QStringLiteral("❐")},
      {QStringLiteral("mappin.and.ellipse"), QStringLiteral("◎")},
      {QStringLiteral("rectangle.3.group"), QStringLiteral("▣")},
      {QStringLiteral("archivebox"), QStringLiteral("⊟")},
      {QStringLiteral("square.grid.2x2"), QStringLiteral("⊞")},
      {QStringLiteral("sparkle"), QStringLiteral("✦")},
      {QStringLiteral("sparkles"), QStringLiteral("✧")},
      {QStringLiteral("folder"), QStringLiteral("▭")},
      {QStringLiteral("film"), QStringLiteral("▷")},
      {QStringLiteral("airplane"), QStringLiteral("✈")},
      {QStringLiteral("fork.knife"), QStringLiteral("♨")},
      {QStringLiteral("magnifyingglass"), QStringLiteral("⌕")},
      {QStringLiteral("plus"), QStringLiteral("+")},
      {QStringLiteral("square.and.arrow.down"), QStringLiteral("⤓")},
      {QStringLiteral("person.crop.circle"), QStringLiteral("◉")},
      {QStringLiteral("gearshape"), QStringLiteral("⚙")},
      {QStringLiteral("rectangle.portrait.and.arrow.right"), QStringLiteral("⇥")},
      {QStringLiteral("xmark"), QStringLiteral("✕")},
      {QStringLiteral("xmark.circle.fill"), QStringLiteral("✖")},
      {QStringLiteral("xmark.octagon.fill"), QStringLiteral("✖")},
      {QStringLiteral("checkmark"), QStringLiteral("✓")},
      {QStringLiteral("checkmark.circle.fill"), QStringLiteral("✔")},
      {QStringLiteral("return"), QStringLiteral("↵")},
      {QStringLiteral("sidebar.leading"), QStringLiteral("◧")},
      {QStringLiteral("exclamationmark.triangle"), QStringLiteral("⚠")},
      {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("⚠")},
      {QStringLiteral("info.circle.fill"), QStringLiteral("ⓘ")},
      {QStringLiteral("circle"), QStringLiteral("○")},
      {QStringLiteral("arrow.clockwise"), QStringLiteral("↻")},
      {QStringLiteral("iphone.and.arrow.forward"), QStringLiteral("⇢")},
      {QStringLiteral("rectangle.split.2x1"), QStringLiteral("◫")},
      {QStringLiteral("rectangle.split.2x1.fill"), QStringLiteral("◫")},
      {QStringLiteral("rectangle.split.2x1.slash"), QStringLiteral("◫")},
      {QStringLiteral("bookmark"), QStringLiteral("⚑")},
      {QStringLiteral("arrow.up.arrow.down"), QStringLiteral("⇅")},
      {QStringLiteral("link"), QStringLiteral("⛓")},
      {QStringLiteral("play.circle"), QStringLiteral("▷")},
      {QStringLiteral("play.rectangle.fill"), QStringLiteral("▷")},
      {QStringLiteral("tag"), QStringLiteral("#")},
      {QStringLiteral("cpu"), QStringLiteral("⌘")},
      {QStringLiteral("book.closed"), QStringLiteral("▥")},
      {QStringLiteral("chart.bar"), QStringLiteral("◔")},
      {QStringLiteral("figure.run"), QStringLiteral("⚡")},
      {QStringLiteral("photo.fill"), QStringLiteral("▣")},
      {QStringLiteral("doc.on.clipboard"), QStringLiteral("⎘")},
  };
  // The keys are `QString`, so the view is copied into one for the lookup.
  const auto found = glyphs.constFind(name.toString());
  // The bullet marks an unknown name and differs from the hollow ring that "circle" maps to. A
  // symbol newly used elsewhere shows as a bullet until it gets a row above.
  return found == glyphs.cend() ? QStringLiteral("•") : *found;
}

}  // namespace mivo
