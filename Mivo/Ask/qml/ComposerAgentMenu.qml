// The composer's engine menu: the chosen engine's symbol and name with a chevron; the menu lists
// "Mivo (Auto)" (cloud only), "On Device" and the command-line agents, disabled while they
// cannot answer. Opening it starts tool detection again; a choice is stored by Ask.chooseAgent.
// Open, Up and Down move over the enabled entries, Return chooses the highlighted one, Escape
// closes it.
import QtQuick
import QtQuick.Controls.Basic
import Mivo.Design
import Mivo.Ask

Item {
    id: menuButton
    implicitWidth: label.implicitWidth + 8
    implicitHeight: 28
    Accessible.role: Accessible.ButtonMenu
    Accessible.name: "AI Provider: " + Ask.agentName
    Component.onCompleted: Ask.refreshAgents()

    Row {
        id: label
        x: 4; anchors.verticalCenter: parent.verticalCenter
        spacing: 5
        MivoSymbol { anchors.verticalCenter: parent.verticalCenter; name: Ask.agentSymbol; size: 10; color: Theme.secondaryLabel }
        Text { anchors.verticalCenter: parent.verticalCenter; text: Ask.agentName; font: Theme.font(11, Font.Medium); color: Theme.label; textFormat: Text.PlainText }
        MivoSymbol { anchors.verticalCenter: parent.verticalCenter; width: 12 + 2; height: 16; name: "chevron.down"; size: 11; weight: Font.Bold; color: Theme.label }
    }
    AskButtonArea {
        tip: "Choose the AI provider for this conversation"
        tipBlocked: popup.visible
        tipAvoid: [popup.contentItem]
        onClicked: {
            Ask.refreshAgents()
            popup.open()
        }
    }
    Popup {
        id: popup
        objectName: "agentMenu"
        // The entry the keys highlight (-1: none).
        property int highlighted: -1
        focus: true
        onAboutToShow: highlighted = Ask.nextAgentMenuRow(-1, 1)
        // Detection ends while the menu is open: the highlight moves onto an engine that answers.
        Connections {
            target: Ask
            function onAgentChanged() {
                if (popup.visible && !(Ask.agentMenu[popup.highlighted]?.enabled ?? false))
                    popup.highlighted = Ask.nextAgentMenuRow(-1, 1)
            }
        }
        y: -implicitHeight - 4
        // Kept inside the window: a composer at the right edge opens it leftwards.
        margins: 8
        padding: 4
        function choose(index) {
            const chosen = Ask.agentMenu[index]
            if (!chosen || !chosen.enabled) return
            Ask.chooseAgent(chosen.agentID)
            popup.close()
        }
        background: Rectangle { radius: 6; color: Theme.controlBackground; border.color: Theme.separator; border.width: Theme.outlineWidth }
        Column {  // the popup's only child: its content, sized by it
            focus: true
            Keys.onUpPressed: popup.highlighted = Ask.nextAgentMenuRow(popup.highlighted, -1)
            Keys.onDownPressed: popup.highlighted = Ask.nextAgentMenuRow(popup.highlighted, 1)
            Keys.onReturnPressed: popup.choose(popup.highlighted)
            Keys.onEnterPressed: popup.choose(popup.highlighted)
            Keys.onEscapePressed: popup.close()
            Repeater {
                // Each entry with the menu that shows it.
                model: Array.from(Ask.agentMenu, (row) => Object.assign({ menu: popup }, row))
                delegate: Column {
                    id: entry
                    required property var modelData
                    required property int index
                    Rectangle { visible: entry.modelData.dividerBefore; width: 240; height: 9; color: "transparent"
                        Rectangle { anchors.centerIn: parent; width: parent.width - 8; height: Theme.outlineWidth; color: Theme.separator } }
                    Item {
                        width: 240; height: 24
                        opacity: entry.modelData.enabled ? 1 : 0.45
                        Rectangle { anchors.fill: parent; radius: 4; color: (entryArea.containsMouse || entry.index === entry.modelData.menu.highlighted) && entry.modelData.enabled ? Theme.quaternaryLabel : "transparent" }
                        Row {
                            x: 8; anchors.verticalCenter: parent.verticalCenter; spacing: 6
                            MivoSymbol { anchors.verticalCenter: parent.verticalCenter; width: 14; name: entry.modelData.symbol; size: 11; color: Theme.secondaryLabel }
                            Text { anchors.verticalCenter: parent.verticalCenter; text: entry.modelData.label; font: Theme.font(12); color: Theme.label; textFormat: Text.PlainText }
                        }
                        Accessible.role: Accessible.MenuItem
                        Accessible.name: entry.modelData.label
                        AskButtonArea {
                            id: entryArea
                            enabled: entry.modelData.enabled
                            onClicked: entry.modelData.menu.choose(entry.index)
                        }
                    }
                }
            }
        }
    }
}
