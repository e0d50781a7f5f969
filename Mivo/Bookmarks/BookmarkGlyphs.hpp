// The glyphs of the symbols the bookmark views draw, as characters of the interface fonts: the
// design system's glyph where it has one, else one of this table. Pure; any thread.
#pragma once

#include <QString>
#include <QStringView>

namespace mivo {

QString bookmarkSymbolGlyph(QStringView name);

}  // namespace mivo
