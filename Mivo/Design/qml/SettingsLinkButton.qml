// A link-styled button at the trailing end of a settings row.
import QtQuick
import Mivo.Design

Text {
    id: link
    signal clicked()
    font.pixelSize: 13
    color: mouse.pressed ? Theme.withAlpha(Theme.accent, 0.7) : Theme.accent
    textFormat: Text.PlainText
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: link.clicked()
    MouseArea {
        id: mouse
        anchors.fill: parent
        anchors.margins: -4
        cursorShape: Qt.PointingHandCursor
        onClicked: link.clicked()
    }
}
