// The Pair iPhone tab: pairing a phone (possible only while the server runs and knows an address
// a phone can reach) and the paired devices, each in its sheet.
import QtQuick
import Mivo.Design
import QtQuick.Controls
import Mivo.SelfHost

SettingsGroup {
    id: tab
    title: "Pair iPhone"
    // Why pairing is or is not possible, as the pairing row says it.
    readonly property string pairingDetail: !SelfHostServer.running
        ? "Start the server above first — a pairing code has to point at something that answers."
        : SelfHostServer.hasPairingAddress
          ? "Show a two-minute code — scan or type it on the iPhone. The phone gets a key of its own, which you can revoke below."
          : "Waiting for this computer's network address. If it does not appear, check that Mivo is allowed to accept incoming connections."

    SettingsActionRow {
        objectName: "pairRow"
        title: "Pair iPhone"
        detail: tab.pairingDetail
        buttonTitle: "Pair iPhone…"
        enabled: SelfHostServer.running && SelfHostServer.hasPairingAddress
        onTriggered: pairingPopup.open()
    }
    SettingsActionRow {
        objectName: "devicesRow"
        title: "Paired devices"
        detail: "Phones and tablets that hold a key to this computer's library."
        buttonTitle: "Manage…"
        onTriggered: devicesPopup.open()
    }

    Popup {
        id: pairingPopup
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        focus: true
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
        objectName: "devicesPopup"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        focus: true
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
