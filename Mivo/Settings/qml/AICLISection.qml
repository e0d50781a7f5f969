// The AI & CLI section: the local AI pane under the section's header, with the connected
// services' keys and the command-line agents.
import QtQuick
import Mivo.LocalAI
import Mivo.Settings

SettingsPanePage {
    LocalAISettingsPane {
        anchors.fill: parent
        cliContent: AgentsBlock {}
        ConnectedServicesGroup {}
    }
}
