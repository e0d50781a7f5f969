// A borderless symbol button with a tooltip that is also its accessible name.
import QtQuick
import Mivo.Design

Item {
    id: button
    property string symbol
    property color tint: Theme.secondaryLabel
    property string label
    signal clicked()
    width: 22; height: 22
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: button.clicked()
    MivoSymbol { anchors.centerIn: parent; name: button.symbol; size: 12; color: button.tint }
    ToolTipArea { text: button.label }
    MouseArea { anchors.fill: parent; onClicked: button.clicked() }
}
