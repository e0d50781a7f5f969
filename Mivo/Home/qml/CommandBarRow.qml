// One row of the command palette: the result's picture (a save's thumbnail, else a symbol), its
// title and second line, and the kind or source at the trailing end; highlighted while selected.
// `row` is a result row of the palette's view model.
import QtQuick
import Mivo.Design

Item {
    id: rowItem
    property var row: ({})
    property bool selected: false
    signal clicked()
    readonly property bool hasThumbnail: row.isSave === true && (row.thumbnailMediaObjectId !== "" || row.thumbnailUrl !== "")
    width: parent ? parent.width : 560
    height: Math.max(40, texts.implicitHeight + 8)
    Accessible.role: Accessible.Button
    Accessible.name: row.accessibilityLabel ?? ""
    // The row's value, then what Return does with it.
    readonly property string accessibleDescription: (selected ? "Selected. " : "") + "Press Return to open"
    Accessible.description: accessibleDescription

    Rectangle {
        anchors.fill: parent
        anchors.leftMargin: 4; anchors.rightMargin: 4; anchors.topMargin: 2; anchors.bottomMargin: 2
        radius: 4
        color: rowItem.selected ? Theme.unemphasizedSelectedContentBackground : "transparent"
        Behavior on color { enabled: !Theme.reduceMotion; ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }
    }
    Item {
        id: picture
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        width: 28; height: 28
        BookmarkThumbnail {
            anchors.fill: parent
            visible: rowItem.hasThumbnail
            cornerRadius: 4
            thumbnailMediaObjectId: rowItem.row.thumbnailMediaObjectId ?? ""
            thumbnailURL: rowItem.row.thumbnailUrl ?? ""
            typeIconName: rowItem.row.icon ?? ""
            fillMode: Image.PreserveAspectCrop
        }
        MivoSymbol {
            anchors.centerIn: parent
            visible: !rowItem.hasThumbnail
            name: rowItem.row.icon ?? ""
            size: 12; weight: Font.Medium
            color: rowItem.row.isSave === true ? Theme.tertiaryLabel : Theme.secondaryLabel
        }
    }
    Column {
        id: texts
        anchors.left: picture.right; anchors.leftMargin: 8
        anchors.right: trailing.left; anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text { width: parent.width; text: rowItem.row.title ?? ""; font: Theme.font(13, Font.Medium); color: Theme.label; elide: Text.ElideRight; maximumLineCount: 1; textFormat: Text.PlainText }
        Text { width: parent.width; visible: (rowItem.row.detail ?? "") !== ""; text: rowItem.row.detail ?? ""; font: Theme.font(11); color: Theme.secondaryLabel; elide: Text.ElideRight; maximumLineCount: 1; textFormat: Text.PlainText }
    }
    Text {
        id: trailing
        anchors.right: parent.right; anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: rowItem.row.trailing ?? ""
        font: Theme.font(11, Font.Medium); color: Theme.tertiaryLabel; textFormat: Text.PlainText
    }
    MouseArea { anchors.fill: parent; onClicked: rowItem.clicked() }
}
