// The Browser tab: the browser extension's key.
import QtQuick
import Mivo.Design

SettingsGroup {
    title: "Browser extension"
    SettingsNote { objectName: "unavailableNote"; text: "The browser extension's key is not available yet." }
}
