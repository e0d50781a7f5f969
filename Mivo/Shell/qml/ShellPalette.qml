import QtQuick

// The colours of the shell's views: the design system's accent and the platform's semantic
// colours, for the light or the dark appearance.
QtObject {
    property bool dark: false
    readonly property color accent: dark ? "#5299FF" : "#0064E0"
    readonly property color nightNavy: "#050D38"
    readonly property color textBackground: dark ? "#1E1E1E" : "#FFFFFF"
    readonly property color controlBackground: dark ? "#2A2A2A" : "#F6F6F6"
    readonly property color separator: dark ? "#3A3A3A" : "#DADADA"
    readonly property color label: dark ? "#F2F2F2" : "#1D1D1F"
    readonly property color secondaryLabel: dark ? "#A8A8AD" : "#6E6E73"
    readonly property color tertiaryLabel: dark ? "#7A7A7F" : "#A1A1A6"
    readonly property color unemphasizedSelection: dark ? "#3A3A3C" : "#E3E3E8"
    readonly property color systemRed: dark ? "#FF453A" : "#FF3B30"
    readonly property color systemOrange: "#FF9500"
    readonly property color systemPink: "#FF2D55"
    readonly property color systemTeal: "#30B0C7"
    readonly property color systemGreen: "#34C759"
    readonly property color systemPurple: "#AF52DE"
}
