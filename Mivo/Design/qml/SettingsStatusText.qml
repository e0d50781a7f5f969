// The trailing status text of a settings row: secondary, red while `failed`.
import QtQuick
import QtQuick.Controls
import Mivo.Design

Label {
    property bool failed: false
    width: Math.min(implicitWidth, 280)
    font.pixelSize: 11
    textFormat: Text.PlainText
    color: failed ? Theme.systemRed : Theme.secondaryLabel
    horizontalAlignment: Text.AlignRight
    wrapMode: Text.Wrap
}
