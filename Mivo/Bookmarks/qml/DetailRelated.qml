// Related saves as a two-column grid of cards; picking one goes to the page's model.
import QtQuick
import Mivo.Design

Column {
    id: root
    required property var model
    readonly property var related: model.page.related || ({})
    width: parent ? parent.width : 600
    spacing: 8

    DetailSectionHeader { title: "Related bookmarks"; icon: "arrow.triangle.branch" }
    Row {
        width: parent.width
        spacing: 6
        Repeater {
            model: [root.related.left || [], root.related.right || []]
            Column {
                required property var modelData
                width: (root.width - 6) / 2
                spacing: 6
                Repeater {
                    model: parent.modelData
                    RelatedCardButton {
                        required property var modelData
                        objectName: "related-" + modelData.title
                        item: modelData
                        onClicked: root.model.selectRelated(modelData.id)
                    }
                }
            }
        }
    }
}
