// A named interface symbol, drawn as a glyph of the interface fonts; the microphone, which no
// interface font has, is drawn here over a blank of a glyph's width. Decorative: hidden from
// accessibility.
import QtQuick
import Mivo.Design

Text {
    id: symbol
    property string name
    property real size: 13
    property int weight: Font.Medium
    readonly property bool drawn: name === "mic" || name === "mic.fill"
    text: Theme.glyph(name)
    font.family: Theme.fontFamily
    font.pixelSize: size
    font.weight: weight
    color: Theme.secondaryLabel
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    textFormat: Text.PlainText
    Accessible.ignored: true

    // The microphone: a capsule in a cradle on a stand, made only for the microphone.
    Loader {
        anchors.centerIn: parent
        active: symbol.drawn
        sourceComponent: microphoneShape
    }
    Component {
        id: microphoneShape
        Item {
            id: microphone
            objectName: "microphoneSymbol"
            // The symbol it is drawn for (the loader's parent).
            readonly property MivoSymbol host: parent?.parent as MivoSymbol
            readonly property real size: host?.size ?? 0
            readonly property color tint: host?.color ?? "transparent"
            readonly property bool filled: host?.name === "mic.fill"
            width: microphone.size * 0.62
            height: microphone.size * 0.95
            readonly property real stroke: Math.max(1, microphone.size * 0.09)
            Rectangle {
                x: (parent.width - width) / 2
                width: parent.width * 0.56
                height: parent.height * 0.6
                radius: width / 2
                // Filled at small sizes, where an outline would blur.
                color: microphone.filled || microphone.size < 16 ? microphone.tint : "transparent"
                border.width: microphone.stroke
                border.color: microphone.tint
            }
            Item {
                y: parent.height * 0.3
                width: parent.width
                height: parent.height * 0.45
                clip: true
                Rectangle {
                    y: -height / 2
                    width: parent.width
                    height: parent.height * 2
                    radius: width / 2
                    color: "transparent"
                    border.width: microphone.stroke
                    border.color: microphone.tint
                }
            }
            Rectangle {
                x: (parent.width - width) / 2
                y: parent.height * 0.75
                width: microphone.stroke
                height: parent.height * 0.17
                color: microphone.tint
            }
            Rectangle {
                x: (parent.width - width) / 2
                y: parent.height - height
                width: parent.width * 0.6
                height: microphone.stroke
                radius: height / 2
                color: microphone.tint
            }
        }
    }
}
