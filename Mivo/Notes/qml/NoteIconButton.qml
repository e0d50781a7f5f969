// A borderless symbol button with a tooltip (its label unless `help` says more) and an accessible
// name.
import QtQuick
import Mivo.Design

Item {
    id: button
    property string symbol
    property color tint: Theme.secondaryLabel
    property real symbolSize: 12
    property int symbolWeight: Font.Medium
    property string label
    property string help: label
    signal clicked()
    width: 22; height: 22
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: button.clicked()
    MivoSymbol { anchors.centerIn: parent; name: button.symbol; size: button.symbolSize; weight: button.symbolWeight; color: button.tint }
    ToolTipArea { text: button.help }
    MouseArea { anchors.fill: parent; onClicked: button.clicked() }
}
