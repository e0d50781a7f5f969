// One suggested next step: its symbol, text and reason; pressing it performs the step.
import QtQuick
import Mivo.Design
import Mivo.Reflect

Item {
    id: step
    required property int index
    required property string text
    required property string reason
    required property string icon
    objectName: "nextStep"
    implicitHeight: texts.implicitHeight + 8
    Accessible.role: Accessible.Button
    Accessible.name: text
    MivoSymbol { id: symbol; y: 4; width: 16; name: step.icon; size: 11; color: Theme.accent }
    Column {
        id: texts
        y: 4
        anchors.left: symbol.right; anchors.leftMargin: 8
        anchors.right: chevron.left; anchors.rightMargin: 8
        spacing: 2
        Text { width: parent.width; text: step.text; font: Theme.font(12, Font.Medium); color: Theme.label; textFormat: Text.PlainText; wrapMode: Text.WordWrap }
        Text { width: parent.width; text: step.reason; font: Theme.font(10); color: Theme.tertiaryLabel; textFormat: Text.PlainText; wrapMode: Text.WordWrap }
    }
    MivoSymbol { id: chevron; y: 6; anchors.right: parent.right; name: "chevron.right"; size: 9; color: Theme.tertiaryLabel }
    MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: Reflect.performStep(step.index) }
}
