// A confirmation over the window: title, message, a confirming button (red when destructive)
// and Cancel. Escape or a click outside cancels.
import QtQuick
import QtQuick.Controls
import Mivo.Design

Popup {
    id: dialog
    property bool shown: false
    property string title
    property string message
    property string confirmText
    property bool destructive: false
    signal confirmed()
    signal cancelled()
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 340
    modal: true
    // Takes the keys while open: Escape cancels here and never reaches the view behind.
    focus: true
    onShownChanged: shown ? dialog.open() : dialog.close()
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onClosed: if (shown) cancelled()
    onVisibleChanged: ModalLayers.shown(dialog, visible)
    padding: 20
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.18) }
    background: MivoGlassPanel { radius: 12 }
    // A full-width button of the dialog: its text centred on a rounded fill.
    component DialogButton: Button {
        id: button
        property color textColor
        property color fill
        contentItem: Text { text: button.text; font: button.font; color: button.textColor; horizontalAlignment: Text.AlignHCenter }
        background: Rectangle { radius: 6; color: button.fill; opacity: button.down ? 0.85 : 1 }
    }
    contentItem: Column {
        spacing: 10
        DoviroMark { size: 40; anchors.horizontalCenter: parent.horizontalCenter }
        Text { width: parent.width; text: dialog.title; font: Theme.bodyStrong; color: Theme.label; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.WordWrap }
        Text { width: parent.width; text: dialog.message; font: Theme.callout; color: Theme.secondaryLabel; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.WordWrap; visible: text !== "" }
        Item { width: 1; height: 4 }
        DialogButton {
            width: parent.width
            text: dialog.confirmText
            font: Theme.font(13, Font.DemiBold)
            textColor: "white"
            fill: dialog.destructive ? Theme.systemRed : Theme.accent
            onClicked: dialog.confirmed()
        }
        DialogButton {
            width: parent.width
            text: "Cancel"
            font: Theme.font(13, Font.Medium)
            textColor: Theme.label
            fill: Theme.unemphasizedSelectedTextBackground
            onClicked: dialog.cancelled()
        }
    }
}
