// The About section: a note from the maker, links to the product's pages, and the version.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Mivo.Design
import Mivo.Settings

SettingsScrollPage {
    id: page
    readonly property AboutSettings about: SettingsPage.about

    SettingsSubTabs {
        id: tabs
        sectionTitle: "About the App"
        titles: ["A note from Mivo", "Explore", "Mivo for Linux"]

        Rectangle {
            visible: tabs.chosen === "A note from Mivo"
            Layout.fillWidth: true
            implicitHeight: card.implicitHeight + 32
            radius: 10
            color: Theme.controlBackground
            RowLayout {
                id: card
                x: 16; y: 16
                width: parent.width - 32
                spacing: 18
                Rectangle {
                    Layout.alignment: Qt.AlignTop
                    implicitWidth: 88; implicitHeight: 88
                    radius: 20
                    color: Theme.accent
                    Accessible.name: "Mivo app icon"
                    DoviroMark { anchors.centerIn: parent }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    spacing: 7
                    Label { objectName: "aboutGreeting"; text: "Hi, I’m the creator of Mivo 👋"; font.pixelSize: 17; font.weight: Font.DemiBold; color: Theme.label }
                    Label { text: "Saving something should be the start, not the end."; font.pixelSize: 12; font.weight: Font.Medium; color: Theme.label }
                    Label {
                        Layout.fillWidth: true
                        text: "Mivo gives your links, videos, places, notes, and ideas one home—then helps you search, organize, and turn them into answers and useful next steps."
                        font.pixelSize: 11
                        color: Theme.secondaryLabel
                        wrapMode: Text.Wrap
                        lineHeight: 1.15
                    }
                }
            }
        }
        SettingsGroup {
            visible: tabs.chosen === "A note from Mivo"
            title: "A note from Mivo"
            ColumnLayout {
                Layout.fillWidth: true
                Layout.margins: 14
                spacing: 10
                Label {
                    Layout.fillWidth: true
                    text: "I built Mivo because the things we want to remember tend to disappear across different apps."
                    font.pixelSize: 11; color: Theme.label; wrapMode: Text.Wrap; lineHeight: 1.2
                }
                Label {
                    Layout.fillWidth: true
                    text: "I hope Mivo makes it easier to remember what matters and actually use it."
                    font.pixelSize: 11; color: Theme.label; wrapMode: Text.Wrap; lineHeight: 1.2
                }
            }
        }
        SettingsGroup {
            visible: tabs.chosen === "Explore"
            title: "Explore"
            SettingsLinkRow { title: "Mivo Blog"; value: "Read the blog"; url: page.about.blog }
            SettingsLinkRow { title: "Website"; value: page.about.websiteHost; url: page.about.website }
        }
        SettingsGroup {
            visible: tabs.chosen !== "A note from Mivo" && tabs.chosen !== "Explore"
            title: "Mivo for Linux"
            SettingsValueRow {
                objectName: "versionRow"
                visible: page.about.versionText !== ""
                title: "Version"
                Label { text: page.about.versionText; color: Theme.secondaryLabel; font.pixelSize: 11 }
            }
            SettingsLinkRow { title: "Privacy"; value: "Privacy Policy"; url: page.about.privacyPolicy }
            SettingsLinkRow { title: "Terms"; value: "Terms of Service"; url: page.about.terms }
        }
    }
}
