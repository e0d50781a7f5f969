// The Ingestion tab: the sign-ins the media ingestion uses to download posts that need an
// account, one row per site, the saved logins and a way to forget them.
import QtQuick
import QtQuick.Controls
import Mivo.Design
import Mivo.SelfHost

SettingsGroup {
    title: "Ingestion"

    Repeater {
        model: IngestionPort.rows
        SettingsValueRow {
            id: siteRow
            required property var modelData
            objectName: "signInRow-" + modelData.id
            title: modelData.name
            detail: modelData.status
            Button {
                objectName: "signIn-" + siteRow.modelData.id
                text: "Sign in"
                onClicked: IngestionPort.signIn(siteRow.modelData.id)
            }
        }
    }
    SettingsValueRow {
        objectName: "clearLoginsRow"
        title: "Saved logins"
        detail: IngestionPort.summary
        Button {
            objectName: "clearLogins"
            text: "Clear logins"
            palette.buttonText: Theme.systemRed
            onClicked: IngestionPort.clearLogins()
        }
    }
    SettingsNote {
        objectName: "ingestionMessage"
        visible: IngestionPort.message.length > 0
        text: IngestionPort.message
    }
}
