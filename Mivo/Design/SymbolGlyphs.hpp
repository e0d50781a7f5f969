// Symbol glyphs: the one table of the interface's named symbols, drawn as characters of the
// interface fonts in place of the platform's symbol images. Pure; any thread may call.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace mivo {

// The glyph of a named symbol; a small dot for a name without one.
QString symbolGlyph(QStringView name);
// Whether the named symbol is one of the bundled set.
bool hasSymbolGlyph(QStringView name);
// The stand-in glyph a picture shows for its save's type symbol while there is no image; a plain
// link's arrow for any other name.
QString placeholderGlyph(QStringView typeSymbolName);
// Every glyph of the table and of the stand-ins, for checks that the interface fonts draw them.
// The microphone is drawn by MivoSymbol itself over a blank of its width.
QStringList allSymbolGlyphs();

}  // namespace mivo
