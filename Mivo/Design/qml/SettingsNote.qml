// A full-width note line under settings rows, inset like a row's text.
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
    Layout.leftMargin: 12
    Layout.rightMargin: 12
    Layout.topMargin: 10
    Layout.bottomMargin: 10
}
