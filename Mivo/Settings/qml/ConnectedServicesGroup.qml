// The Connected services group of the local AI pane: the user's own keys for film, book and
// song lookups, kept in this computer's keychain. Return in any field saves all four.
import QtQuick
import QtQuick.Controls
import Mivo.Design
import Mivo.Settings

SettingsGroup {
    id: group
    readonly property ServiceKeysSettings keys: SettingsPage.serviceKeys
    title: "Connected services"
    Component.onCompleted: keys.load()

    component KeyField: TextField {
        implicitWidth: 250
        font.pixelSize: 11
        onAccepted: SettingsPage.serviceKeys.save()
    }

    SettingsValueRow {
        title: "TMDB API key"
        detail: "Optional. With a key, film and TV lookups use your own TMDB quota."
        KeyField {
            objectName: "tmdbKeyField"
            placeholderText: "API key"
            text: group.keys.tmdbKey
            onTextEdited: group.keys.tmdbKey = text
        }
    }
    SettingsValueRow {
        title: "Spotify client ID"
        detail: "Optional. To use your own Spotify app, register mivo://spotify-auth as its redirect URI."
        KeyField {
            objectName: "spotifyClientIDField"
            placeholderText: "Client ID"
            text: group.keys.spotifyClientID
            onTextEdited: group.keys.spotifyClientID = text
        }
    }
    SettingsValueRow {
        title: "Spotify client secret"
        detail: "Kept on this computer and never sent to your iPhone — only the daemon's lookups use it."
        KeyField {
            objectName: "spotifyClientSecretField"
            placeholderText: "Client secret"
            echoMode: TextInput.Password
            text: group.keys.spotifyClientSecret
            onTextEdited: group.keys.spotifyClientSecret = text
        }
    }
    SettingsValueRow {
        title: "Google Books API key"
        detail: "Optional. Books work without any key at all; this only raises the daily quota."
        KeyField {
            objectName: "googleBooksKeyField"
            placeholderText: "Optional"
            text: group.keys.googleBooksKey
            onTextEdited: group.keys.googleBooksKey = text
        }
    }
    SettingsActionRow {
        objectName: "saveKeysRow"
        title: "Save keys"
        detail: group.keys.savedMessage !== "" ? group.keys.savedMessage
                                                : "Optional overrides; without them lookups go through Mivo's cloud lookups."
        buttonTitle: "Save"
        onTriggered: group.keys.save()
    }
}
