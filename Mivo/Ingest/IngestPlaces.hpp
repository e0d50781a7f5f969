// Where the media ingestion keeps its logins and which page each sign-in window opens: the
// user's own folders and each site's sign-in page unless the composition is told otherwise
// (tests point them into a folder and at a local page of their own).
#pragma once

#include <QString>
#include <QUrl>
#include <functional>

#include "Ingest/IngestPlatforms.hpp"

namespace mivo {

struct IngestPlaces {
  QString dataFolder;  // where the cookie file lies; empty: the user's data folder
  QString webFolder;   // the sign-in web profile's data; empty: the web engine's folder for it
  std::function<QUrl(SignInPlatform)> loginPage;  // empty: each site's own sign-in page
};

}  // namespace mivo
