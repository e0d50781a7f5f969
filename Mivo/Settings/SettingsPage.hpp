// SettingsPage: the settings page's frame, QML singleton `SettingsPage`: the section list for
// the backend mode, each section's chosen sub-tab (`subTabSelection`: section title → sub-tab
// title; forgotten when the page is shown afresh), the work done when the page is shown (the
// privacy profile and the music link refreshed, the launch switch read) and when the selected
// section changes (Integrations refreshes the music link), and the sections' own state objects.
// Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QObject>
#include <QVariantMap>
#include <functional>

#include "Data/QmlInstance.hpp"
#include "Settings/AboutSettings.hpp"
#include "Settings/AccountSettings.hpp"
#include "Settings/AgentSettings.hpp"
#include "Settings/AppearanceSettings.hpp"
#include "Settings/CacheSettings.hpp"
#include "Settings/FeedbackBoard.hpp"
#include "Settings/GeneralSettings.hpp"
#include "Settings/IntegrationsSettings.hpp"
#include "Settings/NotificationSettings.hpp"
#include "Settings/PrivacySettings.hpp"
#include "Settings/ServiceKeysSettings.hpp"
#include "Settings/SettingsSectionList.hpp"

namespace mivo {

class MacMusicCoordinator;
class NotificationManager;
class PrivacyService;
class SystemLocalCLIService;

class SettingsPage : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(SettingsPage)
  QML_SINGLETON
  Q_PROPERTY(mivo::SettingsSectionList* sections READ sections CONSTANT)
  Q_PROPERTY(QVariantMap subTabSelection READ subTabSelection NOTIFY subTabSelectionChanged)
  Q_PROPERTY(mivo::GeneralSettings* general READ general CONSTANT)
  Q_PROPERTY(mivo::AppearanceSettings* appearance READ appearance CONSTANT)
  Q_PROPERTY(mivo::AccountSettings* account READ account CONSTANT)
  Q_PROPERTY(mivo::CacheSettings* cache READ cache CONSTANT)
  Q_PROPERTY(mivo::NotificationSettings* notifications READ notifications CONSTANT)
  Q_PROPERTY(mivo::PrivacySettings* privacy READ privacy CONSTANT)
  Q_PROPERTY(mivo::ServiceKeysSettings* serviceKeys READ serviceKeys CONSTANT)
  Q_PROPERTY(mivo::AboutSettings* about READ about CONSTANT)
  Q_PROPERTY(mivo::AgentSettings* agents READ agents CONSTANT)
  Q_PROPERTY(mivo::IntegrationsSettings* integrations READ integrations CONSTANT)
  Q_PROPERTY(mivo::FeedbackBoard* feedback READ feedback NOTIFY feedbackChanged)

 public:
  struct Dependencies {
    std::function<bool()> selfHosted;
    LoginItemService& loginItem;
    UserDefaults& defaults;
    Theme& theme;
    AuthService& auth;
    NotificationManager& notifications;
    PrivacyService* privacy = nullptr;     // the profile refreshed when the page is shown
    MacMusicCoordinator* music = nullptr;  // the music link refreshed when shown and for Integrations
    CacheSettings::Dependencies cache;
    PrivacySettings::Dependencies privacyActions;
    SelfHostSecretStore& secrets;
    QThreadPool& pool;
    QString productSite;
    QString version;
    QString build;
    V2DynamicAPI& api;
    SystemLocalCLIService& agents;
  };

  explicit SettingsPage(Dependencies deps, QObject* parent = nullptr);
  static SettingsPage* create(QQmlEngine* engine, QJSEngine*) { return qmlInstance<SettingsPage>(engine); }

  SettingsSectionList* sections() { return &sections_; }
  GeneralSettings* general() { return &general_; }
  AppearanceSettings* appearance() { return &appearance_; }
  AccountSettings* account() { return &account_; }
  CacheSettings* cache() { return &cache_; }
  NotificationSettings* notifications() { return &notifications_; }
  PrivacySettings* privacy() { return &privacyActions_; }
  ServiceKeysSettings* serviceKeys() { return &serviceKeys_; }
  AboutSettings* about() { return &about_; }
  AgentSettings* agents() { return &agents_; }
  IntegrationsSettings* integrations() { return &integrations_; }
  // The board of the page shown now; a new page makes a new one.
  FeedbackBoard* feedback() { return feedback_.get(); }
  QVariantMap subTabSelection() const { return subTabSelection_; }

  // The page was shown with `section` selected: fresh view state and the appearance work.
  Q_INVOKABLE void pageShown(const QString& section);
  // The selected section is now `section`; the same section again does nothing.
  Q_INVOKABLE void sectionSelected(const QString& section);
  Q_INVOKABLE void setSubTab(const QString& sectionTitle, const QString& title);
  // The title and subtitle of the section `key`; empty for an unknown key.
  Q_INVOKABLE QString sectionTitle(const QString& key) const;
  Q_INVOKABLE QString sectionSubtitle(const QString& key) const;
  // A section's content in a page `pageWidth` wide lies in a block at most 840 wide, centred, and
  // inset 34 at its sides: how far the content begins from the page's left edge.
  Q_INVOKABLE qreal contentInset(qreal pageWidth) const;
  // How wide a section row's help may be to lie beside the row without reaching the content of a
  // page `pageWidth` wide, the row ending `besideList` before the list's right edge; 0 when the
  // page leaves too little room for a tip there.
  Q_INVOKABLE qreal sectionHelpRoom(qreal besideList, qreal pageWidth) const;

 Q_SIGNALS:
  void subTabSelectionChanged();
  void feedbackChanged();

 private:
  QCoro::Task<void> appearanceTask();

  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  MacMusicCoordinator* music_;
  PrivacyService* privacy_;
  SettingsSectionList sections_;
  GeneralSettings general_;
  AppearanceSettings appearance_;
  AccountSettings account_;
  CacheSettings cache_;
  NotificationSettings notifications_;
  PrivacySettings privacyActions_;
  ServiceKeysSettings serviceKeys_;
  AboutSettings about_;
  AgentSettings agents_;
  IntegrationsSettings integrations_;
  FeedbackBoard::Dependencies feedbackDeps_;
  std::unique_ptr<FeedbackBoard> feedback_;
  QVariantMap subTabSelection_;
  QString selected_;
};

}  // namespace mivo
