import QtQuick

// A text button.
Text {
    id: link
    property real size: 12.5
    property bool bold: false
    signal clicked()
    font.pixelSize: size
    font.weight: bold ? Font.DemiBold : Font.Medium
    Accessible.role: Accessible.Button
    Accessible.name: text
    MouseArea {
        anchors.fill: parent
        anchors.margins: -4
        cursorShape: Qt.PointingHandCursor
        onClicked: link.clicked()
    }
}
