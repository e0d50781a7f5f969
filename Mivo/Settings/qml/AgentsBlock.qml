// The command-line agent block of the AI & CLI section: rescanning, the agents found (the chosen
// one first, with its test), the model for the chosen agent, the last test's outcome, the agents
// to install with their install pages, and where to look for agents.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Mivo.Design
import Mivo.Settings

ColumnLayout {
    id: block
    readonly property AgentSettings agents: SettingsPage.agents
    Layout.fillWidth: true
    spacing: 12

    RowLayout {
        Layout.fillWidth: true
        ColumnLayout {
            spacing: 2
            Label { text: "Local CLI"; font.pixelSize: 12; font.weight: Font.DemiBold; color: Theme.label }
            Label {
                text: "Choose the command-line agent Mivo uses on this computer."
                font.pixelSize: 11
                color: Theme.secondaryLabel
            }
        }
        Item { Layout.fillWidth: true }
        Button {
            objectName: "rescanAgents"
            text: block.agents.isRefreshing ? "Scanning\u2026" : "Rescan"
            enabled: !block.agents.isRefreshing
            onClicked: block.agents.rescan()
        }
    }

    Rectangle {
        objectName: "agentCard"
        Layout.fillWidth: true
        implicitHeight: cardRows.implicitHeight
        radius: 7
        color: "transparent"
        border.width: Theme.outlineWidth
        border.color: Theme.separator
        Column {
            id: cardRows
            width: parent.width
            Repeater {
                id: cardRepeater
                model: block.agents.availableAgents
                delegate: Item {
                    id: agentRow
                    required property var modelData
                    required property int index
                    objectName: "agentRow:" + modelData.id
                    width: parent.width
                    height: 46
                    MouseArea {
                        anchors.fill: parent
                        onClicked: SettingsPage.agents.select(agentRow.modelData.id)
                    }
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 10
                        anchors.rightMargin: 10
                        spacing: 10
                        MivoSymbol {
                            Layout.preferredWidth: 20
                            name: agentRow.modelData.selected ? "checkmark.circle.fill" : "circle"
                            size: 14
                            color: agentRow.modelData.selected ? Theme.accent : Theme.tertiaryLabel
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label {
                                text: agentRow.modelData.name
                                font.pixelSize: 12
                                font.weight: Font.Medium
                                color: Theme.label
                                textFormat: Text.PlainText
                            }
                            Label {
                                Layout.fillWidth: true
                                text: agentRow.modelData.secondLine
                                font.pixelSize: 10
                                color: Theme.secondaryLabel
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                            }
                        }
                        Button {
                            objectName: "testAgent"
                            visible: agentRow.modelData.selected
                            text: SettingsPage.agents.isTesting ? "Testing\u2026" : "Test"
                            enabled: !SettingsPage.agents.isTesting
                            onClicked: SettingsPage.agents.test()
                        }
                    }
                    Rectangle {
                        visible: agentRow.index < SettingsPage.agents.availableAgents.length - 1
                        x: 40
                        width: parent.width - 40
                        height: Theme.outlineWidth
                        anchors.bottom: parent.bottom
                        color: Theme.separator
                    }
                }
            }
        }
    }

    RowLayout {
        visible: block.agents.availableAgents.length > 0
        spacing: 8
        Label { text: "Model"; font.pixelSize: 12; color: Theme.label }
        ComboBox {
            objectName: "agentModel"
            implicitWidth: 220
            model: block.agents.modelOptions
            textRole: "label"
            valueRole: "value"
            currentIndex: block.agents.selectedModelIndex
            onActivated: (index) => block.agents.chooseModel(index)
        }
    }

    TextEdit {
        objectName: "agentTestMessage"
        visible: block.agents.testMessage !== ""
        Layout.fillWidth: true
        text: block.agents.testMessage
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        textFormat: TextEdit.PlainText
        font.pixelSize: 11
        color: Theme.secondaryLabel
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 6
        ItemDelegate {
            objectName: "installableToggle"
            padding: 0
            contentItem: Row {
                spacing: 6
                MivoSymbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: block.agents.showInstallable ? "chevron.down" : "chevron.right"
                    size: 12
                }
                Label {
                    objectName: "installableTitle"
                    text: "Available to install (" + Theme.countText(block.agents.installableCount) + ")"
                    font.pixelSize: 12
                    color: Theme.label
                }
            }
            background: Item {}
            onClicked: block.agents.showInstallable = !block.agents.showInstallable
        }
        Column {
            id: installRows
            visible: block.agents.showInstallable
            Layout.fillWidth: true
            Repeater {
                model: block.agents.installableAgents
                delegate: Item {
                    id: installRow
                    required property var modelData
                    objectName: "installable:" + modelData.id
                    width: parent.width
                    implicitHeight: installLine.implicitHeight + 14
                    height: implicitHeight
                    RowLayout {
                        id: installLine
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width
                        spacing: 8
                        Label {
                            text: installRow.modelData.name
                            font.pixelSize: 12
                            font.weight: Font.Medium
                            color: Theme.label
                            textFormat: Text.PlainText
                        }
                        Label {
                            Layout.fillWidth: true
                            text: installRow.modelData.description
                            font.pixelSize: 11
                            color: Theme.secondaryLabel
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                        SettingsLinkButton {
                            visible: installRow.modelData.installURL !== ""
                            text: "Install"
                            font.pixelSize: 12
                            onClicked: Qt.openUrlExternally(installRow.modelData.installURL)
                        }
                    }
                }
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label { text: "Extra search folders"; font.pixelSize: 12; color: Theme.label }
            Label {
                Layout.fillWidth: true
                text: "Folders where your agents are installed, separated by \":\"."
                font.pixelSize: 10
                color: Theme.secondaryLabel
                wrapMode: Text.Wrap
            }
        }
        TextField {
            objectName: "extraSearchFolders"
            implicitWidth: 250
            placeholderText: "~/bin"
            text: block.agents.extraPathEntries
            onEditingFinished: block.agents.extraPathEntries = text
        }
    }

    RowLayout {
        id: customRow
        readonly property var chosen: block.agents.allAgents[customAgent.currentIndex] ?? ({ id: "", customPath: "", message: "" })
        Layout.fillWidth: true
        spacing: 8
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label { text: "Custom path"; font.pixelSize: 12; color: Theme.label }
            Label {
                objectName: "customPathMessage"
                Layout.fillWidth: true
                readonly property bool refused: customRow.chosen.message === "Custom path is not executable."
                text: refused ? customRow.chosen.message : "An agent's executable outside the search folders."
                font.pixelSize: 10
                color: refused ? Theme.systemRed : Theme.secondaryLabel
                wrapMode: Text.Wrap
            }
        }
        ComboBox {
            id: customAgent
            objectName: "customPathAgent"
            implicitWidth: 130
            model: block.agents.allAgents
            textRole: "name"
            valueRole: "id"
        }
        TextField {
            id: customPathField
            objectName: "customPathField"
            implicitWidth: 200
            placeholderText: "/path/to/agent"
            text: customRow.chosen.customPath
            onAccepted: block.agents.setCustomPath(customRow.chosen.id, text)
        }
        Button {
            objectName: "saveCustomPath"
            text: "Save"
            onClicked: block.agents.setCustomPath(customRow.chosen.id, customPathField.text)
        }
    }
}
