// The Cache section: clearing this computer's offline copies after a confirmation, and the
// outcome line.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Mivo.Design
import Mivo.Settings

SettingsScrollPage {
    id: page
    readonly property CacheSettings cache: SettingsPage.cache
    property bool confirmClear: false

    SettingsGroup {
        title: "Local storage"
        SettingsActionRow {
            objectName: "clearCacheRow"
            title: "Local cache"
            detail: "Remove downloaded images and offline copies. Your account and pending changes are kept."
            buttonTitle: page.cache.isClearing ? "Clearing…" : "Clear Cache…"
            destructive: true
            onTriggered: page.confirmClear = true
        }
        RowLayout {
            objectName: "cacheMessage"
            visible: page.cache.message !== ""
            Layout.fillWidth: true
            Layout.margins: 12
            spacing: 6
            MivoSymbol {
                name: page.cache.messageIsError ? "exclamationmark.circle.fill" : "checkmark.circle.fill"
                size: 11
                color: page.cache.messageIsError ? Theme.systemRed : Theme.systemGreen
            }
            Label {
                Layout.fillWidth: true
                text: page.cache.message
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 11
                color: page.cache.messageIsError ? Theme.systemRed : Theme.systemGreen
            }
        }
    }

    MivoConfirmationDialog {
        shown: page.confirmClear
        title: qsTr("Clear Cache?")
        message: qsTr("This removes downloaded images and offline copies from this computer. It does not delete anything from your Mivo account or discard pending changes.")
        confirmText: qsTr("Clear Cache")
        destructive: true
        onConfirmed: {
            page.confirmClear = false
            page.cache.clearLocalCache()
        }
        onCancelled: page.confirmClear = false
    }
}
