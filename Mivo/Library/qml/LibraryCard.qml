// One save as a card of the gallery strip.
import QtQuick

Rectangle {
    id: card
    required property var entry
    required property var browser
    required property LibraryPalette theme
    width: 176
    height: 196
    radius: 8
    color: theme.textBackground
    border.width: entry.isSelected ? 2 : 0.5
    border.color: entry.isSelected ? theme.accentBlue : theme.separator

    Accessible.role: Accessible.Button
    Accessible.name: entry.displayTitle
    Accessible.description: entry.isNote ? qsTr("Opens note") : qsTr("Opens bookmark details")

    Rectangle {
        id: media
        x: 8; y: 8
        width: parent.width - 16
        height: 104
        radius: 6
        clip: true
        gradient: Gradient {
            GradientStop { position: 0; color: card.theme.thumbnailTop }
            GradientStop { position: 1; color: card.theme.thumbnailBottom }
        }
        Image {
            anchors.fill: parent
            source: card.entry.thumbnailUrl ? card.entry.thumbnailUrl : ""
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            visible: status === Image.Ready
        }
        Text {
            anchors.centerIn: parent
            visible: !card.entry.thumbnailUrl
            text: card.entry.sourceName
            font.family: theme.fontFamily
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: theme.secondaryLabel
        }
    }
    Text {
        id: title
        anchors.top: media.bottom
        anchors.topMargin: 8
        x: 10
        width: parent.width - 20
        text: card.entry.displayTitle
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
        font.family: theme.fontFamily
        font.pixelSize: 12
        font.weight: Font.DemiBold
        color: theme.label
    }
    Text {
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 10
        x: 10
        width: parent.width - 20
        text: card.entry.sourceName + "  \u00b7  " + card.entry.ageText
        elide: Text.ElideRight
        font.family: theme.fontFamily
        font.pixelSize: 11
        color: theme.secondaryLabel
    }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: (event) => {
            if (event.button === Qt.RightButton) return
            const modifiers = ((event.modifiers & Qt.ControlModifier) ? 1 : 0) | ((event.modifiers & Qt.ShiftModifier) ? 2 : 0)
            card.browser.handleBookmarkClick(card.entry.row, modifiers)
        }
    }
}
