// The "Backup" tab of the self-hosting settings: where the encrypted copy goes, the daily hour,
// the last backup and verification, and the actions (back up now, verify, recovery phrase,
// restore) with their sheets. Reads and writes only through the Backup coordinator.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Mivo.Design
import Mivo.Backup

ColumnLayout {
    id: tab
    spacing: 0
    Component.onCompleted: Backup.refreshSetup()

    SettingsValueRow {
        title: "Back up to"
        detail: "Where the encrypted copy of your library is kept. Mivo encrypts before uploading — the destination only ever sees ciphertext."
        ComboBox {
            id: destinationPicker
            objectName: "backupDestination"
            implicitWidth: 190
            Accessible.name: "Back up to"
            model: Backup.destinationChoices
            textRole: "text"
            valueRole: "value"
            // The coordinator's row, whatever the order the list and the value arrive in.
            currentIndex: Backup.destinationIndex
            onActivated: {
                Backup.chooseDestination(currentValue)
                currentIndex = Qt.binding(() => Backup.destinationIndex)
            }
        }
    }
    SettingsNote {
        visible: Backup.setupRequirement !== ""
        text: Backup.setupRequirement
        color: Theme.systemOrange
    }
    SettingsValueRow {
        title: "Last backup"
        // While an operation runs the status is its progress, never an alert.
        SettingsStatusText { objectName: "lastBackup"; text: Backup.statusText; failed: Backup.statusNeedsAttention && !Backup.busy }
    }
    SettingsValueRow {
        title: "Last verified"
        detail: "Verifying restores the backup into a temporary folder and throws it away. It is the only proof the backup actually works."
        SettingsStatusText { objectName: "lastVerified"; text: Backup.verifyStatusText; failed: Backup.verifyNeedsAttention }
    }
    SettingsValueRow {
        visible: Backup.destination !== "none"
        title: "Daily backup"
        detail: "Mivo backs up once a day at this hour, and catches up when the computer wakes."
        ComboBox {
            objectName: "backupHour"
            implicitWidth: 110
            Accessible.name: "Hour"
            model: Array.from({ length: 24 }, (_, hour) => Backup.hourLabel(hour))
            currentIndex: Backup.scheduledHour
            onActivated: index => Backup.scheduledHour = index
        }
    }
    SettingsValueRow {
        visible: Backup.destination !== "none"
        title: "Back Up Now"
        detail: "Snapshot the library and mirror it to " + Backup.destinationLabel + "."
        Button {
            objectName: "backUpNow"
            text: Backup.busy ? "Working…" : "Back Up Now"
            enabled: !Backup.busy
            onClicked: Backup.backUpNow()
        }
    }
    SettingsValueRow {
        visible: Backup.destination !== "none"
        title: "Verify backup"
        detail: "Decrypt the backup into a temporary folder, count what came back, check every image, then delete it."
        Button {
            objectName: "verifyBackup"
            text: Backup.busy ? "Working…" : "Verify Backup…"
            enabled: !Backup.busy && Backup.hasRecoveryPhrase
            onClicked: verifyPopup.open()
        }
    }
    SettingsValueRow {
        title: "Recovery phrase"
        detail: Backup.hasRecoveryPhrase
                ? "The only key to your backup. Without it, nobody — including Mivo — can restore your library."
                : "Not set yet. Backups cannot run until there is a phrase to encrypt with."
        Button {
            objectName: "recoveryPhrase"
            text: Backup.hasRecoveryPhrase ? "Show Recovery Phrase…" : "Set Up Recovery Phrase…"
            onClicked: {
                phrasePopup.mode = Backup.hasRecoveryPhrase ? "reveal" : "setup"
                phrasePopup.open()
            }
        }
    }
    SettingsValueRow {
        title: "Restore from Backup"
        detail: Backup.hasRecoveryPhrase
                ? "Download the backup and replace this computer's library with it."
                : "Enter the recovery phrase for the backup first, then restore."
        Button {
            objectName: "restoreBackup"
            text: "Restore from Backup…"
            palette.buttonText: enabled ? Theme.systemRed : Theme.tertiaryLabel
            enabled: Backup.destination !== "none" && !Backup.busy && Backup.hasRecoveryPhrase
            onClicked: restorePopup.open()
        }
    }
    SettingsNote {
        visible: Backup.setupMessage !== ""
        text: Backup.setupMessage
        color: Theme.systemRed
    }

    Component { id: setupSheet; BackupRecoveryPhraseSheet { mode: "setup" } }
    Component { id: revealSheet; BackupRecoveryPhraseSheet { mode: "reveal" } }
    Popup {
        id: phrasePopup
        property string mode: "setup"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        focus: true
        padding: 0
        Loader {
            id: phraseLoader
            active: phrasePopup.visible
            sourceComponent: phrasePopup.mode === "reveal" ? revealSheet : setupSheet
        }
        Connections {
            target: phraseLoader.item as BackupRecoveryPhraseSheet
            function onDone() { phrasePopup.close() }
        }
    }
    Popup {
        id: verifyPopup
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        focus: true
        padding: 0
        closePolicy: (verifyLoader.item as BackupVerifySheet)?.model.isRunning ? Popup.NoAutoClose : Popup.CloseOnEscape
        Loader {
            id: verifyLoader
            active: verifyPopup.visible
            sourceComponent: BackupVerifySheet {}
        }
        Connections {
            target: verifyLoader.item as BackupVerifySheet
            function onDone() { verifyPopup.close() }
        }
    }
    Popup {
        id: restorePopup
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        focus: true
        padding: 0
        closePolicy: (restoreLoader.item as BackupRestoreSheet)?.model.isRestoring ? Popup.NoAutoClose : Popup.CloseOnEscape
        Loader {
            id: restoreLoader
            active: restorePopup.visible
            sourceComponent: BackupRestoreSheet {}
        }
        Connections {
            target: restoreLoader.item as BackupRestoreSheet
            function onDone() { restorePopup.close() }
        }
    }
}
