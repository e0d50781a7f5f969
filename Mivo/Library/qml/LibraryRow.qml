// One save as a row of the library list: thumbnail, title, source and age. A click selects it
// (Control acts as Command, Shift extends a range); a secondary click opens its context menu;
// it can be dragged onto a canvas.
import QtQuick
import QtQuick.Controls.Basic

Rectangle {
    id: row
    required property int index
    required property string saveId
    required property string displayTitle
    required property string sourceName
    required property string ageText
    required property var category
    required property var thumbnailUrl
    required property bool isSelected
    required property bool isNote
    required property bool hasWebLink
    required property var browser
    required property LibraryPalette theme
    property bool draggable: true

    width: ListView.view ? ListView.view.width : 600
    height: 52
    color: isSelected ? theme.unemphasizedSelection : (hover.hovered ? Qt.rgba(0, 0, 0, 0.025) : "transparent")

    Accessible.role: Accessible.Button
    Accessible.name: displayTitle
    Accessible.description: isNote ? qsTr("Opens note") : qsTr("Opens bookmark details")

    HoverHandler { id: hover }

    Rectangle {
        id: thumb
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        width: 36; height: 36; radius: 6
        color: theme.windowBackground
        border.width: 1
        border.color: theme.separator
        clip: true
        Image {
            anchors.fill: parent
            source: row.thumbnailUrl ? row.thumbnailUrl : ""
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            visible: status === Image.Ready
        }
        Text {
            anchors.centerIn: parent
            visible: !row.thumbnailUrl
            text: row.sourceName.length > 0 ? row.sourceName.charAt(0) : "\u2022"
            font.family: theme.fontFamily
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: theme.tertiaryLabel
        }
    }
    Column {
        anchors.left: thumb.right
        anchors.leftMargin: 12
        anchors.right: age.left
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3
        Text {
            width: parent.width
            text: row.displayTitle
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: theme.fontFamily
            font.pixelSize: 13
            font.weight: Font.Medium
            color: theme.label
        }
        Text {
            width: parent.width
            text: row.category ? row.sourceName + "  \u00b7  " + row.category : row.sourceName
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: theme.fontFamily
            font.pixelSize: 11
            color: theme.secondaryLabel
        }
    }
    Text {
        id: age
        anchors.right: parent.right
        anchors.rightMargin: 62
        anchors.verticalCenter: parent.verticalCenter
        width: 52
        horizontalAlignment: Text.AlignRight
        text: row.ageText
        font.family: theme.fontFamily
        font.pixelSize: 11
        color: theme.tertiaryLabel
    }
    Rectangle { anchors.bottom: parent.bottom; x: 62; width: parent.width - 62; height: 0.5; color: theme.separator }

    MouseArea {
        id: mouse
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        drag.target: row.draggable ? dragProxy : null
        onClicked: (event) => {
            if (event.button === Qt.RightButton) {
                menu.popup()
                return
            }
            const modifiers = ((event.modifiers & Qt.ControlModifier) ? 1 : 0) | ((event.modifiers & Qt.ShiftModifier) ? 2 : 0)
            if (row.ListView.view) row.ListView.view.forceActiveFocus()
            row.browser.handleBookmarkClick(row.index, modifiers)
        }
    }
    Item {
        id: dragProxy
        Drag.active: mouse.drag.active
        Drag.dragType: Drag.Automatic
        Drag.mimeData: ({ "application/x-mivo-canvas-drop": JSON.stringify({ kind: "bookmark", id: row.saveId }) })
        Drag.supportedActions: Qt.CopyAction
    }

    Menu {
        id: menu
        MenuItem { text: qsTr("Open in Browser"); visible: row.hasWebLink; height: visible ? implicitHeight : 0; onTriggered: row.browser.openInBrowser(row.index) }
        MenuItem { text: qsTr("Copy Link"); visible: row.hasWebLink; height: visible ? implicitHeight : 0; onTriggered: row.browser.copyLink(row.index) }
        MenuSeparator { visible: row.hasWebLink; height: visible ? implicitHeight : 0 }
        MenuItem { text: qsTr("Delete"); onTriggered: row.browser.requestDelete(row.index) }
    }
}
