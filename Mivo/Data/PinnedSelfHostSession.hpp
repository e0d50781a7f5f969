// The pinned self-host session: a request to the self-host server over TLS trusts no
// certificate authority, and its handshake is admitted only when the leaf certificate matches
// the stored fingerprint (read afresh for every handshake). Used by every sender of the
// application that may reach the self-host server: the request layer, the media upload and
// the image loader. Main thread (the reply's thread).
#pragma once

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <functional>

namespace mivo {

class UserDefaults;

// Sets up `request` for pinning when it goes to the self-host server over https; answers
// whether it did. Requests to any other address are left unchanged.
bool preparePinnedRequest(QNetworkRequest& request, const UserDefaults& defaults);

// Admits the TLS peer of a reply made from a prepared request only by the stored fingerprint;
// any other peer aborts the reply before a request byte is written.
void guardPinnedReply(QNetworkReply* reply, const UserDefaults& defaults);

// The same guard with the caller's own test of the peer's chain (leaf first).
using PeerAdmission = std::function<bool(const QList<QSslCertificate>& chain)>;
void guardPinnedReply(QNetworkReply* reply, PeerAdmission admits);

}  // namespace mivo
