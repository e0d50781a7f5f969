// The page's full-area state when there is nothing to list: symbol, label, description and an
// optional action button.
import QtQuick
import QtQuick.Controls
import Mivo.Design

Item {
    id: state
    property string label
    property string symbol
    property string description
    property string actionTitle
    signal action()
    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 360)
        spacing: 8
        MivoSymbol { anchors.horizontalCenter: parent.horizontalCenter; name: state.symbol; size: 30; color: Theme.tertiaryLabel }
        Text { width: parent.width; horizontalAlignment: Text.AlignHCenter; text: state.label; font: Theme.font(17, Font.DemiBold); color: Theme.label; textFormat: Text.PlainText; wrapMode: Text.WordWrap }
        Text { width: parent.width; horizontalAlignment: Text.AlignHCenter; text: state.description; font: Theme.font(13); color: Theme.secondaryLabel; textFormat: Text.PlainText; wrapMode: Text.WordWrap; visible: text !== "" }
        Button {
            objectName: "stateAction"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: state.actionTitle !== ""
            text: state.actionTitle
            onClicked: state.action()
        }
    }
}
