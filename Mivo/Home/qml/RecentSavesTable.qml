// The recent saves: a compact table (Name, Type, Source, Saved) of at most six saves; a click
// anywhere on a row opens its save. `rows` are the home page's recent-save rows. The Saved column
// is as wide as its longest age ("10 minutes ago"), never cut.
import QtQuick
import Mivo.Design

Rectangle {
    id: table
    property var rows: []
    signal open(string id)
    height: header.height + 0.5 + list.height
    radius: 6
    color: Theme.textBackground
    border.color: Theme.separator
    border.width: Theme.outlineWidth
    clip: true
    readonly property real savedWidth: {
        let widest = 74
        for (const row of table.rows.slice(0, 6)) widest = Math.max(widest, Math.ceil(ageMetrics.advanceWidth(row.saved)) + 2)
        return widest
    }
    FontMetrics { id: ageMetrics; font: Theme.font(11) }

    component Cells: Row {
        id: cells
        required property string name
        required property string type
        required property string source
        required property string saved
        property bool showsThumbnail: false
        property string mediaObjectId
        property string thumbnailUrl
        property string typeIcon
        property real tableWidth: 0
        property real savedWidth: 74
        x: 8
        width: tableWidth - 16
        height: parent ? parent.height : 0
        spacing: 8
        Item {
            width: cells.width - 94 - 100 - cells.savedWidth - 3 * 8
            height: parent.height
            Row {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                spacing: 8
                BookmarkThumbnail {
                    visible: cells.showsThumbnail
                    anchors.verticalCenter: parent.verticalCenter
                    width: 24; height: 24
                    cornerRadius: 4; iconSize: 10
                    thumbnailMediaObjectId: cells.mediaObjectId
                    thumbnailURL: cells.thumbnailUrl
                    typeIconName: cells.typeIcon
                    fillMode: Image.PreserveAspectCrop
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - (cells.showsThumbnail ? 24 + 8 : 0)
                    text: cells.name; elide: Text.ElideRight; maximumLineCount: 1
                    font: cells.font; color: cells.textColor; textFormat: Text.PlainText
                }
            }
        }
        Text { width: 94; anchors.verticalCenter: parent.verticalCenter; text: cells.type; elide: Text.ElideRight; maximumLineCount: 1; font: cells.font; color: cells.textColor; textFormat: Text.PlainText }
        Text { width: 100; anchors.verticalCenter: parent.verticalCenter; text: cells.source; wrapMode: Text.Wrap; font: cells.font; color: cells.textColor; textFormat: Text.PlainText }
        Text { objectName: "savedCell"; width: cells.savedWidth; anchors.verticalCenter: parent.verticalCenter; horizontalAlignment: Text.AlignRight; text: cells.saved; elide: Text.ElideRight; maximumLineCount: 1; font: cells.font; color: cells.textColor; textFormat: Text.PlainText }
        property font font: Theme.font(11)
        property color textColor: Theme.label
    }

    Item {
        id: header
        width: table.width
        height: 26
        Cells {
            tableWidth: table.width
            savedWidth: table.savedWidth
            name: qsTr("Name"); type: qsTr("Type"); source: qsTr("Source"); saved: qsTr("Saved")
            font: Theme.font(10); textColor: Theme.tertiaryLabel
        }
    }
    Rectangle { id: rule; anchors.top: header.bottom; width: table.width; height: Theme.outlineWidth; color: Theme.separator }
    Column {
        id: list
        anchors.top: rule.bottom
        width: table.width
        Repeater {
            model: table.rows.slice(0, 6).map(row => ({ value: row, owner: table }))
            delegate: Item {
                id: rowItem
                required property var modelData
                required property int index
                readonly property var save: modelData.value
                readonly property RecentSavesTable owner: modelData.owner
                objectName: "recentSaveRow_" + index
                width: owner.width
                height: 38
                Accessible.role: Accessible.Button
                Accessible.name: save.title
                Cells {
                    tableWidth: rowItem.owner.width
                    savedWidth: rowItem.owner.savedWidth
                    name: rowItem.save.title; type: rowItem.save.type; source: rowItem.save.source; saved: rowItem.save.saved
                    showsThumbnail: true
                    mediaObjectId: rowItem.save.thumbnailMediaObjectId
                    thumbnailUrl: rowItem.save.thumbnailUrl
                    typeIcon: rowItem.save.typeIcon
                }
                Rectangle {
                    visible: rowItem.index < Math.min(rowItem.owner.rows.length, 6) - 1
                    anchors.bottom: parent.bottom
                    width: parent.width; height: Theme.outlineWidth; color: Theme.separator
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: rowItem.owner.open(rowItem.save.id)
                }
            }
        }
    }
}
