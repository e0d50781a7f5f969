// The browser bridge's admission rules: which upgrade origins may open a socket (extension
// schemes, or none at all) and which hello token proves the extension holds this user's browser
// key. Only the key form of the token is accepted: a token computed from the account's public
// id would let any local program in. Pure functions; any thread.
#pragma once

#include <QString>

namespace mivo::bridgetoken {

// The label the extension puts before the browser key when it derives its token.
inline constexpr const char* kKeyLabel = "mivo-bridge-key:";

// Lowercase hexadecimal SHA-256 of the UTF-8 bytes of `text`.
QString sha256Hex(const QString& text);
// Equality of the UTF-8 bytes in time that depends only on the two lengths.
bool constantTimeEquals(const QString& a, const QString& b);
// The token an extension holding `key` sends.
QString keyToken(const QString& key);
// True when `token` is the key form for `key`; an empty token or key never is.
bool isValidToken(const QString& token, const QString& key);
// Missing or empty origins and the three extension schemes (any letter case) are allowed.
bool isAllowedOrigin(const QString& origin);

}  // namespace mivo::bridgetoken
