// A settings row: title, an optional detail line (any text given, even an empty one, makes
// the row two lines high) and trailing content (its children) at the right edge, with a
// hairline along its bottom. On a row too narrow to keep the texts a column of their own beside
// the trailing content, that content goes under the texts, still at the right edge.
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
    // The narrowest the texts get beside the trailing content.
    readonly property real textsMinimumWidth: 180
    readonly property bool stacked: trailingSlot.width > 0 && width - 24 - 36 - trailingSlot.width < textsMinimumWidth
    Layout.fillWidth: true
    implicitHeight: stacked
                    ? texts.implicitHeight + 8 + trailingSlot.implicitHeight + 16
                    : Math.max(hasDetail ? 48 : 38, Math.max(texts.implicitHeight, trailingSlot.implicitHeight) + 16)
    Column {
        id: texts
        x: 12
        y: row.stacked ? 8 : (row.height - height) / 2
        width: row.stacked ? row.width - 24 : row.width - 24 - 36 - trailingSlot.width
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
        x: row.width - 12 - width
        y: row.stacked ? texts.y + texts.height + 8 : (row.height - height) / 2
        spacing: 8
    }
    Rectangle {
        x: 12
        width: parent.width - 12
        height: Theme.outlineWidth
        anchors.bottom: parent.bottom
        color: Theme.separator
    }
}
