// A settings row that opens an outside web address in the default browser.
import QtQuick
import Mivo.Design

SettingsValueRow {
    id: row
    property string value
    property url url

    Row {
        spacing: 5
        SettingsLinkButton {
            text: row.value
            onClicked: {
                const scheme = row.url.toString().split(":")[0]
                if (scheme === "https" || scheme === "http") Qt.openUrlExternally(row.url)
            }
        }
        MivoSymbol {
            anchors.verticalCenter: parent.verticalCenter
            name: "arrow.up.right"
            size: 9
            color: Theme.accent
        }
    }
}
