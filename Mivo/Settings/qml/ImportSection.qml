// The Import section: the bookmark import screen in its settings presentation.
import QtQuick
import QtQuick.Layouts
import Mivo.Capture
import Mivo.Settings

SettingsScrollPage {
    ImportView {
        objectName: "importView"
        Layout.fillWidth: true
        presentation: "settings"
    }
}
