// The "Local AI" section of the settings: which local AI answers the Mac's background work and
// the provider's status, LM Studio's address and model with a connection test, the selected
// command-line agent, the on-device model's state, and the list of command-line agents. Reads
// and writes only through LocalAISettings.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Mivo.Design
import Mivo.LocalAI

MivoSurface {
    id: pane
    // Groups of the hosting page, shown after the pane's own.
    default property alias hosted: hostedGroups.data
    implicitWidth: 720
    implicitHeight: 640

    component SettingsRow: Item {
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
            Label { id: titleLabel; width: parent.width; font.pixelSize: 13; wrapMode: Text.Wrap }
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
    component Note: Label {
        font.pixelSize: 11
        color: Theme.secondaryLabel
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    component Group: ColumnLayout {
        property alias title: groupTitle.text
        default property alias rows: groupRows.data
        Layout.fillWidth: true
        spacing: 8
        Label { id: groupTitle; font.pixelSize: 13; font.weight: Font.DemiBold }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: groupRows.implicitHeight + 24
            radius: 8
            color: Theme.controlBackground
            border.width: 0.5
            border.color: Theme.separator
            ColumnLayout { id: groupRows; anchors.fill: parent; anchors.margins: 12; spacing: 12 }
        }
    }

    readonly property var providers: [
        { value: "lmStudio", title: "LM Studio" },
        { value: "selectedCLI", title: "Selected local CLI" },
        { value: "onDevice", title: "On-device model" }
    ]
    readonly property color healthColor: LocalAISettings.providerHealth === "ready"
                                         ? Theme.systemGreen
                                         : LocalAISettings.providerHealth === "unavailable"
                                           ? Theme.systemRed : Theme.secondaryLabel
    readonly property string healthSymbol: LocalAISettings.providerHealth === "ready"
                                           ? "checkmark.circle.fill"
                                           : LocalAISettings.providerHealth === "unavailable"
                                             ? "exclamationmark.triangle.fill" : "pause.fill"

    Component.onCompleted: LocalAISettings.refreshAgents()

    ScrollView {
        id: scroll
        anchors.fill: parent
        anchors.leftMargin: 34
        anchors.rightMargin: 34
        anchors.topMargin: 24
        contentWidth: availableWidth
        clip: true
        ColumnLayout {
            width: Math.min(scroll.availableWidth, 840)
            spacing: 22

            Group {
                title: "Generation provider"
                SettingsRow {
                    title: "Local AI"
                    detail: LocalAISettings.selfHosted
                            ? "Answers Ask Mivo and writes the summaries and tags for saves processed on this Mac."
                            : "Choose what answers questions sent from your iPhone."
                    ComboBox {
                        objectName: "providerPicker"
                        implicitWidth: 190
                        model: pane.providers.map(p => p.title)
                        currentIndex: Math.max(0, pane.providers.findIndex(p => p.value === LocalAISettings.provider))
                        onActivated: index => LocalAISettings.provider = pane.providers[index].value
                    }
                }
                SettingsRow {
                    title: "Use for the server and paired devices"
                    detail: "Lets the self-host server and your iPhone use this provider through a private loopback bridge."
                    Switch {
                        objectName: "companionSwitch"
                        checked: LocalAISettings.companionEnabled
                        onToggled: LocalAISettings.companionEnabled = checked
                    }
                }
                SettingsRow {
                    title: "Provider status"
                    Row {
                        spacing: 4
                        MivoSymbol { name: pane.healthSymbol; size: 11; color: pane.healthColor }
                        Label {
                            objectName: "providerStatus"
                            width: Math.min(implicitWidth, 320)
                            text: LocalAISettings.providerStatus
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            color: pane.healthColor
                            horizontalAlignment: Text.AlignRight
                            wrapMode: Text.Wrap
                        }
                    }
                }
            }

            Group {
                visible: LocalAISettings.provider === "lmStudio"
                title: "LM Studio"
                SettingsRow {
                    title: "Server URL"
                    detail: "Keep this on 127.0.0.1 or localhost for on-device generation."
                    TextField {
                        objectName: "serverURL"
                        implicitWidth: 250
                        placeholderText: "Server URL"
                        text: LocalAISettings.baseURL
                        onTextEdited: LocalAISettings.baseURL = text
                    }
                }
                SettingsRow {
                    title: "Model"
                    TextField {
                        visible: LocalAISettings.availableModels.length === 0
                        implicitWidth: 250
                        placeholderText: "Model identifier (optional)"
                        text: LocalAISettings.model
                        onTextEdited: LocalAISettings.model = text
                    }
                    ComboBox {
                        visible: LocalAISettings.availableModels.length > 0
                        implicitWidth: 250
                        model: LocalAISettings.modelChoices
                        currentIndex: LocalAISettings.modelChoiceIndex
                        onActivated: index => LocalAISettings.chooseModel(index)
                    }
                }
                SettingsRow {
                    title: "Connection test"
                    detail: LocalAISettings.statusMessage !== "" ? LocalAISettings.statusMessage
                                                                 : "Check the server and refresh available models."
                    Button {
                        objectName: "testConnection"
                        text: LocalAISettings.isTesting ? "Testing\u2026" : "Test"
                        onClicked: LocalAISettings.testConnection()
                    }
                }
            }

            Group {
                visible: LocalAISettings.provider === "selectedCLI"
                title: "Local CLI provider"
                Note {
                    text: (LocalAISettings.selfHosted ? "Enrichment and Ask Mivo use " : "Requests from your iPhone use ")
                          + LocalAISettings.cliName + ". The prompt is sent through standard input, not process arguments."
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    MivoSymbol { name: "exclamationmark.triangle"; size: 11; color: Theme.systemOrange }
                    Note {
                        color: Theme.systemOrange
                        text: "CLI tools can perform actions on this Mac. Only use providers whose permissions you understand."
                    }
                }
            }

            Group {
                id: onDeviceGroup
                visible: LocalAISettings.provider === "onDevice"
                title: "On-device model"
                onVisibleChanged: if (visible) OnDeviceModelStatus.startObserving()
                readonly property color toneColor: OnDeviceModelStatus.statusTone === "green"
                                                   ? Theme.systemGreen
                                                   : OnDeviceModelStatus.statusTone === "orange"
                                                     ? Theme.systemOrange : Theme.secondaryLabel
                SettingsRow {
                    title: "Run the model on this Mac"
                    detail: OnDeviceModelStatus.enableDetail
                    Switch {
                        objectName: "onDeviceSwitch"
                        checked: OnDeviceModelStatus.isEnabled
                        onToggled: {
                            const wanted = checked
                            checked = Qt.binding(() => OnDeviceModelStatus.isEnabled)
                            OnDeviceModelStatus.setEnabled(wanted)
                        }
                    }
                }
                SettingsRow {
                    title: "Model quality"
                    detail: OnDeviceModelStatus.qualityDetail
                    ComboBox {
                        objectName: "modelQuality"
                        implicitWidth: 200
                        enabled: !OnDeviceModelStatus.isBusy
                        model: OnDeviceModelStatus.variantLabels
                        currentIndex: OnDeviceModelStatus.selectedIndex
                        onActivated: index => {
                            currentIndex = Qt.binding(() => OnDeviceModelStatus.selectedIndex)
                            OnDeviceModelStatus.selectVariant(index)
                        }
                    }
                }
                SettingsRow {
                    title: "Manifest address"
                    detail: "The HTTPS address of the selected model's manifest."
                    TextField {
                        id: manifestField
                        objectName: "manifestURL"
                        implicitWidth: 250
                        placeholderText: "https://"
                        text: OnDeviceModelStatus.manifestURL
                        onAccepted: OnDeviceModelStatus.saveManifestURL(text)
                    }
                    Button {
                        text: "Save"
                        enabled: manifestField.text.trim() !== OnDeviceModelStatus.manifestURL
                        onClicked: OnDeviceModelStatus.saveManifestURL(manifestField.text)
                    }
                }
                SettingsRow {
                    title: "Status"
                    detail: OnDeviceModelStatus.statusDetail
                    Row {
                        spacing: 4
                        MivoSymbol { name: OnDeviceModelStatus.statusSymbol; size: 11; color: onDeviceGroup.toneColor }
                        Label {
                            objectName: "onDeviceStatus"
                            text: OnDeviceModelStatus.statusText
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            color: onDeviceGroup.toneColor
                        }
                    }
                }
                ColumnLayout {
                    visible: OnDeviceModelStatus.isBusy
                    Layout.fillWidth: true
                    Layout.margins: 12
                    spacing: 6
                    ProgressBar {
                        objectName: "downloadProgress"
                        Layout.fillWidth: true
                        from: 0
                        to: 1
                        value: OnDeviceModelStatus.progress
                    }
                    Label {
                        text: OnDeviceModelStatus.progressText
                        textFormat: Text.PlainText
                        font.pixelSize: 10
                        color: Theme.secondaryLabel
                    }
                }
                SettingsRow {
                    title: "Model files"
                    detail: OnDeviceModelStatus.filesDetail
                    Button {
                        objectName: "downloadModel"
                        text: OnDeviceModelStatus.downloadTitle
                        enabled: OnDeviceModelStatus.isBusy || OnDeviceModelStatus.canDownload
                        onClicked: OnDeviceModelStatus.isBusy ? OnDeviceModelStatus.cancel()
                                                              : OnDeviceModelStatus.download()
                    }
                    Button {
                        objectName: "removeModel"
                        text: "Remove"
                        enabled: OnDeviceModelStatus.canRemove
                        palette.buttonText: enabled ? Theme.systemRed : Theme.secondaryLabel
                        onClicked: OnDeviceModelStatus.remove()
                    }
                }
            }

            Group {
                title: "Command-line agents"
                Repeater {
                    model: LocalAISettings.agentRows
                    delegate: SettingsRow {
                        id: agentRow
                        required property var modelData
                        title: modelData.name + (modelData.version !== "" ? "  " + modelData.version : "")
                        detail: modelData.available ? modelData.path + (modelData.message !== "" ? " \u2014 " + modelData.message : "")
                                                    : (modelData.message !== "" ? modelData.message : modelData.description + " \u2014 not found")
                        RadioButton {
                            checked: agentRow.modelData.selected
                            enabled: agentRow.modelData.available
                            onClicked: LocalAISettings.chooseAgent(agentRow.modelData.id)
                        }
                    }
                }
                SettingsRow {
                    title: "Extra search folders"
                    detail: "Folders where your agents are installed, separated by \":\"."
                    TextField {
                        implicitWidth: 250
                        placeholderText: "~/bin"
                        text: LocalAISettings.extraPathEntries
                        onEditingFinished: LocalAISettings.extraPathEntries = text
                    }
                }
                SettingsRow {
                    title: "Selected agent"
                    detail: LocalAISettings.agentTestMessage !== "" ? LocalAISettings.agentTestMessage : LocalAISettings.cliName
                    Button {
                        text: LocalAISettings.refreshingAgents ? "Detecting\u2026" : "Detect again"
                        enabled: !LocalAISettings.refreshingAgents
                        onClicked: LocalAISettings.refreshAgents()
                    }
                    Button {
                        text: LocalAISettings.testingAgent ? "Testing\u2026" : "Test launch"
                        enabled: !LocalAISettings.testingAgent
                        onClicked: LocalAISettings.testAgent()
                    }
                }
            }
            // Groups the hosting page places after the pane's own.
            ColumnLayout {
                id: hostedGroups
                Layout.fillWidth: true
                spacing: 22
            }
            Item { implicitHeight: 24 }
        }
    }
}
