// A menu row in the theme's colours: an optional symbol, the title and, at the trailing edge, the
// shortcut of its action (or `keys`) as the platform writes it. A destructive row is red. A row
// whose command is not available (`available` false) keeps its title and keys, dimmed, does
// nothing, and says why (`reason`) in a tooltip while the pointer or the keyboard rests on it.
import QtQuick
import QtQuick.Controls
import Mivo.Design
import Mivo.Shell

MenuItem {
    id: row
    hoverEnabled: true  // for its help, whatever the platform's hover effects
    property string symbol
    property bool destructive: false
    property string reason
    property bool available: true
    property string keys
    // The reason's tooltip is up.
    readonly property bool explaining: reasonTip.visible
    readonly property string title: row.text.replace(/&(?!&)/, "")
    readonly property string shortcutText: ShortcutText.of(row.action ? row.action.shortcut : row.keys)
    readonly property bool active: row.enabled && row.available
    readonly property color tint: !row.active ? Theme.tertiaryLabel
                                  : row.highlighted ? Theme.onAccent
                                  : row.destructive ? Theme.systemRed : Theme.label
    readonly property real symbolSpace: row.symbol !== "" ? 22 : 0

    TextMetrics { id: titleText; font: Theme.body; text: row.title }
    TextMetrics { id: keysText; font: Theme.body; text: row.shortcutText }

    Accessible.description: row.available ? "" : row.reason
    MivoToolTip {
        id: reasonTip
        text: row.available ? "" : row.reason
        active: row.hovered || row.highlighted
        edge: Qt.RightEdge
        avoid: row.menu ? [row.menu.contentItem] : []
    }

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
            color: row.highlighted && row.active ? Theme.onAccent : Theme.tertiaryLabel
            textFormat: Text.PlainText
        }
    }
    background: Rectangle {
        implicitWidth: 200
        radius: 4
        color: !row.highlighted ? "transparent" : row.active ? Theme.accent : Theme.unemphasizedSelectedContentBackground
    }
}
