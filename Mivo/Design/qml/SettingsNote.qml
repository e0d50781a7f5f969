// A full-width note line under settings rows.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Mivo.Design

Label {
    font.pixelSize: 11
    textFormat: Text.PlainText
    color: Theme.secondaryLabel
    wrapMode: Text.Wrap
    Layout.fillWidth: true
}
