// The message field of an Ask conversation: a growing text field (two to six lines) over a
// toolbar with the engine menu, the library size and the round send button, on the search
// glass. Return sends when the prompt can be sent and no answer is pending (Shift+Return adds a
// line); Ctrl+Return is the send button's shortcut. The owner clears the text after a send.
import QtQuick
import QtQuick.Controls.Basic
import Mivo.Data
import Mivo.Design
import Mivo.Ask

MivoSearchGlass {
    id: composer
    property string placeholder
    property alias text: field.text
    property bool canSubmit: false
    property bool isAsking: false
    property int saveCount: 0
    readonly property bool sendEnabled: canSubmit && !isAsking
    readonly property alias inputFocused: field.activeFocus
    signal submit()
    function focusField() { field.forceActiveFocus() }
    function clearFocus() { field.focus = false }
    radius: 22
    implicitHeight: Math.max(94, column.implicitHeight + 20)
    width: Math.min(parent ? parent.width : 780, 780)

    Column {
        id: column
        x: 12; y: 12
        width: parent.width - 24
        spacing: 8
        ScrollView {
            id: scroller
            width: parent.width
            height: Math.min(Math.max(field.implicitHeight, 2 * fieldMetrics.height + 4), 6 * fieldMetrics.height + 4)
            // The text wraps: no horizontal bar, which would lie over the field's lines and take their clicks.
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
            TextArea {
                id: field
                objectName: "composerField"
                placeholderText: composer.placeholder
                placeholderTextColor: Theme.tertiaryLabel
                font: Theme.font(14)
                color: Theme.label
                wrapMode: TextArea.Wrap
                padding: 0
                background: null
                Accessible.name: composer.placeholder
                Keys.onPressed: (event) => {
                    if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter) return
                    if (event.modifiers & Qt.ShiftModifier) return
                    event.accepted = true
                    if (composer.sendEnabled) composer.submit()
                }
            }
        }
        FontMetrics { id: fieldMetrics; font: field.font }
        Item {
            width: parent.width
            height: 28
            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                ComposerAgentMenu { anchors.verticalCenter: parent.verticalCenter }
                Rectangle { anchors.verticalCenter: parent.verticalCenter; width: Theme.outlineWidth; height: 16; color: Theme.separator }
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    leftPadding: 4
                    MivoSymbol { anchors.verticalCenter: parent.verticalCenter; name: "tray.full"; size: 11; color: Theme.tertiaryLabel }
                    Text { anchors.verticalCenter: parent.verticalCenter; text: Ask.saveCountText; font: Theme.font(11); color: Theme.tertiaryLabel }
                }
            }
            Rectangle {
                id: send
                objectName: "sendButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 28; height: 28; radius: 14
                color: composer.sendEnabled ? Theme.accent : Theme.quaternaryLabel
                Accessible.role: Accessible.Button
                Accessible.name: composer.isAsking ? "Waiting for response" : "Send message"
                MivoSymbol {
                    anchors.centerIn: parent
                    width: 20; height: 20
                    name: composer.isAsking ? "hourglass" : "arrow.up"
                    size: 12; weight: Font.Bold
                    color: composer.sendEnabled ? Theme.onAccent : Theme.secondaryLabel
                }
                AskButtonArea {
                    cursorShape: composer.sendEnabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                    tip: composer.sendEnabled ? "Send message (Ctrl+Return)" : "Enter a message to send"
                    onClicked: if (composer.sendEnabled) composer.submit()
                }
            }
        }
    }
    // Only while shown: a hidden composer (the home chat under the dashboard shares its prompt)
    // would make the window's Ctrl+Return ambiguous, and then neither composer sends.
    Shortcut {
        sequences: ["Ctrl+Return", "Ctrl+Enter"]
        enabled: composer.sendEnabled && composer.visible
        onActivated: composer.submit()
    }

    // The window's toasts stay above the composer.
    Binding {
        target: WindowNavigation
        property: "bottomControlsHeight"
        value: composer.height + 28
        when: composer.visible
        restoreMode: Binding.RestoreValue
    }
    Component.onDestruction: WindowNavigation.bottomControlsHeight = 0
}
