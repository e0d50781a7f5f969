// Key takeaways: numbered rows of a bold title with its detail beneath.
import QtQuick
import Mivo.Design

Column {
    id: root
    required property var takeaways
    width: parent ? parent.width : 600
    DetailSectionHeader { title: "Key takeaways"; icon: "" }
    Column {
        width: parent.width
        topPadding: 4 + 10
        spacing: 14
        Repeater {
            model: root.takeaways
            Row {
                id: takeaway
                required property var modelData
                width: parent.width
                spacing: 12
                Text {
                    width: 24; height: 20
                    topPadding: 1
                    horizontalAlignment: Text.AlignHCenter
                    text: takeaway.modelData.number
                    font: Theme.font(10.5, Font.DemiBold, true)
                    color: Theme.tertiaryLabel
                }
                Column {
                    width: parent.width - 36
                    spacing: 3
                    Text { width: parent.width; text: takeaway.modelData.title; textFormat: Text.PlainText; wrapMode: Text.Wrap; font: Theme.font(13, Font.DemiBold); color: Theme.label }
                    Text { visible: takeaway.modelData.detail !== ""; width: parent.width; text: takeaway.modelData.detail; textFormat: Text.PlainText; wrapMode: Text.Wrap; lineHeight: 1.2; font: Theme.font(12); color: Theme.secondaryLabel }
                }
            }
        }
    }
}
