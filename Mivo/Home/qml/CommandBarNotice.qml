// The command palette's one-line contents: loading, the empty state, and the ask and save prompts.
import QtQuick
import QtQuick.Controls.Basic
import Mivo.Design

Item {
    id: notice
    property string icon
    property bool busy: false
    property string title
    property string message
    property bool showsReturn: false
    width: parent ? parent.width : 560
    height: Math.max(28, lines.implicitHeight) + 48
    Accessible.role: Accessible.StaticText
    Accessible.name: title + ". " + message

    Item {
        id: lead
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        width: 28; height: 28
        BusyIndicator { anchors.centerIn: parent; visible: notice.busy; running: notice.busy; width: 16; height: 16 }
        Rectangle {
            anchors.fill: parent
            visible: !notice.busy
            radius: 4
            color: Theme.unemphasizedSelectedTextBackground
            MivoSymbol { anchors.centerIn: parent; name: notice.icon; size: 14; weight: Font.DemiBold; color: Theme.secondaryLabel }
        }
    }
    Column {
        id: lines
        anchors.left: lead.right; anchors.leftMargin: notice.busy ? 8 : 12
        anchors.right: parent.right; anchors.rightMargin: notice.showsReturn ? returnText.implicitWidth + 24 : 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text { width: parent.width; text: notice.title; font: Theme.font(13, Font.Medium); color: Theme.label; textFormat: Text.PlainText }
        Text { width: parent.width; text: notice.message; font: Theme.font(11); color: Theme.secondaryLabel; wrapMode: Text.Wrap; maximumLineCount: 2; elide: Text.ElideRight; textFormat: Text.PlainText }
    }
    Text {
        id: returnText
        anchors.right: parent.right; anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        visible: notice.showsReturn
        text: "RETURN"; font: Theme.font(9, Font.DemiBold, true); color: Theme.tertiaryLabel
    }
}
