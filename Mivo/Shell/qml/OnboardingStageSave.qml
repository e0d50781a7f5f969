import QtQuick
import Mivo.Design

// Page 1: a browser page saved into a card.
Row {
    id: stage
    spacing: 18
    Accessible.ignored: true
    Column {
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        StagePanel {
            width: 190; height: 30; radius: 15
            MivoSymbol { x: 10; anchors.verticalCenter: parent.verticalCenter; name: "lock.fill"; size: 8; color: Theme.tertiaryLabel }
            Text { x: 24; anchors.verticalCenter: parent.verticalCenter; text: "smittenkitchen.com"; font.pixelSize: 11; font.weight: Font.Medium; color: Theme.secondaryLabel }
            MivoSymbol { anchors.right: parent.right; anchors.rightMargin: 10; anchors.verticalCenter: parent.verticalCenter; name: "square.and.arrow.up"; size: 10; weight: Font.Bold; color: Theme.accent }
        }
        Rectangle { width: 150; height: 6; radius: 3; color: Theme.separator }
        Rectangle { width: 110; height: 6; radius: 3; color: Theme.separator }
    }
    MivoSymbol { anchors.verticalCenter: parent.verticalCenter; name: "arrow.right"; size: 13; weight: Font.Bold; color: Theme.tertiaryLabel }
    StagePanel {
        width: 172; height: card.implicitHeight + 24; radius: 12
        shadowOpacity: 0.16; shadowY: 6
        Column {
            id: card
            x: 12; y: 12
            width: 148
            spacing: 7
            Row {
                width: parent.width
                spacing: 6
                ShellMark { size: 18; accent: Theme.accent }
                Text { text: "Saved"; font.pixelSize: 10; font.weight: Font.DemiBold; color: Theme.secondaryLabel; anchors.verticalCenter: parent.verticalCenter }
            }
            Text { width: parent.width; text: "The Quiet Art of the Dutch Baby"; wrapMode: Text.Wrap; maximumLineCount: 2; font.pixelSize: 11; font.weight: Font.DemiBold; color: Theme.label }
            Rectangle { width: 84; height: 6; radius: 3; color: Theme.separator }
        }
        MivoSymbol { anchors.right: parent.right; anchors.rightMargin: 12; y: 15; name: "checkmark.circle.fill"; size: 11; color: Theme.accent }
    }
}
