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
    spacing: 12
    Component.onCompleted: Backup.refreshSetup()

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
        property bool attention: false
        width: Math.min(implicitWidth, 280)
        font.pixelSize: 11
        textFormat: Text.PlainText
        color: attention ? Theme.systemRed : Theme.secondaryLabel
        horizontalAlignment: Text.AlignRight
        wrapMode: Text.Wrap
    }
    component Note: Label {
        Layout.fillWidth: true
        Layout.margins: 12
        font.pixelSize: 11
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
    }

    SettingsRow {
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
            currentIndex: indexOfValue(Backup.destination)
            onActivated: {
                Backup.chooseDestination(currentValue)
                currentIndex = Qt.binding(() => indexOfValue(Backup.destination))
            }
        }
    }
    Note {
        visible: Backup.setupRequirement !== ""
        text: Backup.setupRequirement
        color: Theme.systemOrange
    }
    SettingsRow {
        title: "Last backup"
        // While an operation runs the status is its progress, never an alert.
        Status { objectName: "lastBackup"; text: Backup.statusText; attention: Backup.statusNeedsAttention && !Backup.busy }
    }
    SettingsRow {
        title: "Last verified"
        detail: "Verifying restores the backup into a temporary folder and throws it away. It is the only proof the backup actually works."
        Status { objectName: "lastVerified"; text: Backup.verifyStatusText; attention: Backup.verifyNeedsAttention }
    }
    SettingsRow {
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
    SettingsRow {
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
    SettingsRow {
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
    SettingsRow {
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
    SettingsRow {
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
    Note {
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
