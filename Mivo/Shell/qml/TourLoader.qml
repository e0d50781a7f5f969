// Holds the onboarding tour opened from sign-in; the tour reports `finished` through its parent,
// this loader.
import QtQuick

Loader {
    signal finished()
}
