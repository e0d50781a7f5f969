// Status indicator: the symbol (its own or the tone's) in the tone's colour and one line of
// text; read by accessibility as its text only.
import QtQuick
import Mivo.Design

Row {
    id: indicator
    property string text
    property int tone: StatusTone.Neutral
    property string icon
    spacing: 4
    Accessible.role: Accessible.StaticText
    Accessible.name: text
    MivoSymbol { name: indicator.icon !== "" ? indicator.icon : Theme.toneSymbolName(indicator.tone); size: 10; weight: Font.DemiBold; color: Theme.toneColor(indicator.tone) }
    Text { text: indicator.text; font: Theme.caption; color: Theme.secondaryLabel; maximumLineCount: 1; elide: Text.ElideRight; textFormat: Text.PlainText; Accessible.ignored: true }
}
