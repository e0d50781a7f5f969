// The entity sheet's round close button.
import QtQuick
import Mivo.Design
import Mivo.Reflect

Rectangle {
    id: close
    required property EntitySheet target
    objectName: "entityClose"
    width: 24; height: 24; radius: 12
    color: Theme.textBackground
    Accessible.role: Accessible.Button
    Accessible.name: "Close"
    MivoSymbol { anchors.centerIn: parent; name: "xmark"; size: 10; weight: Font.DemiBold; color: Theme.tertiaryLabel }
    MouseArea { anchors.fill: parent; onClicked: close.target.close() }
}
