// A named interface symbol, drawn as a glyph of the interface fonts. Decorative: hidden from
// accessibility.
import QtQuick
import Mivo.Design

Text {
    property string name
    property real size: 13
    property int weight: Font.Medium
    text: Theme.glyph(name)
    font.family: Theme.fontFamily
    font.pixelSize: size
    font.weight: weight
    color: Theme.secondaryLabel
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    textFormat: Text.PlainText
    Accessible.ignored: true
}
