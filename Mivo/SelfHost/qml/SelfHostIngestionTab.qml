// The Ingestion tab: the sign-ins the media ingestion uses to download posts that need an
// account, one row per site, the saved logins and a way to forget them.
import QtQuick
import QtQuick.Controls
import Mivo.Design
import Mivo.SelfHost

SettingsGroup {
    title: "Ingestion"

    SettingsNote {
        objectName: "ingestionSummary"
        text: IngestionPort.summary
    }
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
        detail: IngestionPort.message.length > 0 ? IngestionPort.message
                                                 : "Forget every login made in these windows, with the sites' data."
        Button {
            objectName: "clearLogins"
            text: "Clear logins"
            palette.buttonText: Theme.systemRed
            onClicked: IngestionPort.clearLogins()
        }
    }
}
