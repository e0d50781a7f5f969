// The first-run backend choice in its least form, until the self-hosting screens provide theirs.
import QtQuick
import Mivo.Design
import Mivo.MainWindow

Rectangle {
    color: Theme.textBackground
    Column {
        anchors.centerIn: parent
        spacing: 16
        DoviroWordmark { anchors.horizontalCenter: parent.horizontalCenter; markSize: 36; textSize: 24 }
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Where should your library live?"; font: Theme.title2; color: Theme.label }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 12
            DoviroButton { text: "Use Mivo Cloud"; onClicked: MainWindow.chooseCloudBackend() }
            MivoSoftButton { text: "Host on This Mac"; onClicked: MainWindow.chooseSelfHostedBackend() }
        }
    }
}
