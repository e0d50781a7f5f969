// The Backup tab: the library's backups, their recovery phrase, restore and verify.
import QtQuick

SettingsGroup {
    title: "Backup"
    // The backup rows go here, in place of this note.
    SettingsNote { objectName: "unavailableNote"; text: "Backup is not available yet." }
}
