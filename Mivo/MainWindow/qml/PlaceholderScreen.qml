// A screen whose view belongs to a part of the application not built yet: its header and its
// place. An unknown custom collection shows the unavailable state instead.
import QtQuick
import Mivo.Design

Item {
    id: screen
    property string title
    property string icon
    property bool unavailable: false
    MivoScreenHeader {
        id: header
        width: parent.width
        title: screen.unavailable ? "Collection unavailable" : screen.title
        subtitle: screen.unavailable ? "Refresh Collections in the sidebar and try again." : ""
        icon: screen.icon
    }
    Column {
        anchors.centerIn: parent
        anchors.verticalCenterOffset: header.height / 2
        spacing: 10
        opacity: 0.9
        MivoSymbol { anchors.horizontalCenter: parent.horizontalCenter; name: screen.icon; size: 30; color: Theme.tertiaryLabel }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: screen.unavailable ? "Collection unavailable" : screen.title
            font: Theme.subheadline; color: Theme.secondaryLabel; textFormat: Text.PlainText
        }
    }
}
