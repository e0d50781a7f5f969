// The provider routes of ExternalMetadataService: TMDB, Google Books and Spotify asked
// directly with the user's own keys.
#include <QByteArray>

#include "External/ExternalMetadataService.hpp"

#include "Data/JSONCoding.hpp"

namespace mivo {

namespace {

using Items = QList<QPair<QString, QString>>;

// Makes an optional text field uniform: a missing key, a value of another type and a parent that
// is not an object all become null, so callers can write the result into a record without
// checking.
nlohmann::json textOrNull(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? *it : nlohmann::json(nullptr);
}

nlohmann::json str(const QString& text) { return text.toStdString(); }

}  // namespace

// Flattens a Spotify track into the record that the track and search lookups return. Id and name
// are required; without them there is no record. Other fields have fallbacks such as null, 0,
// false or an empty list, so a sparse track still counts. openHost serves for the link built when
// the track brings none.
std::optional<nlohmann::json> ExternalMetadataService::spotifyTrackObject(const nlohmann::json& track,
                                                                          const QUrl& openHost) {
  if (!track.is_object()) return std::nullopt;
  const auto id = track.find("id");
  const auto name = track.find("name");
  if (id == track.end() || !id->is_string() || name == track.end() || !name->is_string()) return std::nullopt;
  nlohmann::json artists = nlohmann::json::array();
  if (const auto it = track.find("artists"); it != track.end() && it->is_array()) {
    for (const auto& artist : *it)
      if (artist.is_object() && artist.contains("name") && artist.at("name").is_string())
        artists.push_back(artist.at("name"));
  }
  const nlohmann::json album =
      track.contains("album") && track.at("album").is_object() ? track.at("album") : nlohmann::json();
  nlohmann::json art = nullptr;
  if (album.is_object() && album.contains("images") && album.at("images").is_array() &&
      !album.at("images").empty()) {
    // Just the first image is taken, whatever its size; one without a text url leaves the art
    // null.
    art = textOrNull(album.at("images").at(0), "url");
  }
  nlohmann::json duration = 0;
  if (const auto it = track.find("duration_ms"); it != track.end() && it->is_number_integer()) duration = *it;
  nlohmann::json link =
      textOrNull(track.contains("external_urls") ? track.at("external_urls") : nlohmann::json(), "spotify");
  if (link.is_null()) {
    // The id is whatever text the answer held, so it is encoded as one path segment: "a/b" becomes
    // "a%2Fb".
    link =
        str(externalURL(openHost,
                        "/track/" + QUrl::toPercentEncoding(QString::fromStdString(id->get<std::string>())))
                .toString());
  }
  bool isExplicit = false;
  if (const auto it = track.find("explicit"); it != track.end() && it->is_boolean())
    isExplicit = it->get<bool>();
  return nlohmann::json{{"id", *id},
                        {"name", *name},
                        {"artists", artists},
                        {"album", str(coding::textMember(album, "name"))},
                        {"albumArtUrl", art},
                        {"duration", duration},
                        {"previewUrl", textOrNull(track, "preview_url")},
                        {"spotifyUrl", link},
                        {"releaseDate", textOrNull(album, "release_date")},
                        {"isExplicit", isExplicit}};
}

// Turns Spotify's token answer into this service's own field names. An answer that is not an
// object is read as an empty one. refreshToken is null when Spotify sends none, which OAuth allows
// on a refresh, so the receiver has to keep the one it holds.
nlohmann::json ExternalMetadataService::spotifyTokenObject(const nlohmann::json& answer) {
  const nlohmann::json object = answer.is_object() ? answer : nlohmann::json::object();
  // Stands when expires_in is missing or not an integer: the text "1800" is not converted and
  // gives 3600 seconds too.
  nlohmann::json expiresIn = 3600;
  if (const auto it = object.find("expires_in"); it != object.end() && it->is_number_integer())
    expiresIn = *it;
  QString tokenType = QStringLiteral("Bearer");
  if (const auto it = object.find("token_type"); it != object.end() && it->is_string())
    tokenType = QString::fromStdString(it->get<std::string>());
  return nlohmann::json{{"accessToken", str(coding::textMember(object, "access_token"))},
                        {"refreshToken", textOrNull(object, "refresh_token")},
                        {"expiresIn", expiresIn},
                        {"scope", textOrNull(object, "scope")},
                        {"tokenType", str(tokenType)}};
}

// Picks the route from the first part, builds its path and sends one request at the end. The
// arguments come by value because the coroutine's frame then owns them; references could dangle
// during the wait.
QCoro::Task<nlohmann::json> ExternalMetadataService::lookupTMDB(QStringList parts, ExternalQuery query,
                                                                ExternalOwnKeys keys) {
  if (!keys.tmdb) throw ExternalMetadataFailure::unconfigured(QStringLiteral("TMDB"));
  Items params{{QStringLiteral("api_key"), *keys.tmdb}};
  const QString kind = parts.value(0);
  const QString mediaType = tmdbMediaType(query);
  // Ids go into the path: only decimal ids are accepted, so no id can reach another route.
  const auto idPath = [&](const QString& id) -> QByteArray {
    // For media type "movie" and id "42" this gives "/movie/42", to which the credits route adds
    // "/credits".
    if (!isTMDBId(id)) throw ExternalMetadataFailure::malformed();
    return '/' + mediaType.toUtf8() + '/' + id.toUtf8();
  };
  QByteArray path;
  if (kind == QLatin1String("search")) {
    QString type = query.value(QStringLiteral("type"));
    if (type != QLatin1String("multi") && type != QLatin1String("movie") && type != QLatin1String("tv"))
      type = QStringLiteral("multi");
    path = "/search/" + type.toUtf8();
    params.append({QStringLiteral("query"), query.value(QStringLiteral("query"))});
    if (query.contains(QStringLiteral("year"))) {
      params.append({QStringLiteral("year"), query.value(QStringLiteral("year"))});
      params.append({QStringLiteral("primary_release_year"), query.value(QStringLiteral("year"))});
    }
  } else if (kind == QLatin1String("details")) {
    path = idPath(query.value(QStringLiteral("id")));
  } else if (kind == QLatin1String("credits")) {
    path = idPath(query.value(QStringLiteral("id"))) + "/credits";
  } else if (kind == QLatin1String("watch-providers")) {
    path = idPath(query.value(QStringLiteral("id"))) + "/watch/providers";
  } else if (kind == QLatin1String("season")) {
    const QString tvId = query.value(QStringLiteral("tvId"));
    // The default applies to an absent key; an empty value stays empty. The season number has to
    // pass the same test as an id, since it too becomes part of the path.
    const QString season = query.value(QStringLiteral("seasonNumber"), QStringLiteral("0"));
    if (!isTMDBId(tvId) || !isTMDBId(season)) throw ExternalMetadataFailure::malformed();
    path = "/tv/" + tvId.toUtf8() + "/season/" + season.toUtf8();
  } else {
    throw ExternalMetadataFailure::unconfigured(QStringLiteral("That TMDB lookup"));
  }
  // The "/3" goes before whichever path was chosen, so tvId 42 with season 2 asks for
  // "/3/tv/42/season/2".
  const QUrl url = externalURL(hosts().tmdbAPI, "/3" + path, encodedQuery(params));
  if (!url.isValid()) throw ExternalMetadataFailure::malformed();
  co_return co_await fetchJSON(makeRequest(url));
}

// Unlike the TMDB and Spotify lookups, this one goes ahead without a key of the user's; if there
// is one, it joins the parameters of either route.
QCoro::Task<nlohmann::json> ExternalMetadataService::lookupBooks(QStringList parts, ExternalQuery query,
                                                                 ExternalOwnKeys keys) {
  Items params;
  const QString kind = parts.value(0);
  QByteArray path;
  if (kind == QLatin1String("search")) {
    params.append({QStringLiteral("q"), query.value(QStringLiteral("query"))});
    params.append(
        {QStringLiteral("maxResults"), query.value(QStringLiteral("maxResults"), QStringLiteral("20"))});
    path = "/books/v1/volumes";
  } else if (kind == QLatin1String("volume")) {
    // The id is one path segment: encoded whole, and no dot segment.
    const QString id = query.value(QStringLiteral("id"));
    // Percent encoding leaves dots as they are, so a lone "." or ".." would be read as a step in
    // the path. A slash is encoded: "a/b" becomes "a%2Fb".
    if (id == QLatin1String(".") || id == QLatin1String("..")) throw ExternalMetadataFailure::malformed();
    path = "/books/v1/volumes/" + QUrl::toPercentEncoding(id);
  } else {
    throw ExternalMetadataFailure::unconfigured(QStringLiteral("That Books lookup"));
  }
  if (keys.googleBooks) params.append({QStringLiteral("key"), *keys.googleBooks});
  const QUrl url = externalURL(hosts().googleBooks, path, encodedQuery(params));
  if (!url.isValid()) throw ExternalMetadataFailure::malformed();
  co_return co_await fetchJSON(makeRequest(url));
}

// Four routes share the client id check: auth-config answers from the id alone, token exchanges a
// code or refreshes the user's link, track and search read the catalog with an application token.
// All but auth-config need the client secret too; search leaves that check to
// spotifyClientCredentialsToken.
QCoro::Task<nlohmann::json> ExternalMetadataService::lookupSpotify(QStringList parts, ExternalQuery query,
                                                                   std::optional<nlohmann::json> body,
                                                                   ExternalOwnKeys keys) {
  if (!keys.spotifyClientID) throw ExternalMetadataFailure::unconfigured(QStringLiteral("Spotify"));
  const QString clientID = *keys.spotifyClientID;
  const QString kind = parts.value(0);
  if (kind.isEmpty()) throw ExternalMetadataFailure::unconfigured(QStringLiteral("That Spotify lookup"));
  // No network here: the caller gets the client id and the redirect address, the same constant
  // that the code exchange sends below.
  if (kind == QLatin1String("auth-config")) {
    nlohmann::json config = nlohmann::json::object();
    config["clientId"] = clientID.toStdString();
    config["redirectUri"] = std::string(kSpotifyRedirectURI);
    co_return config;
  }
  // Kept as a copy, so the request and the fallback links use the same hosts on both sides of a
  // wait.
  const ExternalHosts endpoints = hosts();
  if (kind == QLatin1String("token")) {
    if (!keys.spotifyClientSecret) throw ExternalMetadataFailure::unconfigured(QStringLiteral("Spotify"));
    Items form{{QStringLiteral("client_id"), clientID}};
    if (!body || !body->is_object() || !body->contains("grantType") || !(*body)["grantType"].is_string())
      throw ExternalMetadataFailure::unconfigured(QStringLiteral("That Spotify grant"));
    const QString grant = coding::textMember(*body, "grantType");
    if (grant == QLatin1String("authorization_code")) {
      form.append({QStringLiteral("grant_type"), QStringLiteral("authorization_code")});
      form.append({QStringLiteral("code"), coding::textMember(*body, "code")});
      // PKCE: Spotify compares this verifier with the challenge sent at sign-in, so it must be the
      // one made for that sign-in.
      form.append({QStringLiteral("code_verifier"), coding::textMember(*body, "codeVerifier")});
      // OAuth requires the same redirect address here as in the authorization request; another one
      // makes the exchange fail.
      form.append({QStringLiteral("redirect_uri"), QString::fromLatin1(kSpotifyRedirectURI)});
    } else if (grant == QLatin1String("refresh_token")) {
      form.append({QStringLiteral("grant_type"), QStringLiteral("refresh_token")});
      form.append({QStringLiteral("refresh_token"), coding::textMember(*body, "refreshToken")});
    } else {
      throw ExternalMetadataFailure::unconfigured(QStringLiteral("That Spotify grant"));
    }
    const nlohmann::json answer = co_await requestSpotifyToken(form, clientID, *keys.spotifyClientSecret);
    co_return spotifyTokenObject(answer);
  }
  if (kind == QLatin1String("track")) {
    // The id goes into the path: only base-62 ids are accepted.
    const QString id = query.value(QStringLiteral("id"));
    if (!keys.spotifyClientSecret) throw ExternalMetadataFailure::unconfigured(QStringLiteral("Spotify"));
    // Tested before the token is fetched, so a bad id costs no request.
    if (!isSpotifyId(id)) throw ExternalMetadataFailure::malformed();
    const QString token = co_await spotifyClientCredentialsToken(clientID, keys.spotifyClientSecret);
    const QUrl url = externalURL(endpoints.spotifyAPI, "/v1/tracks/" + id.toUtf8());
    if (!url.isValid()) throw ExternalMetadataFailure::malformed();
    QNetworkRequest request = makeRequest(url);
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    const nlohmann::json answer = co_await fetchJSON(request);
    // An answer without a usable id or name becomes a null result, not a failure.
    co_return spotifyTrackObject(answer, endpoints.spotifyOpen).value_or(nlohmann::json(nullptr));
  }
  if (kind == QLatin1String("search")) {
    const QString token = co_await spotifyClientCredentialsToken(clientID, keys.spotifyClientSecret);
    const QString type = query.value(QStringLiteral("type")) == QLatin1String("album")
                             ? QStringLiteral("album")
                             : QStringLiteral("track");
    const Items items{{QStringLiteral("q"), query.value(QStringLiteral("query"))},
                      {QStringLiteral("type"), type},
                      {QStringLiteral("limit"), query.value(QStringLiteral("limit"), QStringLiteral("5"))}};
    const QUrl url = externalURL(endpoints.spotifyAPI, "/v1/search", encodedQuery(items));
    if (!url.isValid()) throw ExternalMetadataFailure::malformed();
    QNetworkRequest request = makeRequest(url);
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    const nlohmann::json answer = co_await fetchJSON(request);
    const std::string member = type.toStdString() + "s";
    nlohmann::json list = nlohmann::json::array();
    // answer is const, and operator[] on a const object has no defined result for a missing key,
    // so contains() has to come first at each level. An answer of another shape gives an empty
    // list.
    if (answer.is_object() && answer.contains(member) && answer[member].is_object() &&
        answer[member].contains("items") && answer[member]["items"].is_array()) {
      for (const auto& item : answer[member]["items"]) {
        if (!item.is_object()) continue;
        if (type == QLatin1String("album")) {
          // Albums pass through with Spotify's own field names, while tracks are reshaped. Tracks
          // without id or name are dropped, so the list can be shorter than the limit.
          list.push_back(item);
        } else if (auto track = spotifyTrackObject(item, endpoints.spotifyOpen)) {
          list.push_back(std::move(*track));
        }
      }
    }
    co_return list;
  }
  throw ExternalMetadataFailure::unconfigured(QStringLiteral("That Spotify lookup"));
}

// Sends a grant to Spotify's token endpoint, for the user's code and refresh grants as well as for
// the application's own token. The caller fills the form; this adds the client's identity in the
// header.
QCoro::Task<nlohmann::json> ExternalMetadataService::requestSpotifyToken(Items form, QString clientID,
                                                                         QString clientSecret) {
  const QUrl url = externalURL(hosts().spotifyAccounts, "/api/token");
  if (!url.isValid()) throw ExternalMetadataFailure::malformed();
  QNetworkRequest request = makeRequest(url);
  request.setHeader(QNetworkRequest::ContentTypeHeader,
                    QByteArrayLiteral("application/x-www-form-urlencoded"));
  // HTTP Basic joins id and secret with a colon before encoding: "a" and "b" give "a:b", sent as
  // "YTpi".
  request.setRawHeader("Authorization",
                       "Basic " + (clientID + QLatin1Char(':') + clientSecret).toUtf8().toBase64());
  co_return co_await fetchJSON(request, QByteArrayLiteral("POST"), encodedQuery(form));
}

// Gets a token for the application itself, tied to no user, which is enough for catalog reads.
// Nothing is cached here: each call is a request of its own, so a completed track or search lookup
// takes two.
QCoro::Task<QString> ExternalMetadataService::spotifyClientCredentialsToken(
    QString clientID, std::optional<QString> clientSecret) {
  if (!clientSecret) throw ExternalMetadataFailure::unconfigured(QStringLiteral("Spotify"));
  Items form;
  form.append({QStringLiteral("grant_type"), QStringLiteral("client_credentials")});
  const nlohmann::json answer = co_await requestSpotifyToken(form, clientID, *clientSecret);
  if (!answer.is_object() || !answer.contains("access_token") || !answer["access_token"].is_string())
    throw ExternalMetadataFailure::malformed();
  co_return QString::fromStdString(answer["access_token"].get<std::string>());
}

}  // namespace mivo
