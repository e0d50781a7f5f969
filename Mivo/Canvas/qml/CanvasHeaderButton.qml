// A labelled button of the canvas editor's header: a symbol and a short text, bordered or flat,
// with its help as the tooltip.
import QtQuick
import QtQuick.Controls
import Mivo.Design

Button {
    id: button
    hoverEnabled: true  // for its help, whatever the platform's hover effects
    property string symbol
    property string help
    property bool busy: false
    font: Theme.font(11)
    opacity: enabled ? 1 : 0.45
    contentItem: Row {
        spacing: 4
        BusyIndicator { visible: button.busy; running: visible; width: 14; height: 14; anchors.verticalCenter: parent.verticalCenter }
        MivoSymbol { visible: !button.busy && button.symbol !== ""; name: button.symbol; size: 11; color: Theme.label; anchors.verticalCenter: parent.verticalCenter }
        Text { text: button.text; font: button.font; color: Theme.label; anchors.verticalCenter: parent.verticalCenter }
    }
    Accessible.name: text
    Accessible.description: help
    MivoToolTip { text: button.help; active: button.hovered }
}
