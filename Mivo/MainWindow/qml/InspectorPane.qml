// The inspector beside the content: the open save (its detail page comes from the bookmark
// views; until then its title and link) or the library's resource inspector.
import QtQuick
import QtQuick.Controls
import Mivo.Design
import Mivo.MainWindow

Rectangle {
    color: Theme.textBackground
    MivoHairline { edge: "leading" }
    Column {
        visible: MainWindow.selectedBookmarkId !== ""
        x: 20; y: 20; width: parent.width - 40
        spacing: 14
        MivoSectionLabel { title: "Details" }
        Text { width: parent.width; text: MainWindow.selectedBookmarkTitle; font: Theme.title2; color: Theme.label; wrapMode: Text.Wrap; textFormat: Text.PlainText }
        MivoMetadataGroup {
            width: parent.width
            title: "Source"
            Text { width: parent.width; text: MainWindow.selectedBookmarkURL; font: Theme.callout; color: Theme.accent; elide: Text.ElideMiddle; textFormat: Text.PlainText }
        }
        Row {
            spacing: 8
            DoviroButton { text: "Open"; radius: 6; enabled: MainWindow.selectedBookmarkURL.startsWith("http"); onClicked: MainWindow.handleReturnKey() }
            MivoSoftButton { text: "Delete"; onClicked: MainWindow.requestBookmarkDelete(MainWindow.selectedBookmarkId) }
        }
    }
}
