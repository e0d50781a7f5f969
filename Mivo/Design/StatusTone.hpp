// The tones a status, a badge or a link is shown in: each has one colour in either appearance
// and one symbol (Theme.toneColor, Theme.toneSymbolName; the free functions in DesignColors).
// QML names them StatusTone.Neutral … StatusTone.Muted (import Mivo.Design). Plain values.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

namespace mivo::StatusTone {
Q_NAMESPACE
QML_ELEMENT

// Neutral: secondary label; Info: blue; Success: green; Warning: orange; Error: red;
// Accent: the accent; Active: purple (work under way); Muted: tertiary label.
enum Tone : int { Neutral, Info, Success, Warning, Error, Accent, Active, Muted };
Q_ENUM_NS(Tone)

}  // namespace mivo::StatusTone
