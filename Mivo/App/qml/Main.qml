import QtQuick
import QtQuick.Controls

ApplicationWindow {
    id: window
    title: "Mivo"
    width: 1280
    height: 800
    visible: true
}
