// Shows a save's picture as large as the viewer allows, letterboxed on black. `url` is an http
// or https link; without one, or when it cannot load, the viewer shows the picture placeholder.
import QtQuick
import Mivo.Design
import QtQuick.Controls.Basic
import Mivo.Data

Rectangle {
    id: viewer
    required property url url
    signal dismissed()
    color: Theme.scrim

    MivoAsyncImage {
        id: image
        anchors.fill: parent
        url: viewer.url
        fillMode: MivoAsyncImageItem.Fit
        placeholder: Component {
            Item {
                id: placeholder
                // In the image's placeholder loader.
                readonly property int phase: (parent?.parent as MivoAsyncImage)?.phase ?? MivoAsyncImageItem.Empty
                readonly property bool hasURL: String((parent?.parent as MivoAsyncImage)?.url ?? "") !== ""
                BusyIndicator { anchors.centerIn: parent; running: placeholder.phase === MivoAsyncImageItem.Empty && placeholder.hasURL; visible: running }
                MivoSymbol {
                    objectName: "imagePlaceholder"
                    anchors.centerIn: parent
                    visible: placeholder.phase === MivoAsyncImageItem.Failure || !placeholder.hasURL
                    name: "photo"; size: 48; weight: Font.Normal
                    color: Theme.withAlpha(Theme.overlayForeground, 0.4)
                }
            }
        }
    }

    ReelCloseButton {
        Accessible.name: qsTr("Close image")
        onClicked: viewer.dismissed()
    }
}
