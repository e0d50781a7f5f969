// The "Local AI" section of the settings: which local AI answers the computer's background work and
// the provider's status, LM Studio's address and model with a connection test, the selected
// command-line agent, the on-device model's state, the hosting page's groups and its
// command-line agent settings. Reads and writes only through LocalAISettings.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Mivo.Design
import Mivo.LocalAI

MivoSurface {
    id: pane
    // Groups of the hosting page, shown after the pane's own.
    default property alias hosted: hostedGroups.data
    // The command-line agent settings of the hosting page; without them there is no agents group.
    property alias cliContent: cliSlot.data
    implicitWidth: 720
    implicitHeight: 640

    component SettingsRow: Item {
        id: row
        property alias title: titleLabel.text
        property string detail: ""
        property color detailColor: Theme.secondaryLabel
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
                color: row.detailColor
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
            border.width: Theme.outlineWidth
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
                                           ? Theme.systemRed
                                           : LocalAISettings.providerHealth === "checking"
                                             ? Theme.systemOrange : Theme.secondaryLabel
    readonly property string healthSymbol: LocalAISettings.providerHealth === "ready"
                                           ? "checkmark.circle.fill"
                                           : LocalAISettings.providerHealth === "unavailable"
                                             ? "exclamationmark.triangle.fill"
                                             : LocalAISettings.providerHealth === "checking"
                                               ? "clock.arrow.circlepath" : "pause.circle"

    property bool confirmReplace: false
    property bool confirmRevoke: false

    // A new pane reads the engine choice again and starts without a pairing code; the agents
    // are detected again each time the agents group is shown.
    Component.onCompleted: {
        LocalAISettings.paneShown()
        CompanionPairing.paneShown()
        if (cliSlot.children.length > 0) LocalAISettings.refreshAgents()
    }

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
                            ? "Answers Ask Mivo and writes the summaries and tags for saves processed on this computer."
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
                    // In cloud mode the iPhone companion group holds this switch.
                    visible: LocalAISettings.selfHosted
                    title: "Use for the server and paired devices"
                    detail: "Lets the self-host server and your iPhone use this provider through a private loopback bridge."
                    SettingsSwitch {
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
                objectName: "voiceTranscription"
                visible: !LocalAISettings.selfHosted
                title: "Voice transcription"
                SettingsRow {
                    title: "Engine"
                    detail: LocalAISettings.transcriptionDetail
                    ComboBox {
                        objectName: "transcriptionPicker"
                        implicitWidth: 170
                        model: LocalAISettings.transcriptionLabels
                        currentIndex: LocalAISettings.transcriptionIndex
                        onActivated: index => LocalAISettings.chooseTranscription(index)
                    }
                }
            }

            Group {
                objectName: "iPhoneCompanion"
                visible: !LocalAISettings.selfHosted
                title: "iPhone companion"
                SettingsRow {
                    title: "Allow Mivo on iPhone to use this computer"
                    detail: "Keep the selected local provider available to your paired iPhone."
                    SettingsSwitch {
                        objectName: "iPhoneCompanionSwitch"
                        checked: LocalAISettings.companionEnabled
                        onToggled: LocalAISettings.companionEnabled = checked
                    }
                }
                Note {
                    font.pixelSize: 10
                    text: "Nearby connections use encrypted peer-to-peer transport. Remote connections pass encrypted payloads through Cloudflare. Background access can be turned off without removing the paired device."
                }
            }

            Group {
                id: remoteGroup
                objectName: "privateRemoteConnection"
                visible: !LocalAISettings.selfHosted
                title: "Private remote connection"
                readonly property color connectionColor: Theme.toneColor(CompanionPairing.connectionTone)
                SettingsRow {
                    title: "Connection"
                    Row {
                        spacing: 4
                        MivoSymbol { name: CompanionPairing.connectionSymbol; size: 11; color: remoteGroup.connectionColor }
                        Label {
                            objectName: "connectionState"
                            width: Math.min(implicitWidth, 320)
                            text: CompanionPairing.connectionText
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            color: remoteGroup.connectionColor
                            horizontalAlignment: Text.AlignRight
                            wrapMode: Text.Wrap
                        }
                    }
                }
                RowLayout {
                    visible: CompanionPairing.hasVerifiedDevicePairing
                    Layout.fillWidth: true
                    spacing: 10
                    MivoSymbol { name: "checkmark.shield.fill"; size: 12; color: Theme.systemGreen }
                    Label {
                        text: "Paired iPhone identity verified"
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        color: Theme.systemGreen
                    }
                    Item { Layout.fillWidth: true }
                    Button {
                        objectName: "replacePairing"
                        text: "Replace Pairing…"
                        enabled: !CompanionPairing.isGenerating
                        onClicked: pane.confirmReplace = true
                    }
                    Button {
                        objectName: "disconnectPairing"
                        text: "Disconnect…"
                        enabled: !CompanionPairing.isRevoking
                        palette.buttonText: enabled ? Theme.systemRed : Theme.secondaryLabel
                        onClicked: pane.confirmRevoke = true
                    }
                }
                SettingsRow {
                    visible: !CompanionPairing.hasVerifiedDevicePairing
                    title: "Pair an iPhone"
                    detail: "Generate a private, five-minute code and scan it in Mivo on iPhone."
                    Button {
                        objectName: "generatePairingQR"
                        text: CompanionPairing.isGenerating ? "Generating…" : "Generate QR"
                        onClicked: CompanionPairing.generatePairingQR()
                    }
                }
                RowLayout {
                    visible: !CompanionPairing.hasVerifiedDevicePairing && CompanionPairing.hasPairingKey
                    spacing: 4
                    MivoSymbol { name: "exclamationmark.shield"; size: 11; color: Theme.systemOrange }
                    Note { color: Theme.systemOrange; text: "Legacy pairing must be upgraded with QR" }
                }
                RowLayout {
                    visible: CompanionPairing.qrSource !== ""
                    Layout.fillWidth: true
                    Layout.margins: 2
                    spacing: 18
                    Image {
                        objectName: "pairingQR"
                        Layout.preferredWidth: 156
                        Layout.preferredHeight: 156
                        Layout.alignment: Qt.AlignTop
                        source: CompanionPairing.qrSource
                        smooth: false
                        fillMode: Image.Stretch
                        Accessible.name: "Mivo iPhone pairing QR code"
                    }
                    ColumnLayout {
                        Layout.alignment: Qt.AlignTop
                        Layout.fillWidth: true
                        spacing: 6
                        Label { text: "Scan with Mivo on iPhone"; font.pixelSize: 13; font.weight: Font.DemiBold }
                        Note { text: CompanionPairing.pairingStatus }
                    }
                }
                RowLayout {
                    visible: CompanionPairing.isGenerating
                    spacing: 8
                    BusyIndicator { implicitWidth: 16; implicitHeight: 16; running: visible }
                    Note { text: "Creating private device enrollment…" }
                }
                RowLayout {
                    visible: CompanionPairing.pairingMessage !== ""
                    Layout.fillWidth: true
                    spacing: 4
                    MivoSymbol { name: CompanionPairing.pairingMessageSymbol; size: 11 }
                    TextEdit {
                        objectName: "pairingMessage"
                        Layout.fillWidth: true
                        text: CompanionPairing.pairingMessage
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        textFormat: TextEdit.PlainText
                        font.pixelSize: 11
                        color: Theme.secondaryLabel
                    }
                }
            }
            Note {
                visible: !LocalAISettings.selfHosted
                font.pixelSize: 10
                text: "Cloudflare routes the padded, encrypted companion traffic and cannot read its contents. On the computer, the selected generation provider receives the decrypted question, recent conversation, relevant saved-item snippets, and selected attachment details. Some CLI providers send that data to their own cloud service."
            }

            Group {
                visible: LocalAISettings.provider === "lmStudio"
                title: "LM Studio"
                SettingsRow {
                    title: "Server URL"
                    detail: LocalAISettings.baseURLRefusal !== "" ? LocalAISettings.baseURLRefusal
                                                                 : "Keep this on 127.0.0.1 or localhost for on-device generation."
                    detailColor: LocalAISettings.baseURLRefusal !== "" ? Theme.systemRed : Theme.secondaryLabel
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
                        text: "CLI tools can perform actions on this computer. Only use providers whose permissions you understand."
                    }
                }
            }

            Group {
                id: onDeviceGroup
                visible: LocalAISettings.provider === "onDevice"
                title: "On-device model"
                onVisibleChanged: if (visible) OnDeviceModelStatus.startObserving()
                readonly property color toneColor: Theme.toneColor(OnDeviceModelStatus.statusTone)
                SettingsRow {
                    title: "Run the model on this computer"
                    detail: OnDeviceModelStatus.enableDetail
                    SettingsSwitch {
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

            // Groups the hosting page places after the pane's own.
            ColumnLayout {
                id: hostedGroups
                Layout.fillWidth: true
                spacing: 22
            }
            Group {
                objectName: "commandLineAgents"
                visible: cliSlot.children.length > 0
                title: "Command-line agents"
                ColumnLayout {
                    id: cliSlot
                    Layout.fillWidth: true
                    spacing: 12
                }
            }
            Item { implicitHeight: 24 }
        }
    }

    MivoConfirmationDialog {
        shown: pane.confirmReplace
        title: "Pair a new iPhone?"
        message: "This rotates the encryption key and disconnects the currently paired iPhone immediately."
        confirmText: "Generate New Pairing QR"
        destructive: true
        onConfirmed: {
            pane.confirmReplace = false
            CompanionPairing.generatePairingQR()
        }
        onCancelled: pane.confirmReplace = false
    }
    MivoConfirmationDialog {
        shown: pane.confirmRevoke
        title: "Disconnect the paired iPhone?"
        message: "The iPhone device identity will be revoked on Mivo Cloud and active remote sessions will close immediately."
        confirmText: "Revoke and Disconnect"
        destructive: true
        onConfirmed: {
            pane.confirmRevoke = false
            CompanionPairing.revokePairing()
        }
        onCancelled: pane.confirmRevoke = false
    }
}
