// The Backup tab: the library's backups, their recovery phrase, restore and verify.
import QtQuick
import Mivo.Design
import QtQuick.Layouts
import Mivo.Backup

SettingsGroup {
    title: "Backup"
    BackupSettingsTab { Layout.fillWidth: true }
}
