// The Server tab of the self-hosting settings, and the whole section in cloud mode: the backend
// picker, "Move my library…", and in self-host mode the server, semantic search, processing and
// paired-device AI rows, then the experimental note.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Mivo.Design
import Mivo.SelfHost

SettingsGroup {
    title: "Self-Hosting"

    SettingsValueRow {
        title: "Backend"
        detail: "Where your saves live: Mivo's cloud, or a server running on this computer."
        ComboBox {
            objectName: "backendPicker"
            implicitContentWidthPolicy: ComboBox.WidestText
            model: ["Cloud", "Self-hosted on this computer"]
            currentIndex: SelfHostSettings.selfHosted ? 1 : 0
            // The choice waits for the confirmation: the picker shows the mode in force, and
            // follows it when a switch is confirmed (here or anywhere else).
            onActivated: index => {
                SelfHostSettings.requestBackendSwitch(index === 1)
                currentIndex = Qt.binding(() => SelfHostSettings.selfHosted ? 1 : 0)
            }
        }
    }
    SelfHostMoveLibraryRow { sheet: Component { MigrationSheet {} } }
    SettingsValueRow {
        visible: SelfHostSettings.selfHosted
        title: "Local server"
        detail: SelfHostServer.binaryDescription
        SettingsStatusText { text: SelfHostServer.statusText; failed: SelfHostServer.failed }
    }
    SettingsValueRow {
        visible: SelfHostSettings.selfHosted
        title: "Semantic search (downloads a 2.2 GB model)"
        detail: "Finds saves by meaning, not just matching words. The model runs entirely on this computer and is downloaded once; turning this off keeps search on the text index."
        SettingsSwitch {
            checked: SelfHostSettings.embeddingsEnabled
            onToggled: SelfHostSettings.embeddingsEnabled = checked
        }
    }
    SettingsValueRow {
        visible: SelfHostSettings.selfHosted
        title: "Semantic search"
        SettingsStatusText {
            text: SelfHostServer.embeddingsText
            failed: SelfHostServer.embeddingsText.startsWith("Off — ") && SelfHostSettings.embeddingsEnabled
        }
    }
    Label {
        visible: SelfHostSettings.selfHosted && SelfHostServer.diskSpaceWarning !== ""
        text: SelfHostServer.diskSpaceWarning
        textFormat: Text.PlainText
        color: Theme.systemRed
        font.pixelSize: 11
        wrapMode: Text.Wrap
        Layout.fillWidth: true
        Layout.margins: 8
    }
    SettingsValueRow {
        objectName: "processingRow"
        visible: SelfHostSettings.selfHosted
        title: "Processing"
        detail: "This computer unfurls links, reads text out of photos, and tags saves locally."
        SettingsStatusText {
            objectName: "processingStatus"
            text: SelfHostProcessing ? SelfHostProcessing.statusText : "Not available yet"
            failed: SelfHostProcessing ? SelfHostProcessing.hasError : false
        }
    }
    SettingsActionRow {
        objectName: "reprocessRow"
        visible: SelfHostSettings.selfHosted
        title: "Re-process library"
        detail: "Run every save through processing again — after adding a local model, for example."
        buttonTitle: "Re-process"
        available: SelfHostProcessing !== null
        onTriggered: SelfHostProcessing.reprocessAll()
    }
    SettingsValueRow {
        visible: SelfHostSettings.selfHosted
        title: "AI for paired devices"
        detail: "What answers Ask Mivo on a paired iPhone. Set this up in AI & CLI."
        SettingsStatusText { text: SelfHostServer.aiAvailability }
    }
    SettingsNote {
        text: "Self-hosted mode is experimental: pairing, sync and backup are still landing, and cloud-only features such as Discover and external lookups are unavailable. Quit and reopen Mivo after switching for a clean start."
    }
}
