// The semantic colours and metrics the library views draw with (light appearance).
import QtQuick

QtObject {
    readonly property color label: "#1d1d1f"
    readonly property color secondaryLabel: "#6e6e73"
    readonly property color tertiaryLabel: "#a1a1a6"
    readonly property color quaternaryLabel: "#c7c7cc"
    readonly property color separator: "#dcdce0"
    readonly property color controlBackground: "#ffffff"
    readonly property color textBackground: "#ffffff"
    readonly property color windowBackground: "#f5f5f7"
    readonly property color unemphasizedSelection: "#e6e6eb"
    readonly property color accentBlue: "#2f6fed"
    readonly property color systemGreen: "#34c759"
    readonly property color systemRed: "#ff3b30"
    readonly property string fontFamily: "DejaVu Sans"

    function chipDotColor(role) {
        switch (role) {
        case "accent": return accentBlue
        case "green": return systemGreen
        case "textBackground": return textBackground
        default: return unemphasizedSelection
        }
    }
}
