// "Move my library…" of the Server tab: copies the library between the cloud and this computer's
// server, in the direction the backend picker shows. `sheet` is the migration sheet to present;
// without one the row says the move is not available yet.
import QtQuick
import Mivo.Design
import QtQuick.Controls
import Mivo.SelfHost

SettingsActionRow {
    id: row
    // The migration sheet, shown in a modal popup; it emits done() when it closes.
    property Component sheet: null
    // The direction of the move: into this computer's server when self-hosted, else into the cloud.
    readonly property bool toSelfHosted: SelfHostSettings.selfHosted

    objectName: "moveLibraryRow"
    title: "Move my library…"
    detail: toSelfHosted
            ? "Copy your Mivo Cloud saves into this computer's server. You'll sign in to Mivo Cloud just for the copy, see what will move before it starts, and Mivo signs back out afterwards. Nothing is deleted from the cloud."
            : "Copy this computer's self-hosted saves into Mivo Cloud. Nothing is deleted locally."
    buttonTitle: "Move…"
    available: sheet !== null
    onTriggered: migrationPopup.open()

    Popup {
        id: migrationPopup
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        focus: true
        padding: 0
        closePolicy: Popup.CloseOnEscape
        Loader {
            id: migrationSheet
            active: migrationPopup.visible
            sourceComponent: row.sheet
        }
        Connections {
            target: migrationSheet.item
            ignoreUnknownSignals: true
            function onDone() { migrationPopup.close() }
        }
    }
}
