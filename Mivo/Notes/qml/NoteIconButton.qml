// A borderless symbol button of the note editor: the symbol in a 26 by 24 cell that highlights
// under the pointer, in `hoverTint` while hovered (its `tint` otherwise), with a tooltip (its
// label unless `help` says more) and an accessible name.
import QtQuick
import Mivo.Design

Item {
    id: button
    property string symbol
    property color tint: Theme.secondaryLabel
    property color hoverTint: tint
    property real symbolSize: 13
    property int symbolWeight: Font.Medium
    property string label
    property string help: label
    readonly property bool hovered: area.containsMouse
    signal clicked()
    width: 26; height: 24
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: button.clicked()
    Rectangle {
        anchors.fill: parent
        radius: 4
        color: button.hovered ? Theme.quaternaryLabel : "transparent"
        Behavior on color { enabled: !Theme.reduceMotion; ColorAnimation { duration: 100; easing.type: Easing.OutQuad } }
    }
    MivoSymbol {
        anchors.centerIn: parent
        name: button.symbol; size: button.symbolSize; weight: button.symbolWeight
        color: button.hovered ? button.hoverTint : button.tint
        Behavior on color { enabled: !Theme.reduceMotion; ColorAnimation { duration: 100; easing.type: Easing.OutQuad } }
    }
    MivoToolTip { text: button.help; active: area.containsMouse }
    MouseArea { id: area; anchors.fill: parent; hoverEnabled: true; onClicked: button.clicked() }
}
