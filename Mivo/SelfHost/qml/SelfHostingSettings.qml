// The "Self-Hosting" section of the settings: the backend switch and, in self-host mode, the
// Server, Pair iPhone and Remote access tabs. Reads SelfHostServer, SelfHostRelay and
// SelfHostSettings; writes only through SelfHostSettings.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Mivo.Design
import Mivo.SelfHost
import Mivo.SelfHost.Backup

MivoSurface {
    id: section
    property string tab: "Server"
    readonly property var tabs: ["Server", "Pair iPhone", "Remote access", "Backup"]
    readonly property color red: Theme.systemRed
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
    component Status: Label {
        property bool failed: false
        width: Math.min(implicitWidth, 280)
        font.pixelSize: 11
        textFormat: Text.PlainText
        color: failed ? Theme.systemRed : Theme.secondaryLabel
        horizontalAlignment: Text.AlignRight
        wrapMode: Text.Wrap
    }
    component Note: Label {
        font.pixelSize: 11
        color: Theme.secondaryLabel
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

    RowLayout {
        anchors.fill: parent
        spacing: 0
        ColumnLayout {
            visible: SelfHostSettings.selfHosted
            Layout.preferredWidth: 132
            Layout.maximumWidth: 132
            Layout.alignment: Qt.AlignTop
            spacing: 2
            Repeater {
                // Each tab with the section that shows it.
                model: section.tabs.map((name) => ({ name, section }))
                delegate: ItemDelegate {
                    id: tabItem
                    required property var modelData
                    Layout.fillWidth: true
                    implicitHeight: 30
                    text: modelData.name
                    font.pixelSize: 12
                    font.weight: modelData.section.tab === modelData.name ? Font.DemiBold : Font.Normal
                    highlighted: modelData.section.tab === modelData.name
                    palette.light: Theme.unemphasizedSelectedContentBackground
                    palette.midlight: Theme.unemphasizedSelectedContentBackground
                    palette.highlightedText: Theme.label
                    onClicked: tabItem.modelData.section.tab = tabItem.modelData.section.tabs.indexOf(tabItem.modelData.name) >= 0 ? tabItem.modelData.name : "Server"
                }
            }
            Item { Layout.fillHeight: true }
        }
        ToolSeparator { visible: SelfHostSettings.selfHosted; Layout.fillHeight: true; Layout.leftMargin: 6 }

        ScrollView {
            // A fixed preferred width: the wrapped texts inside must not feed back into the row.
            Layout.preferredWidth: 1
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: 18
            Layout.rightMargin: 12
            contentWidth: availableWidth
            ColumnLayout {
                width: parent.width
                spacing: 24

                Group {
                    visible: !SelfHostSettings.selfHosted || section.tab === "Server"
                    title: "Self-Hosting"
                    SettingsRow {
                        title: "Backend"
                        detail: "Where your saves live: Mivo's cloud, or a server running on this Mac. Self-hosting needs an Apple Silicon Mac."
                        ComboBox {
                            implicitWidth: 190
                            model: ["Cloud", "Self-hosted on this Mac"]
                            currentIndex: SelfHostSettings.selfHosted ? 1 : 0
                            onActivated: index => {
                                SelfHostSettings.requestBackendSwitch(index === 1)
                                currentIndex = SelfHostSettings.selfHosted ? 1 : 0
                            }
                        }
                    }
                    SettingsRow {
                        visible: SelfHostSettings.selfHosted
                        title: "Local server"
                        detail: SelfHostServer.binaryDescription
                        Status { text: SelfHostServer.statusText; failed: SelfHostServer.failed }
                    }
                    SettingsRow {
                        visible: SelfHostSettings.selfHosted
                        title: "Semantic search (downloads a 2.2 GB model)"
                        detail: "Finds saves by meaning, not just matching words. The model runs entirely on this Mac and is downloaded once; turning this off keeps search on the text index."
                        Switch {
                            checked: SelfHostSettings.embeddingsEnabled
                            onToggled: SelfHostSettings.embeddingsEnabled = checked
                        }
                    }
                    SettingsRow {
                        visible: SelfHostSettings.selfHosted
                        title: "Semantic search"
                        Status { text: SelfHostServer.embeddingsText; failed: SelfHostServer.embeddingsText.startsWith("Off — ") && SelfHostSettings.embeddingsEnabled }
                    }
                    Label {
                        visible: SelfHostSettings.selfHosted && SelfHostServer.diskSpaceWarning !== ""
                        text: SelfHostServer.diskSpaceWarning
                        color: section.red
                        font.pixelSize: 11
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                        Layout.margins: 8
                    }
                    SettingsRow {
                        visible: SelfHostSettings.selfHosted
                        title: "AI for paired devices"
                        detail: "What answers Ask Mivo on a paired iPhone. Set this up in Local AI."
                        Status { text: SelfHostServer.aiAvailability }
                    }
                    Note {
                        text: "Self-hosted mode is experimental: pairing, sync and backup are still landing, and cloud-only features such as Discover and external lookups are unavailable. Quit and reopen Mivo after switching for a clean start."
                    }
                }

                Group {
                    visible: SelfHostSettings.selfHosted && section.tab === "Pair iPhone"
                    title: "Pair iPhone"
                    SettingsRow {
                        title: "Pair iPhone"
                        detail: "Show a code your iPhone scans to reach this Mac's library."
                        Button { text: "Pair iPhone…"; enabled: SelfHostServer.running; onClicked: pairingPopup.open() }
                    }
                    SettingsRow {
                        title: "Paired devices"
                        detail: "See which devices hold a key to this library, and revoke one."
                        Button { text: "Manage…"; onClicked: devicesPopup.open() }
                    }
                }

                Group {
                    visible: SelfHostSettings.selfHosted && section.tab === "Remote access"
                    title: "Remote access"
                    SettingsRow {
                        objectName: "relayRow"
                        title: "Reach this Mac from anywhere (Mivo Relay)"
                        detail: "Your iPhone connects through " + SelfHostSettings.relayHost + " when it isn\u2019t on your Wi-Fi. On your Wi-Fi it still goes direct."
                        Switch {
                            checked: SelfHostSettings.relayEnabled
                            onToggled: SelfHostSettings.relayEnabled = checked
                        }
                    }
                    SettingsRow {
                        title: "Status"
                        detail: SelfHostSettings.relayHost + " · encrypted end-to-end (the relay only forwards ciphertext)"
                        Status { text: SelfHostRelay.statusText; failed: SelfHostRelay.failed }
                    }
                    Note {
                        text: "The relay never sees inside your library: it forwards the encrypted connection your iPhone already makes to this Mac. It does see that a device connected, when, and how much. A device still needs its own key, and you can revoke it from Paired devices."
                    }
                }

                Group {
                    visible: SelfHostSettings.selfHosted && section.tab === "Backup"
                    title: "Backup"
                    BackupSettingsTab { Layout.fillWidth: true }
                }

                Group {
                    visible: SelfHostSettings.selfHosted && section.tab === "Remote access"
                    title: "Local network"
                    SettingsRow {
                        objectName: "directConnectionsRow"
                        title: "Accept direct connections"
                        detail: [
                            "This Mac accepts direct connections on every network it joins, including public Wi-Fi. Fastest on your own network; most exposed away from it.",
                            "Direct connections only on Wi-Fi networks you have added below. Anywhere else, paired devices reach this Mac through Mivo Relay.",
                            "Nothing on the local network can see this Mac. Paired devices always connect through Mivo Relay, which forwards encrypted traffic it cannot read."
                        ][SelfHostSettings.lanExposure] ?? ""
                        ComboBox {
                            implicitWidth: 210
                            model: ["Any network", "Trusted networks only", "Never (remote access only)"]
                            currentIndex: SelfHostSettings.lanExposure
                            onActivated: index => SelfHostSettings.lanExposure = index
                        }
                    }
                    SettingsRow {
                        title: "Right now"
                        Status { text: SelfHostSettings.listeningText; failed: false }
                    }
                    SettingsRow {
                        visible: SelfHostSettings.lanExposure === 1
                        title: "Trusted networks"
                        detail: SelfHostSettings.trustedNetworks.length > 0 ? [...SelfHostSettings.trustedNetworks].join(", ") : "None yet."
                        Button {
                            text: SelfHostSettings.currentWiFiName !== "" ? "Trust “" + SelfHostSettings.currentWiFiName + "”" : "Not on Wi-Fi"
                            enabled: SelfHostSettings.currentWiFiName !== ""
                            onClicked: SelfHostSettings.trustCurrentNetwork()
                        }
                    }
                    SettingsRow {
                        title: "Encrypt the library on this Mac"
                        detail: "Stores bookmarks, notes and chat history with SQLCipher. Without this, any program running under your account can read the database file directly."
                        Switch {
                            checked: SelfHostSettings.encryptLibrary
                            onToggled: {
                                const wanted = checked
                                checked = Qt.binding(() => SelfHostSettings.encryptLibrary)
                                if (wanted) encryptOn.open(); else encryptOff.open()
                            }
                        }
                    }
                    Note {
                        visible: SelfHostSettings.encryptionError !== ""
                        color: section.red
                        text: SelfHostSettings.encryptionError
                    }
                    Note {
                        visible: SelfHostSettings.encryptLibrary
                        text: "The key is in this Mac's keychain. Keep a backup with a passphrase you remember: if the keychain entry is lost, the library cannot be recovered from this Mac alone."
                    }
                }
            }
        }
    }

    Dialog {
        id: switchDialog
        anchors.centerIn: parent
        modal: true
        visible: SelfHostSettings.pendingSwitchTo !== ""
        title: SelfHostSettings.pendingSwitchTo === "selfHosted" ? "Switch to self-hosted on this Mac?" : "Switch to Mivo Cloud?"
        Label {
            width: 360
            wrapMode: Text.Wrap
            text: SelfHostSettings.pendingSwitchTo === "selfHosted"
                  ? "Your saves don't move automatically: the local server starts empty. Use “Move my library…” to copy them from Mivo Cloud, then back up this Mac. Cloud-only features such as feedback and integrations are hidden while self-hosted."
                  : "Your saves won't move automatically — you'll sign in to Mivo Cloud and see what's there. Use “Move my library…” first if you want your local library in the cloud. Restart Mivo after switching for a clean state."
        }
        footer: DialogButtonBox {
            Button {
                text: SelfHostSettings.pendingSwitchTo === "selfHosted" ? "Switch to Self-hosted" : "Switch to Cloud"
                DialogButtonBox.buttonRole: DialogRole.Accept
            }
            Button { text: "Cancel"; DialogButtonBox.buttonRole: DialogRole.Reject }
        }
        onAccepted: SelfHostSettings.confirmBackendSwitch()
        onRejected: SelfHostSettings.cancelBackendSwitch()
    }

    Dialog {
        id: encryptOn
        anchors.centerIn: parent
        modal: true
        title: "Encrypt the library on this Mac?"
        Label {
            width: 360
            wrapMode: Text.Wrap
            text: "Mivo will rewrite the library encrypted, using a key stored in this Mac's keychain. The existing database is verified before it is replaced.\n\nIf that keychain entry is ever lost, the library can only be recovered from a backup. Set up Backup first if you have not already."
        }
        footer: DialogButtonBox {
            Button { text: "Encrypt Library"; DialogButtonBox.buttonRole: DialogRole.Accept }
            Button { text: "Cancel"; DialogButtonBox.buttonRole: DialogRole.Reject }
        }
        onAccepted: SelfHostSettings.confirmEncryption()
    }

    Dialog {
        id: encryptOff
        anchors.centerIn: parent
        modal: true
        title: "Stop encrypting the library?"
        Label {
            width: 360
            wrapMode: Text.Wrap
            text: "The library that is already encrypted stays encrypted, and Mivo keeps its key in this Mac's keychain so it can still open it. Do not delete that keychain entry."
        }
        footer: DialogButtonBox {
            Button { text: "Turn Off"; DialogButtonBox.buttonRole: DialogRole.Accept }
            Button { text: "Cancel"; DialogButtonBox.buttonRole: DialogRole.Reject }
        }
        onAccepted: SelfHostSettings.confirmEncryptionOff()
    }

    Popup {
        id: pairingPopup
        anchors.centerIn: parent
        modal: true
        padding: 0
        Loader {
            id: pairingSheet
            active: pairingPopup.visible
            sourceComponent: SelfHostPairingSheet {}
        }
        Connections {
            target: pairingSheet.item as SelfHostPairingSheet
            function onDone() { pairingPopup.close() }
        }
    }
    Popup {
        id: devicesPopup
        anchors.centerIn: parent
        modal: true
        padding: 0
        Loader {
            id: devicesSheet
            active: devicesPopup.visible
            sourceComponent: SelfHostDevicesSheet {}
        }
        Connections {
            target: devicesSheet.item as SelfHostDevicesSheet
            function onDone() { devicesPopup.close() }
        }
    }
}
