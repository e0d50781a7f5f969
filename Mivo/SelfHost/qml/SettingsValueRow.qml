// A settings row: title, optional detail line, and trailing content (its children).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Mivo.Design

Item {
    id: row
    property alias title: titleLabel.text
    property string detail: ""
    default property alias trailing: trailingSlot.data
    Layout.fillWidth: true
    implicitHeight: Math.max(texts.implicitHeight, trailingSlot.implicitHeight)
    Column {
        id: texts
        anchors.left: parent.left
        anchors.right: trailingSlot.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Label { id: titleLabel; width: parent.width; font.pixelSize: 13; wrapMode: Text.Wrap; textFormat: Text.PlainText }
        Label {
            visible: row.detail !== ""
            width: parent.width
            text: row.detail
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: Theme.secondaryLabel
            wrapMode: Text.Wrap
        }
    }
    Row {
        id: trailingSlot
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
    }
}
