// A settings section's header: its title and its one-line subtitle, which no tooltip covers.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Mivo.Design

ColumnLayout {
    TipClearance.keepClear: true
    property alias title: titleLabel.text
    property alias subtitle: subtitleLabel.text
    spacing: 4
    Label {
        id: titleLabel
        Layout.fillWidth: true
        font.pixelSize: 20
        font.weight: Font.DemiBold
        color: Theme.label
        textFormat: Text.PlainText
    }
    Label {
        id: subtitleLabel
        Layout.fillWidth: true
        font.pixelSize: 12
        color: Theme.secondaryLabel
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
    }
}
