// The small read-only sections of the detail page: transcript, location, event and YouTube.
// `kind` picks one; each opens its links through the page's model.
import QtQuick
import QtQuick.Controls.Basic
import Mivo.Design
import Mivo.Bookmarks

Column {
    id: root
    required property var model
    required property string kind
    readonly property var page: model.page
    readonly property var eventInfo: page.event || ({})
    readonly property var youTubeInfo: page.youTube || ({})
    width: parent ? parent.width : 600
    spacing: kind === "transcript" ? 12 : (kind === "location" ? 6 : 8)

    component Card: Item {
        default property alias content: column.data
        width: parent.width
        height: column.implicitHeight + 32
        ChipBackground { radius: 8 }
        Column { id: column; x: 16; y: 16; width: parent.width - 32; spacing: 10 }
    }
    component LinkButton: MivoSoftButton {
        id: link
        property string symbol
        property string label
        width: parent.width
        contentItem: Row {
            spacing: 6
            MivoSymbol { anchors.verticalCenter: parent.verticalCenter; name: link.symbol; size: 10; weight: Font.Bold; color: Theme.label }
            Text { anchors.verticalCenter: parent.verticalCenter; text: link.label; font: Theme.font(11, Font.DemiBold); color: Theme.label; width: link.availableWidth - 40 }
            MivoSymbol { anchors.verticalCenter: parent.verticalCenter; name: "arrow.up.right"; size: 9; weight: Font.Bold; color: Theme.label }
        }
    }

    // Transcript.
    DetailSectionHeader { visible: root.kind === "transcript"; title: "Transcript"; icon: "text.quote"; tint: Theme.tint("blue") }
    Card {
        visible: root.kind === "transcript"
        TextEdit {
            width: parent.width
            text: root.page.transcript || ""
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font: Theme.font(13)
            color: Theme.label
            LongTextPainter {}
        }
    }

    // Location.
    DetailSectionHeader { visible: root.kind === "location"; title: "Location"; icon: "location.fill"; tint: Theme.systemGreen }
    AbstractButton {
        id: locationCard
        hoverEnabled: true  // for its help, whatever the platform's hover effects
        objectName: "locationCard"
        visible: root.kind === "location"
        width: parent.width
        height: place.implicitHeight + 32
        MivoToolTip { text: qsTr("Open location in Apple Maps"); blocked: mapsMenu.visible; active: locationCard.hovered }
        background: ChipBackground { radius: 8 }
        Item {
            anchors.fill: parent
            MivoSymbol { id: pin; x: 16; anchors.verticalCenter: parent.verticalCenter; name: "mappin.circle.fill"; size: 18; weight: Font.Normal; color: Theme.systemGreen }
            Column {
                id: place
                anchors.left: pin.right
                anchors.leftMargin: 10
                anchors.right: arrow.left
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                readonly property var location: root.page.location || ({})
                Text { visible: place.location.name !== undefined && place.location.name !== null; width: parent.width; text: place.location.name || ""; textFormat: Text.PlainText; wrapMode: Text.Wrap; font: Theme.font(12, Font.DemiBold); color: Theme.label }
                Text { visible: place.location.address !== undefined && place.location.address !== null; width: parent.width; text: place.location.address || ""; textFormat: Text.PlainText; wrapMode: Text.Wrap; font: Theme.font(10); color: Theme.secondaryLabel }
                Text { text: qsTr("Open in Maps"); font: Theme.font(9); color: Theme.tertiaryLabel }
            }
            MivoSymbol { id: arrow; anchors.right: parent.right; anchors.rightMargin: 16; anchors.verticalCenter: parent.verticalCenter; name: "arrow.up.right"; size: 10; weight: Font.Bold; color: Theme.tertiaryLabel }
        }
        onClicked: root.model.openLocation(false)
        TapHandler { acceptedButtons: Qt.RightButton; onTapped: mapsMenu.popup() }
        Menu {
            id: mapsMenu
            MenuItem { text: qsTr("Open in Apple Maps"); onTriggered: root.model.openLocation(false) }
            MenuItem { text: qsTr("Open in Google Maps"); onTriggered: root.model.openLocation(true) }
        }
    }

    // Event.
    DetailSectionHeader { visible: root.kind === "event"; title: "Event details"; icon: "calendar.badge.clock" }
    Card {
        visible: root.kind === "event"
        Text { visible: root.eventInfo.name != null; width: parent.width; text: root.eventInfo.name || ""; textFormat: Text.PlainText; wrapMode: Text.Wrap; font: Theme.font(14, Font.Bold); color: Theme.label }
        Column {
            width: parent.width
            spacing: 6
            Row {
                visible: root.eventInfo.date != null
                spacing: 8
                MivoSymbol { width: 14; name: "calendar"; size: 11; color: Theme.accent }
                Text { text: root.eventInfo.date || ""; textFormat: Text.PlainText; font: Theme.font(12); color: Theme.secondaryLabel }
            }
            Row {
                visible: root.eventInfo.venue != null
                spacing: 8
                MivoSymbol { width: 14; name: "mappin.and.ellipse"; size: 11; color: Theme.accent }
                Column {
                    spacing: 1
                    Text { text: root.eventInfo.venue || ""; textFormat: Text.PlainText; font: Theme.font(12); color: Theme.secondaryLabel }
                    Text { visible: root.eventInfo.location != null; text: root.eventInfo.location || ""; textFormat: Text.PlainText; font: Theme.font(10); color: Theme.tertiaryLabel }
                }
            }
        }
        LinkButton { visible: root.eventInfo.hasLink === true; symbol: "link"; label: qsTr("Event Page"); onClicked: root.model.openEventPage() }
    }

    // YouTube.
    DetailSectionHeader { visible: root.kind === "youTube"; title: "YouTube video"; icon: "play.rectangle.fill"; tint: Theme.tint("red") }
    Card {
        visible: root.kind === "youTube"
        Row {
            width: parent.width
            spacing: 10
            MivoSymbol { anchors.verticalCenter: parent.verticalCenter; name: "play.circle.fill"; size: 20; color: Theme.tint("red") }
            Column {
                width: parent.width - 40
                spacing: 3
                Text { visible: root.youTubeInfo.videoTitle != null; width: parent.width; text: root.youTubeInfo.videoTitle || ""; textFormat: Text.PlainText; wrapMode: Text.Wrap; maximumLineCount: 2; elide: Text.ElideRight; font: Theme.font(13, Font.DemiBold); color: Theme.label }
                Text { visible: root.youTubeInfo.channelName != null; width: parent.width; text: root.youTubeInfo.channelName || ""; textFormat: Text.PlainText; wrapMode: Text.Wrap; font: Theme.font(11); color: Theme.secondaryLabel }
            }
        }
        LinkButton { visible: root.youTubeInfo.hasSearch === true; symbol: "magnifyingglass"; label: qsTr("Search on YouTube"); onClicked: root.model.openYouTubeSearch() }
    }
}
