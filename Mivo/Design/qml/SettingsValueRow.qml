// A settings row: title, an optional detail line (any text given, even an empty one, makes
// the row two lines high) and trailing content (its children) at the right edge, with a
// hairline along its bottom.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Mivo.Design

Item {
    id: row
    property alias title: titleLabel.text
    // Undefined for a one-line row.
    property var detail
    readonly property bool hasDetail: detail !== undefined && detail !== null
    default property alias trailing: trailingSlot.data
    Layout.fillWidth: true
    implicitHeight: Math.max(hasDetail ? 48 : 38, Math.max(texts.implicitHeight, trailingSlot.implicitHeight) + 16)
    Column {
        id: texts
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.right: trailingSlot.left
        anchors.rightMargin: 36
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Label {
            id: titleLabel
            width: parent.width
            font.pixelSize: 12
            font.weight: Font.Medium
            color: Theme.label
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }
        Label {
            visible: row.hasDetail
            width: parent.width
            text: row.hasDetail ? String(row.detail) : ""
            textFormat: Text.PlainText
            font.pixelSize: 10
            color: Theme.secondaryLabel
            wrapMode: Text.Wrap
        }
    }
    Row {
        id: trailingSlot
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
    }
    Rectangle {
        x: 12
        width: parent.width - 12
        height: 0.5
        anchors.bottom: parent.bottom
        color: Theme.separator
    }
}
