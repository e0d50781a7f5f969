// One sign-in window: the site's page in the shared sign-in profile above a bottom bar with the
// explanation, Cancel and Done. Done saves the site's cookies for the downloader.
import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QtWebEngine
import Mivo.Design
import Mivo.Ingest

Window {
    id: window
    required property SignInWindowController controller
    width: 980
    height: 760
    title: controller.title
    color: Theme.pageBackground

    Connections {
        target: window.controller
        function onPresentRequested() {
            window.show()
            window.raise()
            window.requestActivate()
        }
        function onCloseRequested() { window.close() }
    }

    WebEngineView {
        id: web
        objectName: "signInWebView"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: bar.top
        profile: window.controller.profile as WebEngineProfile
        url: window.controller.loginURL
        onLoadingChanged: (request) => {
            if (request.status === WebEngineView.LoadSucceededStatus) window.controller.navigated(web.url)
        }
    }

    Rectangle {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 52
        color: Theme.controlBackground
        MivoHairline { edge: "top" }
        Label {
            objectName: "signInStatus"
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.right: cancelButton.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: window.controller.statusText
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: Theme.caption
            color: Theme.secondaryLabel
        }
        Button {
            id: cancelButton
            objectName: "signInCancel"
            anchors.right: doneButton.left
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            text: "Cancel"
            onClicked: window.controller.cancel()
        }
        Button {
            id: doneButton
            objectName: "signInDone"
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: "Done — save this login"
            highlighted: true
            onClicked: window.controller.finish()
        }
    }
}
