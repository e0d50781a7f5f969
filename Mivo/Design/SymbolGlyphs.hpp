// Symbol glyphs: the one table of the interface's named symbols, drawn as characters of the
// interface fonts in place of the platform's symbol images. Pure; any thread may call.
#pragma once

#include <QString>
#include <QStringView>

namespace mivo {

// The glyph of a named symbol; a small dot for a name without one.
QString symbolGlyph(QStringView name);

}  // namespace mivo
