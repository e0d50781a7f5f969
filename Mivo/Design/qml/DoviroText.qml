// Styled text in the label colour with the caller's font and kerning.
import QtQuick
import Mivo.Design

Text {
    property real kerning: 0
    font.letterSpacing: kerning
    color: Theme.label
    textFormat: Text.PlainText
}
