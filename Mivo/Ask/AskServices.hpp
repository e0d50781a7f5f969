// The Ask side of the application, built once by the composition root over the real services:
// the bookmark service's Ask calls, its search and its published list, the settings, the backend
// mode and account, the command-line agent service and the on-device model. It holds the
// persisted engine choice ("homeComposer.selectedAgentID.v2", shared with the home page), builds
// the engine menu and offers the views' small helpers (copy, links). QML reaches it as the
// singleton "Ask" of module "Mivo.Ask". Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QObject>
#include <QVariantList>
#include <functional>
#include <vector>

#include "Data/BackendMode.hpp"
#include "Data/QmlInstance.hpp"

class QThreadPool;

namespace mivo {

struct AgentMenuEntry;
class BookmarkAsk;
class BookmarkList;
class BookmarkSearch;
class LocalCLIService;
class OnDeviceModel;
class UserDefaults;

class AskServices : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(Ask)
  QML_SINGLETON
  Q_PROPERTY(QString selectedAgentID READ selectedAgentID NOTIFY agentChanged)
  Q_PROPERTY(QString agentName READ agentName NOTIFY agentChanged)
  Q_PROPERTY(QString agentSymbol READ agentSymbol NOTIFY agentChanged)
  Q_PROPERTY(QVariantList agentMenu READ agentMenu NOTIFY agentChanged)
  Q_PROPERTY(int saveCount READ saveCount NOTIFY saveCountChanged)
  Q_PROPERTY(QString saveCountText READ saveCountText NOTIFY saveCountChanged)

 public:
  struct Context {
    // The bookmark service's Ask calls, its search and its published list.
    BookmarkAsk& asks;
    BookmarkSearch& searches;
    const BookmarkList& saves;
    UserDefaults& defaults;
    BackendContext backend;
    LocalCLIService& localCLI;
    OnDeviceModel& onDevice;
    // Whether the backend is the self-host server; by default read from the settings.
    std::function<bool()> selfHostedBackend = nullptr;
    // Where the account is read (the keychain may wait for the user); the global pool when null.
    QThreadPool* pool = nullptr;
  };

  explicit AskServices(Context context, QObject* parent = nullptr);
  static AskServices* create(QQmlEngine* engine, QJSEngine*) { return qmlInstance<AskServices>(engine); }

  BookmarkAsk& asks() { return context_.asks; }
  BookmarkSearch& searches() { return context_.searches; }
  const BookmarkList& saves() const { return context_.saves; }
  LocalCLIService& localCLI() { return context_.localCLI; }
  OnDeviceModel& onDevice() { return context_.onDevice; }
  bool isSelfHostedBackend() const;
  // The account that owns the local data, read off the main thread; none when the keychain
  // could not tell.
  QCoro::Task<std::optional<QString>> currentAccount() const;

  QString selectedAgentID() const;
  QString agentName() const;
  QString agentSymbol() const;
  // [{agentID, label, symbol, enabled, dividerBefore}] from the current states.
  QVariantList agentMenu() const;
  int saveCount() const;
  QString saveCountText() const;

  // Stores an engine choice: "mivo", "ondevice" or a supported agent's id (which also becomes the
  // agent service's choice). Any other id is refused and nothing is written.
  Q_INVOKABLE bool chooseAgent(const QString& agentID);
  // The row of agentMenu that Down (`step` 1) or Up (-1) highlights after `from` (-1: none yet).
  Q_INVOKABLE int nextAgentMenuRow(int from, int step) const;
  // Starts tool detection again (the menu is about to show).
  Q_INVOKABLE void refreshAgents();
  Q_INVOKABLE void copyText(const QString& text) const;
  // Opens an answer's link when it is http, https or mailto.
  Q_INVOKABLE bool openLink(const QString& link) const;
  Q_INVOKABLE bool canSubmit(const QString& prompt) const;
  // The home chat's sources panel: the sources of `messages` (each a map with a "sources" list
  // of maps with an "id"), each id once at its first place.
  Q_INVOKABLE QVariantList referencedSources(const QVariantList& messages) const;
  // The lines of an answer: [{kind, html}] with the inline Markdown rendered to the safe subset.
  Q_INVOKABLE QVariantList markdownLines(const QString& text) const;
  // "1 source", "2 sources".
  Q_INVOKABLE QString sourceCountText(int count) const;
  // The placeholder glyph of a resource type ("Movie", "TV Show", "Book", others).
  Q_INVOKABLE QString typeGlyph(const QString& type) const;

 Q_SIGNALS:
  void agentChanged();
  void saveCountChanged();

 private:
  std::vector<AgentMenuEntry> agentEntries() const;

  Context context_;
};

}  // namespace mivo
