// The Remote access tab: the relay, when this computer accepts direct connections, its trusted
// networks, and library encryption with its confirmations.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Mivo.Design
import Mivo.SelfHost

ColumnLayout {
    Layout.fillWidth: true
    spacing: 24

    SettingsGroup {
        title: "Remote access"
        SettingsValueRow {
            objectName: "relayRow"
            title: "Reach this computer from anywhere (Mivo Relay)"
            detail: "Your iPhone connects through " + SelfHostSettings.relayHost + " when it isn\u2019t on your Wi-Fi. On your Wi-Fi it still goes direct."
            SettingsSwitch {
                checked: SelfHostSettings.relayEnabled
                onToggled: SelfHostSettings.relayEnabled = checked
            }
        }
        SettingsValueRow {
            title: "Status"
            detail: SelfHostSettings.relayHost + " · encrypted end-to-end (the relay only forwards ciphertext)"
            SettingsStatusText { text: SelfHostRelay.statusText; failed: SelfHostRelay.failed }
        }
        SettingsNote {
            text: "The relay never sees inside your library: it forwards the encrypted connection your iPhone already makes to this computer. It does see that a device connected, when, and how much. A device still needs its own key, and you can revoke it from Paired devices."
        }
    }

    SettingsGroup {
        title: "Local network"
        SettingsValueRow {
            objectName: "directConnectionsRow"
            title: "Accept direct connections"
            detail: [
                "This computer accepts direct connections on every network it joins, including public Wi-Fi. Fastest on your own network; most exposed away from it.",
                "Direct connections only on Wi-Fi networks you have added below. Anywhere else, paired devices reach this computer through Mivo Relay.",
                "Nothing on the local network can see this computer. Paired devices always connect through Mivo Relay, which forwards encrypted traffic it cannot read."
            ][SelfHostSettings.lanExposure] ?? ""
            ComboBox {
                implicitWidth: 210
                model: ["Any network", "Trusted networks only", "Never (remote access only)"]
                currentIndex: SelfHostSettings.lanExposure
                onActivated: index => SelfHostSettings.lanExposure = index
            }
        }
        SettingsValueRow {
            title: "Right now"
            SettingsStatusText { text: SelfHostSettings.listeningText }
        }
        Repeater {
            model: SelfHostSettings.trustedNetworkRows
            delegate: SettingsValueRow {
                id: networkRow
                required property var modelData
                objectName: "trustedNetworkRow"
                title: modelData.title
                detail: modelData.detail
                SettingsLinkButton {
                    objectName: "networkAction"
                    text: networkRow.modelData.action
                    onClicked: {
                        const row = networkRow.modelData
                        if (row.kind === "unavailable") SelfHostSettings.requestWiFiNameAccess()
                        else if (row.action === "Trust") SelfHostSettings.trustNetwork(row.name)
                        else SelfHostSettings.removeTrustedNetwork(row.name)
                    }
                }
            }
        }
        SettingsNote {
            objectName: "noTrustedNetworksNote"
            visible: SelfHostSettings.lanExposure === 1 && SelfHostSettings.trustedNetworks.length === 0
            color: Theme.systemRed
            text: "No trusted networks yet \u2014 this computer is not accepting direct connections anywhere. Join your home Wi-Fi and trust it here, or switch to \"Any network\"."
        }
        SettingsValueRow {
            title: "Encrypt the library on this computer"
            detail: "Stores bookmarks, notes and chat history with SQLCipher. Without this, any program running under your account can read the database file directly."
            SettingsSwitch {
                checked: SelfHostSettings.encryptLibrary
                onToggled: {
                    const wanted = checked
                    checked = Qt.binding(() => SelfHostSettings.encryptLibrary)
                    if (wanted) encryptOn.open(); else encryptOff.open()
                }
            }
        }
        SettingsNote {
            visible: SelfHostSettings.encryptionError !== ""
            color: Theme.systemRed
            text: SelfHostSettings.encryptionError
        }
        SettingsNote {
            visible: SelfHostSettings.encryptLibrary
            text: "The key is in this computer's keychain. Keep a backup with a passphrase you remember: if the keychain entry is lost, the library cannot be recovered from this computer alone."
        }
        SettingsNote {
            text: "Turning this off does not cut your iPhone off \u2014 it reaches this computer through Mivo Relay instead, with the same end-to-end encryption. What it does stop is every other device on the caf\u00e9 or hotel Wi-Fi being able to see this computer at all."
        }
    }

    Dialog {
        id: encryptOn
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        focus: true
        title: "Encrypt the library on this computer?"
        Label {
            width: 360
            wrapMode: Text.Wrap
            text: "Mivo will rewrite the library encrypted, using a key stored in this computer's keychain. The existing database is verified before it is replaced.\n\nIf that keychain entry is ever lost, the library can only be recovered from a backup. Set up Backup first if you have not already."
        }
        footer: DialogButtonBox {
            Button { text: "Encrypt Library"; DialogButtonBox.buttonRole: DialogRole.Accept }
            Button { text: "Cancel"; DialogButtonBox.buttonRole: DialogRole.Reject }
        }
        onAccepted: SelfHostSettings.confirmEncryption()
    }

    Dialog {
        id: encryptOff
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        focus: true
        title: "Stop encrypting the library?"
        Label {
            width: 360
            wrapMode: Text.Wrap
            text: "The library that is already encrypted stays encrypted, and Mivo keeps its key in this computer's keychain so it can still open it. Do not delete that keychain entry."
        }
        footer: DialogButtonBox {
            Button { text: "Turn Off"; DialogButtonBox.buttonRole: DialogRole.Accept }
            Button { text: "Cancel"; DialogButtonBox.buttonRole: DialogRole.Reject }
        }
        onAccepted: SelfHostSettings.confirmEncryptionOff()
    }
}
