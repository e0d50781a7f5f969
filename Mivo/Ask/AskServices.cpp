/*
 * Joins the engine choice, the engine menu and small view helpers in one object that QML binds to.
 * The getters read the settings and services anew on each call, so a bound view is current only if
 * agentChanged or saveCountChanged makes it read again. The constructor forwards the services'
 * signals to these two, and chooseAgent and refreshAgents raise agentChanged themselves. The menu
 * and its keyboard steps both take their rows from agentEntries, so they number them alike.
 */
#include "Ask/AskServices.hpp"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

#include "Ask/AskEngineRules.hpp"
#include "Ask/AskMarkdown.hpp"
#include "Ask/AskMarkdownRows.hpp"
#include "Ask/ComposerRules.hpp"
#include "Ask/LocalEngines.hpp"
#include "Bookmarks/BookmarkList.hpp"
#include "Data/OffMain.hpp"
#include "Platform/UserDefaults.hpp"

namespace mivo {

AskServices::AskServices(Context context, QObject* parent) : QObject(parent), context_(std::move(context)) {
  connect(&context_.saves, &BookmarkList::bookmarksChanged, this, &AskServices::saveCountChanged);
  connect(&context_.localCLI, &LocalCLIService::statusesChanged, this, &AskServices::agentChanged);
  connect(&context_.onDevice, &OnDeviceModel::statusChanged, this, &AskServices::agentChanged);
}

bool AskServices::isSelfHostedBackend() const {
  // A function given in the context wins over the settings. The mivo:: prefix is needed because
  // this method's name hides the free function.
  return context_.selfHostedBackend ? context_.selfHostedBackend()
                                    : mivo::isSelfHostedBackend(context_.defaults);
}

QCoro::Task<std::optional<QString>> AskServices::currentAccount() const {
  // The read runs on a pool thread, so the lambda carries its own copy of the backend and not
  // `this`.
  const BackendContext backend = context_.backend;
  auto read = [backend] { return currentAccountID(backend); };
  co_return co_await offMain(context_.pool ? *context_.pool : *QThreadPool::globalInstance(),
                             std::move(read));
}

QString AskServices::selectedAgentID() const {
  // The stored id is returned as it is, without a check that it is still known; agentName and
  // agentSymbol pass it through effectiveAgentID, so they may describe another engine than this
  // id.
  return context_.defaults.string(QString::fromLatin1(kSelectedAgentKey))
      .value_or(QString::fromLatin1(kBackendAgentID));
}

QString AskServices::agentName() const { return agentDisplayName(selectedAgentID(), isSelfHostedBackend()); }

QString AskServices::agentSymbol() const {
  return mivo::agentSymbol(selectedAgentID(), isSelfHostedBackend());
}

std::vector<AgentMenuEntry> AskServices::agentEntries() const {
  const LocalCLIService& cli = context_.localCLI;
  // The lookup holds `cli` by reference, which is enough because agentMenuEntries uses it only
  // until it returns.
  return agentMenuEntries(isSelfHostedBackend(), context_.onDevice.isReady(),
                          [&cli](const QString& id) { return cli.status(id); });
}

int AskServices::nextAgentMenuRow(int from, int step) const {
  // The step is reduced to 1 or -1, with 0 counted as Down: a step of 0 would keep the search on
  // one disabled row for ever.
  return nextEnabledAgentEntry(agentEntries(), from, step < 0 ? -1 : 1);
}

QVariantList AskServices::agentMenu() const {
  QVariantList rows;
  for (const AgentMenuEntry& entry : agentEntries()) {
    rows.push_back(QVariantMap{{QStringLiteral("agentID"), entry.agentID},
                               {QStringLiteral("label"), entry.label},
                               {QStringLiteral("symbol"), entry.symbol},
                               {QStringLiteral("enabled"), entry.enabled},
                               {QStringLiteral("dividerBefore"), entry.dividerBefore}});
  }
  return rows;
}

int AskServices::saveCount() const { return static_cast<int>(context_.saves.librarySize()); }

QString AskServices::saveCountText() const { return mivo::saveCountText(saveCount()); }

bool AskServices::chooseAgent(const QString& agentID) {
  const bool builtIn =
      agentID == QLatin1String(kBackendAgentID) || agentID == QLatin1String(kOnDeviceAgentID);
  // The check comes before both writes, so a refused id leaves the settings and the agent service
  // as they were.
  if (!builtIn && !LocalCLIProvider::find(agentID)) return false;
  context_.defaults.setString(QString::fromLatin1(kSelectedAgentKey), agentID);
  // A built-in choice skips this, so the agent service keeps the command-line agent chosen last.
  if (!builtIn) context_.localCLI.setSelectedProviderID(agentID);
  Q_EMIT agentChanged();
  return true;
}

void AskServices::refreshAgents() {
  context_.localCLI.refresh();
  // Bound views read the menu at once with the states known now; when statusesChanged comes later,
  // the constructor's connection makes them read it again.
  Q_EMIT agentChanged();
}

void AskServices::copyText(const QString& text) const {
  if (QClipboard* clipboard = QGuiApplication::clipboard()) {
    clipboard->clear();
    clipboard->setText(text);
  }
}

bool AskServices::openLink(const QString& link) const {
  // Strict parsing makes a malformed link invalid, where the tolerant mode would try to repair it.
  // The tests below run from left to right, so the desktop gets the URL only after isOpenableLink
  // accepts it; false can also mean that the desktop could not open it.
  const QUrl url(link, QUrl::StrictMode);
  return url.isValid() && isOpenableLink(url) && QDesktopServices::openUrl(url);
}

bool AskServices::canSubmit(const QString& prompt) const { return canSubmitPrompt(prompt); }

QVariantList AskServices::referencedSources(const QVariantList& messages) const {
  // A missing or null value becomes nullopt, while an empty string stays a present, empty value.
  // That is why the thumbnail needs its own isEmpty test below: AskMessagesModel writes an absent
  // thumbnail as an empty string.
  auto text = [](const QVariantMap& map, const char* key) -> std::optional<QString> {
    const QVariant value = map.value(QLatin1String(key));
    return value.isValid() && !value.isNull() ? std::optional<QString>(value.toString()) : std::nullopt;
  };
  std::vector<std::vector<SourceBookmarkCard>> perMessage;
  for (const QVariant& message : messages) {
    auto& cards = perMessage.emplace_back();
    for (const QVariant& source : message.toMap().value(QStringLiteral("sources")).toList()) {
      const QVariantMap map = source.toMap();
      const auto thumbnail = text(map, "thumbnailUrl");
      // A source without an id gets an empty one, so of several such sources only the first stays
      // in the result.
      cards.push_back(
          {text(map, "id").value_or(QString()), text(map, "title").value_or(QString()),
           thumbnail && !thumbnail->isEmpty() ? std::optional<QUrl>(QUrl(*thumbnail)) : std::nullopt,
           text(map, "thumbnailMediaObjectId"), text(map, "category")});
    }
  }
  QVariantList rows;
  for (const SourceBookmarkCard& card : mivo::referencedSources(perMessage)) {
    rows.push_back(QVariantMap{
        {QStringLiteral("id"), card.id},
        {QStringLiteral("title"), card.title},
        {QStringLiteral("thumbnailUrl"), card.thumbnailUrl ? card.thumbnailUrl->toString() : QString()},
        {QStringLiteral("thumbnailMediaObjectId"), card.thumbnailMediaObjectId.value_or(QString())},
        {QStringLiteral("category"), card.category.value_or(QString())}});
  }
  return rows;
}

QVariantList AskServices::markdownLines(const QString& text) const { return markdownRowList(text); }

QString AskServices::sourceCountText(int count) const { return mivo::sourceCountText(count); }

QString AskServices::typeGlyph(const QString& type) const { return resourceTypeGlyph(type); }

}  // namespace mivo
