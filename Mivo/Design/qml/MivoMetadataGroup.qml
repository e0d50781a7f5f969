// Titled group: a section label over the caller's content, 12 pt above and below, full width,
// with a hairline on its bottom edge.
import QtQuick
import Mivo.Design

Item {
    id: group
    property string title
    default property alias content: body.data
    implicitHeight: column.implicitHeight + 24
    Column {
        id: column
        y: 12; width: parent.width; spacing: 8
        MivoSectionLabel { title: group.title }
        Column { id: body; width: parent.width }
    }
    MivoHairline { edge: "bottom" }
}
