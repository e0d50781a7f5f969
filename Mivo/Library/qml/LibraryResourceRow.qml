// One row of the Library page's resource table: artwork and name, type, details and the date
// added. Pressing it shows the resource in the inspector.
import QtQuick
import Mivo.Design
import Mivo.Library

Item {
    id: row
    required property var modelData
    required property int index
    readonly property LibraryPageModel page: (ListView.view as ResourceRowList)?.page ?? null
    // Details give way first when the table is narrow (the inspector is open).
    readonly property real detailsWidth: Math.max(0, Math.min(180, width - 48 - 36 - 108 - 86 - 160))
    width: ListView.view ? ListView.view.width : 0
    height: 42
    Accessible.role: Accessible.Button
    Accessible.name: row.modelData.name
    Accessible.description: "Shows details in the inspector"
    Row {
        x: 24; width: parent.width - 48; height: parent.height; spacing: 12
        Row {
            width: parent.width - 108 - row.detailsWidth - 86 - 36; anchors.verticalCenter: parent.verticalCenter; spacing: 9
            Rectangle {
                width: 30; height: 30; radius: 5; clip: true
                color: Theme.unemphasizedSelectedTextBackground
                MivoSymbol { anchors.centerIn: parent; name: row.modelData.typeSymbol; size: 11; color: Theme.tertiaryLabel }
                MivoAsyncImage { objectName: "artwork"; anchors.fill: parent; url: row.modelData.imageUrl; radius: 5; placeholder: null }
            }
            Text { width: parent.width - 39; anchors.verticalCenter: parent.verticalCenter; text: row.modelData.name; font: Theme.font(12, Font.Medium); color: Theme.label; elide: Text.ElideRight; textFormat: Text.PlainText }
        }
        Row {
            width: 108; anchors.verticalCenter: parent.verticalCenter; spacing: 4
            MivoSymbol { name: row.modelData.typeSymbol; size: 10; color: Theme.secondaryLabel }
            Text { width: 90; text: row.modelData.type; font: Theme.font(10); color: Theme.secondaryLabel; elide: Text.ElideRight; textFormat: Text.PlainText }
        }
        Text { width: row.detailsWidth; visible: width > 0; anchors.verticalCenter: parent.verticalCenter; text: row.modelData.details; font: Theme.font(10); color: Theme.tertiaryLabel; elide: Text.ElideRight; textFormat: Text.PlainText }
        Text { width: 86; anchors.verticalCenter: parent.verticalCenter; text: row.modelData.added; font: Theme.font(10); color: Theme.tertiaryLabel }
    }
    Rectangle { visible: row.page !== null && row.index < row.page.rows.length - 1; x: 24; width: parent.width - 24; height: Theme.outlineWidth; anchors.bottom: parent.bottom; color: Theme.separator }
    MouseArea { anchors.fill: parent; onClicked: row.page?.openRow(row.index) }
}
