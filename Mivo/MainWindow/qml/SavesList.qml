// The saves of the sidebar selection, in display order, with the open save and the
// multi-selection marked; a click opens a save, with Ctrl or ⌘ it joins the selection.
import QtQuick
import QtQuick.Controls
import Mivo.Design
import Mivo.MainWindow

Item {
    MivoScreenHeader {
        id: header
        width: parent.width
        title: MainWindow.contentTitle
        subtitle: "Links, videos, posts and places you saved"
        icon: "tray"
        count: list.count
    }
    ListView {
        id: list
        anchors.top: header.bottom; anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        topMargin: 8; bottomMargin: 72
        model: MainWindow.visibleSavesModel
        boundsBehavior: Flickable.StopAtBounds
        currentIndex: -1
        delegate: Rectangle {
            id: row
            required property string saveId
            required property string title
            required property string subtitle
            required property string category
            required property bool selected
            x: 12; width: list.width - 24; height: 54
            radius: 7
            color: selected ? Theme.withAlpha(Theme.accent, Theme.dark ? 0.28 : 0.12)
                            : (mouse.containsMouse ? Theme.withAlpha(Theme.unemphasizedSelectedContentBackground, 0.45) : "transparent")
            Accessible.role: Accessible.ListItem
            Accessible.name: title
            Accessible.selected: selected
            Rectangle {
                id: thumb
                x: 10; anchors.verticalCenter: parent.verticalCenter
                width: 34; height: 34; radius: 7
                color: Theme.withAlpha(Theme.accent, 0.1)
                MivoSymbol { anchors.centerIn: parent; name: Theme.categorySymbolName(row.category); size: 15; color: Theme.accent }
            }
            Column {
                anchors.left: thumb.right; anchors.leftMargin: 12
                anchors.right: chip.left; anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 3
                Text { width: parent.width; text: row.title; font: Theme.bodyStrong; color: Theme.label; elide: Text.ElideRight; textFormat: Text.PlainText }
                Text { width: parent.width; text: row.subtitle; font: Theme.caption; color: Theme.secondaryLabel; elide: Text.ElideRight; textFormat: Text.PlainText }
            }
            MivoChip {
                id: chip
                anchors.right: parent.right; anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                visible: row.category !== ""
                text: row.category; tinted: row.selected
            }
            MivoHairline { edge: "bottom"; visible: !row.selected; x: 56; width: row.width - 56 }
            MouseArea {
                id: mouse
                anchors.fill: parent
                hoverEnabled: true
                onClicked: mouse => MainWindow.clickSave(row.saveId, (mouse.modifiers & (Qt.ControlModifier | Qt.MetaModifier)) !== 0)
            }
        }
        MivoStateRow {
            visible: list.count === 0
            anchors.centerIn: parent
            width: Math.min(420, parent.width - 48)
            title: "No saves here yet"
            message: "Drop a link anywhere in this window to save it."
            icon: "tray"
        }
    }
}
