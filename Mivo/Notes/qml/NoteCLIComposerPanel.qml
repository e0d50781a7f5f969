// The agent panel under the note body: the chosen agent and its menu, the saves the note
// mentions, the instruction, then the run's progress, its message or its answer with "Copy" and
// "Insert at cursor". Nothing reaches the note before "Insert at cursor".
pragma ComponentBehavior: Bound
import QtQml
import QtQuick
import QtQuick.Controls
import Mivo.Design
import Mivo.Notes

Rectangle {
    id: panel
    required property NoteCLIComposer composer
    readonly property string agent: panel.composer.agentName !== "" ? panel.composer.agentName : "CLI"
    implicitHeight: stack.implicitHeight + 24
    radius: 6
    color: Theme.controlBackground
    border.color: Theme.separator
    border.width: Theme.outlineWidth
    clip: true
    Accessible.role: Accessible.Grouping
    Accessible.name: "Note CLI"
    onVisibleChanged: if (panel.visible) panel.composer.refreshAgents()

    function focusPrompt() { promptField.forceActiveFocus() }

    Column {
        id: stack
        x: 12; y: 12
        width: panel.width - 24
        spacing: 8
        Row {
            width: stack.width
            spacing: 8
            MivoSymbol { name: "terminal"; size: 12; weight: Font.DemiBold; color: Theme.accent; anchors.verticalCenter: parent.verticalCenter }
            Column {
                id: heading
                spacing: 1
                anchors.verticalCenter: parent.verticalCenter
                Text { text: "Run with CLI"; font: Theme.font(12, Font.DemiBold); color: Theme.label }
                Text { text: "Review the response before adding it to this note."; font: Theme.font(10); color: Theme.tertiaryLabel }
            }
            Item { width: Math.max(8, stack.width - heading.width - agentButton.width - closeButton.width - 52); height: 1 }
            Rectangle {
                id: agentButton
                objectName: "cliAgentMenu"
                width: agentRow.implicitWidth + 16; height: 25
                radius: 4
                color: Theme.controlBackground
                anchors.verticalCenter: parent.verticalCenter
                Accessible.role: Accessible.ButtonMenu
                Accessible.name: "CLI provider: " + panel.agent
                Row {
                    id: agentRow
                    anchors.centerIn: parent
                    spacing: 4
                    MivoSymbol { name: "terminal"; size: 9; weight: Font.DemiBold; color: Theme.secondaryLabel; anchors.verticalCenter: parent.verticalCenter }
                    Text { text: panel.agent; font: Theme.font(11, Font.Medium); color: Theme.secondaryLabel; anchors.verticalCenter: parent.verticalCenter }
                    MivoSymbol { name: "chevron.down"; size: 7; weight: Font.Bold; color: Theme.secondaryLabel; anchors.verticalCenter: parent.verticalCenter }
                }
                TapHandler { onTapped: agentMenu.popup() }
                Menu {
                    id: agentMenu
                    MenuItem { visible: panel.composer.agents.length === 0; height: visible ? implicitHeight : 0; enabled: false; text: "No local CLI detected" }
                }
                Instantiator {
                    model: panel.composer.agents
                    delegate: MenuItem {
                        id: agentItem
                        required property var modelData
                        text: agentItem.modelData.name
                        onTriggered: panel.composer.selectAgent(agentItem.modelData.id)
                    }
                    onObjectAdded: (index, object) => agentMenu.insertItem(index, object)
                    onObjectRemoved: (index, object) => agentMenu.removeItem(object)
                }
            }
            NoteIconButton {
                id: closeButton
                anchors.verticalCenter: parent.verticalCenter
                symbol: "xmark"; label: "Close CLI"
                onClicked: panel.composer.reset()
            }
        }
        Flickable {
            width: stack.width; height: mentionRow.implicitHeight
            contentWidth: mentionRow.implicitWidth
            clip: true
            Row {
                id: mentionRow
                spacing: 4
                Row {
                    spacing: 4
                    anchors.verticalCenter: parent.verticalCenter
                    MivoSymbol { name: panel.composer.mentioned.length > 0 ? "bookmark" : "at"; size: 11; color: panel.composer.mentioned.length > 0 ? Theme.secondaryLabel : Theme.tertiaryLabel }
                    Text {
                        objectName: "cliMentionLabel"
                        text: panel.composer.mentioned.length > 0 ? Theme.countText(panel.composer.mentioned.length) + " in context"
                                                                  : "Type @ in the note to attach saved-item context."
                        font: Theme.font(11, panel.composer.mentioned.length > 0 ? Font.Medium : Font.Normal)
                        color: panel.composer.mentioned.length > 0 ? Theme.secondaryLabel : Theme.tertiaryLabel
                    }
                }
                Repeater {
                    model: Math.min(panel.composer.mentioned.length, 12)
                    MivoChip {
                        id: chip
                        required property int index
                        readonly property var save: panel.composer.mentioned[chip.index]
                        text: chip.save.title
                        MivoToolTip { text: "Open " + chip.save.title; active: chipHover.hovered }
                        HoverHandler { id: chipHover }
                        TapHandler { onTapped: Notes.openSave(chip.save.id) }
                    }
                }
            }
        }
        Rectangle {
            width: stack.width
            height: promptField.implicitHeight
            radius: 6
            color: Theme.controlBackground
            border.color: Theme.separator; border.width: Theme.outlineWidth
            TextArea {
                id: promptField
                objectName: "cliPromptField"
                width: parent.width
                padding: 8
                text: panel.composer.prompt
                onTextChanged: if (text !== panel.composer.prompt) panel.composer.prompt = text
                placeholderText: "Tell " + panel.agent + " what to do with this note\u2026"
                placeholderTextColor: Theme.tertiaryLabel
                font: Theme.font(13)
                color: Theme.label
                wrapMode: TextEdit.Wrap
                background: null
                Accessible.name: "CLI instruction"
                Keys.onReturnPressed: (event) => {
                    if (event.modifiers & Qt.ShiftModifier) { event.accepted = false; return }
                    panel.composer.run()
                }
            }
        }
        // The rows of buttons end at the panel's inner edge, the panel's margin around them.
        Item {
            visible: panel.composer.running
            width: stack.width
            height: stopButton.implicitHeight
            Row {
                spacing: 8
                anchors.verticalCenter: parent.verticalCenter
                BusyIndicator { width: 16; height: 16; running: panel.composer.running; anchors.verticalCenter: parent.verticalCenter }
                Text { objectName: "cliRunningLabel"; text: "Running " + panel.agent + "\u2026"; font: Theme.font(11); color: Theme.secondaryLabel; anchors.verticalCenter: parent.verticalCenter }
            }
            Button { id: stopButton; objectName: "cliStopButton"; anchors.right: parent.right; text: "Stop"; flat: true; onClicked: panel.composer.stop() }
        }
        Row {
            visible: panel.composer.error !== ""
            width: stack.width
            spacing: 4
            MivoSymbol { name: "exclamationmark.triangle.fill"; size: 11; color: Theme.systemRed }
            TextEdit {
                objectName: "cliErrorLabel"
                width: stack.width - 20
                readOnly: true; selectByMouse: true
                text: panel.composer.error
                font: Theme.font(11); color: Theme.systemRed
                wrapMode: TextEdit.Wrap
            }
        }
        Column {
            visible: panel.composer.output !== ""
            width: stack.width
            spacing: 8
            Rectangle {
                width: stack.width
                height: Math.min(180, outputText.implicitHeight + 16)
                radius: 6
                color: Theme.controlBackground
                Flickable {
                    anchors.fill: parent; anchors.margins: 8
                    contentHeight: outputText.implicitHeight
                    clip: true
                    TextEdit {
                        id: outputText
                        objectName: "cliOutputText"
                        width: parent.width
                        readOnly: true; selectByMouse: true
                        text: panel.composer.output
                        textFormat: TextEdit.PlainText
                        font: Theme.font(13); color: Theme.label
                        wrapMode: TextEdit.Wrap
                    }
                }
            }
            Item {
                width: stack.width
                height: insertButton.implicitHeight
                Button { objectName: "cliCopyButton"; text: "Copy"; onClicked: panel.composer.copy() }
                Button { id: insertButton; objectName: "cliInsertButton"; anchors.right: parent.right; text: "Insert at cursor"; highlighted: true; onClicked: panel.composer.insert() }
            }
        }
        Item {
            visible: panel.composer.output === "" && !panel.composer.running
            width: stack.width
            height: Math.max(runButton.implicitHeight, runHint.implicitHeight)
            Text {
                id: runHint
                width: parent.width - runButton.width - 12
                anchors.verticalCenter: parent.verticalCenter
                text: "The CLI receives this note and only the saves linked with @."
                font: Theme.font(10); color: Theme.tertiaryLabel; wrapMode: Text.Wrap
            }
            Button {
                id: runButton
                objectName: "cliRunButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: "Run"
                highlighted: true
                enabled: panel.composer.canRun
                onClicked: panel.composer.run()
            }
        }
    }
    Shortcut { sequence: "Ctrl+Return"; enabled: panel.visible && panel.composer.canRun; onActivated: panel.composer.run() }
}
