// Capsule chip: optional symbol (9 pt semibold) and text (11 pt medium); accent on a 13 % accent
// capsule when tinted, else secondary text on the unemphasized selection fill.
import QtQuick
import Mivo.Design

Rectangle {
    id: chip
    property string text
    property string icon
    property bool tinted: false
    readonly property color tone: tinted ? Theme.accent : Theme.secondaryLabel
    implicitWidth: row.implicitWidth + 16
    implicitHeight: row.implicitHeight + 6
    radius: height / 2
    color: tinted ? Theme.withAlpha(Theme.accent, 0.13) : Theme.unemphasizedSelectedTextBackground
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 4
        MivoSymbol { visible: chip.icon !== ""; name: chip.icon; size: 9; weight: Font.DemiBold; color: chip.tone }
        Text { text: chip.text; font: Theme.font(11, Font.Medium); color: chip.tone }
    }
}
