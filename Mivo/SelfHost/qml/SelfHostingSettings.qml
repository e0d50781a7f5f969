// The "Self-Hosting" section of the settings: in cloud mode the backend rows; in self-host mode
// a column of six tabs (Server, Pair iPhone, Browser, Ingestion, Remote access, Backup), each
// tab's content in its own file. Reads SelfHostServer, SelfHostRelay and SelfHostSettings;
// writes only through SelfHostSettings.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Mivo.Design
import Mivo.SelfHost

MivoSurface {
    id: section
    readonly property var tabs: ["Server", "Pair iPhone", "Browser", "Ingestion", "Remote access", "Backup"]
    // The selected tab's label; a label that names no tab selects Server.
    property string tab: "Server"
    readonly property string shownTab: SelfHostSettings.selfHosted && tabs.indexOf(tab) >= 0 ? tab : "Server"
    implicitWidth: 720
    implicitHeight: 640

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
                    objectName: "tab:" + modelData.name
                    Layout.fillWidth: true
                    implicitHeight: 30
                    leftPadding: 10
                    rightPadding: 10
                    // Inside the row's height: the style's padding is taller than the row.
                    topPadding: 4
                    bottomPadding: 4
                    text: modelData.name
                    font.pixelSize: 12
                    font.weight: modelData.section.shownTab === modelData.name ? Font.DemiBold : Font.Normal
                    highlighted: modelData.section.shownTab === modelData.name
                    palette.light: Theme.unemphasizedSelectedContentBackground
                    palette.midlight: Theme.unemphasizedSelectedContentBackground
                    palette.highlightedText: Theme.label
                    onClicked: tabItem.modelData.section.tab = tabItem.modelData.name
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
                Loader {
                    id: tabContent
                    objectName: "tabContent"
                    Layout.fillWidth: true
                    sourceComponent: {
                        switch (section.shownTab) {
                        case "Pair iPhone": return pairingTab
                        case "Browser": return browserTab
                        case "Ingestion": return ingestionTab
                        case "Remote access": return remoteTab
                        case "Backup": return backupTab
                        default: return serverTab
                        }
                    }
                }
            }
        }
    }

    Component { id: serverTab; SelfHostServerTab {} }
    Component { id: pairingTab; SelfHostPairingTab {} }
    Component { id: browserTab; SelfHostBrowserTab {} }
    Component { id: ingestionTab; SelfHostIngestionTab {} }
    Component { id: remoteTab; SelfHostRemoteTab {} }
    Component { id: backupTab; SelfHostBackupTab {} }

    MivoConfirmationDialog {
        id: switchDialog
        objectName: "switchBackendDialog"
        shown: SelfHostSettings.pendingSwitchTo !== ""
        title: SelfHostSettings.pendingSwitchTo === "selfHosted" ? "Switch to self-hosted on this computer?" : "Switch to Mivo Cloud?"
        message: SelfHostSettings.pendingSwitchTo === "selfHosted"
                 ? "Your saves don't move automatically: the local server starts empty. Use “Move my library…” to copy them from Mivo Cloud, then back up this computer. Cloud-only features such as feedback and integrations are hidden while self-hosted."
                 : "Your saves won't move automatically — you'll sign in to Mivo Cloud and see what's there. Use “Move my library…” first if you want your local library in the cloud. Restart Mivo after switching for a clean state."
        confirmText: SelfHostSettings.pendingSwitchTo === "selfHosted" ? "Switch to Self-hosted" : "Switch to Cloud"
        onConfirmed: SelfHostSettings.confirmBackendSwitch()
        onCancelled: SelfHostSettings.cancelBackendSwitch()
    }
}
