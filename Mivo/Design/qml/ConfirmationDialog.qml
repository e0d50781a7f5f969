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
    padding: 20
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.18) }
    background: MivoGlassPanel { radius: 12 }
    contentItem: Column {
        spacing: 10
        DoviroMark { size: 40; anchors.horizontalCenter: parent.horizontalCenter }
        Text { width: parent.width; text: dialog.title; font: Theme.bodyStrong; color: Theme.label; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.WordWrap }
        Text { width: parent.width; text: dialog.message; font: Theme.callout; color: Theme.secondaryLabel; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.WordWrap; visible: text !== "" }
        Item { width: 1; height: 4 }
        Button {
            id: confirm
            width: parent.width
            text: dialog.confirmText
            font: Theme.font(13, Font.DemiBold)
            contentItem: Text { text: confirm.text; font: confirm.font; color: "white"; horizontalAlignment: Text.AlignHCenter }
            background: Rectangle { radius: 6; color: dialog.destructive ? Theme.systemRed : Theme.accent; opacity: confirm.down ? 0.85 : 1 }
            onClicked: dialog.confirmed()
        }
        Button {
            id: cancel
            width: parent.width
            text: "Cancel"
            font: Theme.font(13, Font.Medium)
            contentItem: Text { text: cancel.text; font: cancel.font; color: Theme.label; horizontalAlignment: Text.AlignHCenter }
            background: Rectangle { radius: 6; color: Theme.unemphasizedSelectedTextBackground; opacity: cancel.down ? 0.85 : 1 }
            onClicked: dialog.cancelled()
        }
    }
}
