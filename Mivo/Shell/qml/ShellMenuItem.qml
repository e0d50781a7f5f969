// A menu row in the theme's colours: an optional symbol, the title and, at the trailing edge, the
// shortcut of its action as the platform writes it. A destructive row is red. A disabled row
// keeps its title; `reason` says why, and ShellMenu shows it while the pointer rests on the row.
import QtQuick
import QtQuick.Controls
import Mivo.Design
import Mivo.Shell

MenuItem {
    id: row
    property string symbol
    property bool destructive: false
    property string reason
    readonly property string title: row.text.replace(/&(?!&)/, "")
    readonly property string shortcutText: row.action ? ShortcutText.of(row.action.shortcut) : ""
    readonly property color tint: row.highlighted ? Theme.onAccent
                                  : !row.enabled ? Theme.tertiaryLabel
                                  : row.destructive ? Theme.systemRed : Theme.label
    readonly property real symbolSpace: row.symbol !== "" ? 22 : 0

    TextMetrics { id: titleText; font: Theme.body; text: row.title }
    TextMetrics { id: keysText; font: Theme.body; text: row.shortcutText }

    implicitHeight: 24
    leftPadding: 10
    rightPadding: 12

    contentItem: Item {
        implicitWidth: row.symbolSpace + Math.ceil(titleText.advanceWidth)
                       + (row.shortcutText !== "" ? 32 + Math.ceil(keysText.advanceWidth) : 0)
        implicitHeight: 16
        MivoSymbol {
            visible: row.symbol !== ""
            width: 14
            height: parent.height
            name: row.symbol
            size: 12
            color: row.tint
        }
        Text {
            x: row.symbolSpace
            height: parent.height
            verticalAlignment: Text.AlignVCenter
            text: row.title
            font: Theme.body
            color: row.tint
            textFormat: Text.PlainText
        }
        Text {
            anchors.right: parent.right
            height: parent.height
            verticalAlignment: Text.AlignVCenter
            text: row.shortcutText
            font: Theme.body
            color: row.highlighted ? Theme.onAccent : Theme.tertiaryLabel
            textFormat: Text.PlainText
        }
    }
    background: Rectangle {
        implicitWidth: 200
        radius: 4
        color: row.highlighted ? Theme.accent : "transparent"
    }
}
