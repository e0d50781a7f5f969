// One fact row of the resource card: its name in a 76-point column, then its value.
import QtQuick
import Mivo.Design

Row {
    id: fact
    property string name
    property string value
    spacing: 8
    Text { width: 76; text: fact.name; font: Theme.font(11); color: Theme.tertiaryLabel }
    Text { width: fact.width - 84; text: fact.value; font: Theme.font(11); color: Theme.secondaryLabel; wrapMode: Text.WordWrap; textFormat: Text.PlainText }
}
