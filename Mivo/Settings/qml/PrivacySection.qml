// The Privacy section: age verification and the two consents (locked for minors), exporting
// the account's data, deleting the account after a confirmation, and the policy links.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Mivo.Design
import Mivo.Settings
import Mivo.Shell

SettingsScrollPage {
    id: page
    readonly property PrivacySettings actions: SettingsPage.privacy
    property bool confirmDelete: false

    SettingsSubTabs {
        id: tabs
        sectionTitle: "Privacy"
        titles: ["Age & consent", "Discover", "Your data"]

        SettingsGroup {
            visible: tabs.chosen === "Age & consent"
            title: "Age & consent"
            SettingsValueRow {
                title: "Age verification"
                Label {
                    text: PrivacyService.ageVerified ? "Verified" : "Not verified"
                    color: PrivacyService.ageVerified ? Theme.systemGreen : Theme.secondaryLabel
                    font.pixelSize: 11
                }
            }
            SettingsValueRow {
                visible: PrivacyService.ageVerified
                title: "Account age group"
                Label {
                    text: PrivacyService.isMinor ? "Minor" : "Adult"
                    color: Theme.secondaryLabel
                    font.pixelSize: 11
                }
            }
            SettingsToggleRow {
                objectName: "analyticsToggle"
                enabled: !PrivacyService.isMinor
                title: "Usage analytics"
                detail: PrivacyService.isMinor ? "Analytics are disabled for minor accounts."
                                               : "Help improve Mivo with privacy-conscious usage data."
                checked: PrivacyService.analyticsConsent
                onSwitched: (on) => PrivacyService.analyticsConsent = on
            }
        }
        SettingsGroup {
            visible: tabs.chosen === "Discover"
            title: "Discover"
            SettingsToggleRow {
                objectName: "discoverToggle"
                enabled: !PrivacyService.isMinor
                title: "Include my saves in Discover"
                detail: PrivacyService.isMinor ? "Discover sharing is unavailable for minor accounts."
                                               : "Allow eligible public saves to appear in Discover."
                checked: PrivacyService.discoverEnabled
                onSwitched: (on) => page.actions.setDiscoverEnabled(on)
            }
        }
        ColumnLayout {
            visible: tabs.chosen !== "Age & consent" && tabs.chosen !== "Discover"
            Layout.fillWidth: true
            spacing: 14
            SettingsGroup {
                title: "Your data"
                SettingsActionRow {
                    objectName: "exportRow"
                    title: "Export my data"
                    detail: "Create a downloadable archive of your Mivo data."
                    buttonTitle: "Export"
                    onTriggered: page.actions.exportMyData()
                }
                SettingsActionRow {
                    objectName: "deleteAccountRow"
                    title: "Delete account"
                    detail: "Schedule your account and all of its data for permanent deletion."
                    buttonTitle: "Delete Account"
                    destructive: true
                    onTriggered: page.confirmDelete = true
                }
                Label {
                    objectName: "privacyMessage"
                    visible: page.actions.message !== ""
                    Layout.fillWidth: true
                    Layout.margins: 12
                    text: page.actions.message
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 11
                    color: Theme.secondaryLabel
                }
            }
            Row {
                spacing: 14
                SettingsLinkButton { text: "Privacy Policy"; font.pixelSize: 11; onClicked: ShellServices.openProductPage("/privacy") }
                SettingsLinkButton { text: "Terms of Service"; font.pixelSize: 11; onClicked: ShellServices.openProductPage("/terms") }
            }
        }
    }

    MivoConfirmationDialog {
        shown: page.confirmDelete
        title: "Delete Account"
        message: "Your account will be scheduled for deletion. You have 30 days to sign back in and cancel. After that, all your data is permanently erased."
        confirmText: "Delete Account"
        destructive: true
        onConfirmed: {
            page.confirmDelete = false
            page.actions.deleteAccount()
        }
        onCancelled: page.confirmDelete = false
    }
}
