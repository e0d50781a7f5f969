// The Self-Hosting section: the self-hosting screens under the section's header.
import QtQuick
import Mivo.SelfHost
import Mivo.Settings

SettingsPanePage {
    SelfHostingSettings {
        anchors.fill: parent
        anchors.leftMargin: 34
        anchors.rightMargin: 22
        anchors.topMargin: 22
    }
}
