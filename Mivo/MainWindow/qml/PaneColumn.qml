// One column of a note split: the main note (column 0) or a side pane with its header and close
// button. The editors and detail pages inside come from their own parts of the application.
import QtQuick
import Mivo.Design
import Mivo.MainWindow

Item {
    id: pane
    property string title
    property string subtitle
    property string symbol
    property int column: 0
    clip: true
    Rectangle {
        id: header
        visible: pane.column > 0
        width: parent.width; height: visible ? 30 : 0
        color: Theme.controlBackground
        Row {
            x: 10; spacing: 6
            anchors.verticalCenter: parent.verticalCenter
            MivoSymbol { name: pane.symbol; size: 11; color: Theme.accent }
            Text { text: pane.title; font: Theme.font(11, Font.DemiBold); color: Theme.secondaryLabel }
        }
        MivoSymbol {
            anchors.right: parent.right; anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            width: 18; height: 18
            name: "xmark"; size: 9; weight: Font.DemiBold; color: Theme.tertiaryLabel
            Accessible.ignored: false
            Accessible.role: Accessible.Button
            Accessible.name: "Close pane"
            MouseArea { anchors.fill: parent; onClicked: MainWindow.closePane(pane.column) }
        }
        MivoHairline { edge: "bottom" }
    }
    Column {
        anchors.top: header.bottom; anchors.topMargin: 28
        x: 28; width: parent.width - 56
        spacing: 8
        Text { width: parent.width; text: pane.column === 0 ? pane.title : (pane.subtitle || pane.title); font: Theme.title; color: Theme.label; wrapMode: Text.Wrap; textFormat: Text.PlainText }
        Text { width: parent.width; text: "The note editor opens here."; font: Theme.callout; color: Theme.tertiaryLabel; visible: pane.column === 0 }
    }
}
