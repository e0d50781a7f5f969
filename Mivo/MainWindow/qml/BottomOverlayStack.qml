// The bottom of the window: the prompt to save a copied link and the window's toasts. The
// multi-selection bar belongs to the library view.
import QtQuick
import QtQuick.Controls
import Mivo.Data
import Mivo.Design
import Mivo.Library
import Mivo.MainWindow

Item {
    id: stack
    ClipboardPromptView {
        id: clipboardPrompt
        objectName: "clipboardPrompt"
        readonly property bool offered: WindowSheets.clipboardPromptURL.length > 0
        url: WindowSheets.clipboardPromptURL
        width: Math.min(parent.width - 40, 520)
        anchors.horizontalCenter: parent.horizontalCenter
        // Slides in from the bottom edge with a fade.
        // Above the page's own controls at the bottom (a message composer).
        y: offered ? parent.height - height - 20 - WindowNavigation.bottomControlsHeight : parent.height + 8
        opacity: offered ? 1 : 0
        visible: opacity > 0
        Behavior on y { NumberAnimation { duration: 220; easing.type: Easing.OutCubic } }
        Behavior on opacity { NumberAnimation { duration: 180 } }
        onSaveRequested: WindowSheets.saveClipboardLink()
        onDismissRequested: WindowSheets.dismissClipboardLink()
    }
    ToastHost { manager: MainWindow.toasts }
}
