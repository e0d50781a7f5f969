// The Account section: who is signed in, and signing out of this computer after a
// confirmation (the window's).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Mivo.Design
import Mivo.MainWindow
import Mivo.Settings

SettingsScrollPage {
    id: page
    readonly property AccountSettings account: SettingsPage.account

    SettingsSubTabs {
        id: tabs
        sectionTitle: SettingsPage.sectionTitle("account")
        titles: ["Profile", "Account"]

        SettingsGroup {
            visible: tabs.chosen === "Profile"
            title: "Profile"
            RowLayout {
                visible: page.account.signedIn
                Layout.fillWidth: true
                Layout.margins: 12
                spacing: 12
                MivoSymbol { name: "person.crop.circle"; size: 28 }
                ColumnLayout {
                    spacing: 2
                    Label {
                        text: page.account.email !== "" ? page.account.email : "Signed in"
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        color: Theme.label
                    }
                    Label { text: "Signed in to Mivo"; font.pixelSize: 10; color: Theme.secondaryLabel }
                }
            }
            SettingsValueRow {
                visible: !page.account.signedIn
                title: "Account"
                detail: "Not signed in"
            }
        }
        SettingsGroup {
            visible: tabs.chosen !== "Profile"
            title: "Account"
            SettingsActionRow {
                objectName: "signOutRow"
                title: "Sign out"
                detail: "Sign out of Mivo on this computer."
                buttonTitle: "Sign Out"
                destructive: true
                onTriggered: WindowSheets.showSignOutConfirmation = true
            }
        }
    }
}
