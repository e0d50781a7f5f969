// SettingsComposition: the settings page as the composition root builds it: launch at login
// through an autostart entry, and the page over the services it sets (the account, privacy with
// its export panel, the caches of every area that keeps one, the agents, the theme). Main
// thread.
#pragma once

#include <functional>
#include <memory>

class QQmlEngine;

namespace mivo {

class BookmarkFeed;
class CanvasService;
class DataComposition;
class ExternalComposition;
class MacCustomCollectionStore;
class MivoImageLoader;
class NoteService;
class SettingsPage;
class ShellComposition;
class SystemLocalCLIService;
class Theme;
class V2LibraryDataAPI;
class V2MediaReadURLResolver;
class XdgAutostartLoginItem;

class SettingsComposition {
 public:
  struct Context {
    DataComposition& data;
    ShellComposition& shell;
    Theme& theme;
    MivoImageLoader& images;
    V2MediaReadURLResolver& mediaURLs;
    // The bookmark service's reset and its feed, for the cache's clearing and the reload after it.
    std::function<void()> resetSaves;
    BookmarkFeed& saves;
    V2LibraryDataAPI& libraryData;
    NoteService& notes;
    MacCustomCollectionStore& collections;
    CanvasService& canvases;
    ExternalComposition& external;
    SystemLocalCLIService& agents;
  };

  explicit SettingsComposition(Context context);
  ~SettingsComposition();

  // Hands the engine the instance behind this area's QML singleton.
  void exposeTo(QQmlEngine& engine);

  SettingsPage& page() { return *page_; }

 private:
  std::unique_ptr<XdgAutostartLoginItem> loginItem_;
  std::unique_ptr<SettingsPage> page_;
};

}  // namespace mivo
