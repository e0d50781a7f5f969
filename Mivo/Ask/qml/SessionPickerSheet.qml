// The chat history sheet: "New conversation", the title and "Done" above the stored
// conversations (a loading row while the list is fetched, a row saying why when there is none). A
// row reports its session; the chat closes the sheet. The list takes the keys: Up and Down move
// its highlight, Return picks the highlighted conversation.
import QtQuick
import QtQuick.Controls.Basic
import Mivo.Design

Rectangle {
    id: sheet
    property var sessions: []
    property bool isLoading: false
    // What the sheet says with no conversation to list (AskChatViewModel's sessionsEmpty*).
    property string emptyTitle
    property string emptyMessage
    property string emptySymbol
    property bool unavailable: false
    signal select(int index)
    signal newSession()
    signal dismiss()
    implicitWidth: 420; implicitHeight: 480
    color: Theme.textBackground

    Item {
        id: header
        width: parent.width; height: 52
        Button {
            id: newButton
            x: 16; anchors.verticalCenter: parent.verticalCenter
            text: "New conversation"
            font: Theme.font(11, Font.Medium)
            icon.width: 0
            leftPadding: 8; rightPadding: 8; topPadding: 3; bottomPadding: 3
            contentItem: Row {
                spacing: 4
                MivoSymbol { name: "plus"; size: 11; color: Theme.label; anchors.verticalCenter: parent.verticalCenter }
                Text { text: newButton.text; font: newButton.font; color: Theme.label; anchors.verticalCenter: parent.verticalCenter }
            }
            background: Rectangle { radius: 5; color: Theme.controlBackground; border.color: Theme.separator; border.width: Theme.outlineWidth }
            onClicked: sheet.newSession()
        }
        Text { anchors.centerIn: parent; text: "Chat history"; font: Theme.font(13, Font.DemiBold); color: Theme.label }
        Text {
            id: done
            anchors.right: parent.right; anchors.rightMargin: 16; anchors.verticalCenter: parent.verticalCenter
            text: "Done"; font: Theme.font(11, Font.Medium); color: Theme.accent
            Accessible.role: Accessible.Button
            Accessible.name: "Done"
            AskButtonArea { onClicked: sheet.dismiss() }
        }
        MivoHairline { edge: "bottom" }
    }
    Item {
        anchors.top: header.bottom; anchors.bottom: parent.bottom
        width: parent.width
        MivoStateRow {
            visible: sheet.isLoading
            anchors.centerIn: parent
            width: Math.min(parent.width, 420)
            title: "Loading chat history"
            message: "Fetching your recent conversations."
            icon: "clock.arrow.circlepath"
            tone: StatusTone.Neutral
            BusyIndicator { width: 16; height: 16; running: sheet.isLoading }
        }
        MivoStateRow {
            objectName: "sessionsEmpty"
            visible: !sheet.isLoading && sheet.sessions.length === 0
            anchors.centerIn: parent
            width: Math.min(parent.width, 420)
            title: sheet.emptyTitle
            message: sheet.emptyMessage
            icon: sheet.emptySymbol
            tone: sheet.unavailable ? StatusTone.Warning : StatusTone.Neutral
        }
        AskSessionList {
            objectName: "sessionList"
            visible: !sheet.isLoading && sheet.sessions.length > 0
            anchors.fill: parent
            anchors.leftMargin: 8; anchors.rightMargin: 8
            clip: true
            model: sheet.sessions
            focus: true
            keyNavigationEnabled: true
            currentIndex: count > 0 ? 0 : -1
            onSelected: (index) => sheet.select(index)
            Keys.onReturnPressed: if (currentIndex >= 0) selected(currentIndex)
            Keys.onEnterPressed: if (currentIndex >= 0) selected(currentIndex)
            ScrollBar.vertical: ScrollBar {}
            delegate: Item {
                id: row
                required property var modelData
                required property int index
                width: ListView.view.width
                height: 52
                Accessible.role: Accessible.Button
                Accessible.name: modelData.title
                Rectangle { anchors.fill: parent; radius: 6; color: row.ListView.isCurrentItem ? Theme.unemphasizedSelectedContentBackground : "transparent" }
                MivoSymbol { id: bubble; x: 16; width: 18; anchors.verticalCenter: parent.verticalCenter; name: "text.bubble"; size: 12; color: Theme.secondaryLabel }
                Column {
                    anchors.left: bubble.right; anchors.leftMargin: 12
                    anchors.right: chevron.left; anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Text { width: parent.width; text: row.modelData.title; font: Theme.font(13, Font.Medium); color: Theme.label; elide: Text.ElideRight; maximumLineCount: 1; textFormat: Text.PlainText }
                    Row {
                        spacing: 4
                        Text { text: row.modelData.updated; font: Theme.font(10); color: Theme.secondaryLabel }
                        Text { visible: row.modelData.messageCount !== undefined; text: "\u2022"; font: Theme.font(10); color: Theme.tertiaryLabel }
                        Text { visible: row.modelData.messageCount !== undefined; text: row.modelData.messageCount || ""; font: Theme.font(10); color: Theme.secondaryLabel }
                    }
                }
                MivoSymbol { id: chevron; anchors.right: parent.right; anchors.rightMargin: 16; anchors.verticalCenter: parent.verticalCenter; name: "chevron.right"; size: 9; weight: Font.DemiBold; color: Theme.tertiaryLabel }
                MivoHairline { edge: "bottom" }
                AskButtonArea { onClicked: (row.ListView.view as AskSessionList)?.selected(row.index) }
            }
        }
    }
}
