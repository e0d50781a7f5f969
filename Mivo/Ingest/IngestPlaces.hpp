// Where the media ingestion keeps its logins and its working folders, which page each sign-in
// window opens, which addresses its downloader may reach and what decides whether the sign-in web
// engine can start: the user's own folders, each site's sign-in page, public addresses and this
// process unless the composition is told otherwise (tests point them into a folder and at local
// pages of their own).
#pragma once

#include <QString>
#include <QUrl>
#include <functional>

#include "Ingest/IngestPlatforms.hpp"
#include "Ingest/SignInWebEngine.hpp"
#include "mivo_base/address_rule.hpp"

namespace mivo {

struct IngestPlaces {
  QString dataFolder;  // where the cookie file lies; empty: the user's data folder
  QString webFolder;   // the sign-in web profile's data; empty: the web engine's folder for it
  std::function<QUrl(SignInPlatform)> loginPage;  // empty: each site's own sign-in page
  QString temporaryFolder = {};  // where downloads are worked on; empty: the system's temporary folder
  std::function<SignInWebEngineFacts()> webEngineFacts = {};  // empty: this process's
  // Which addresses the downloader's connections may reach; empty: public ones only.
  std::function<bool(const mivo_base::address::Address&)> reachable = {};
};

}  // namespace mivo
