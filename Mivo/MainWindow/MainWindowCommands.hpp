// MainWindowCommands: the app-wide commands the main window answers, one signal each, named as
// the application's command hub names them. A payload is taken only when it is a text. The
// composition root forwards the hub's signals here; tests emit them directly. Main thread.
#pragma once

#include <QObject>
#include <QVariant>

namespace mivo {

class MainWindowCommands : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
 Q_SIGNALS:
  void toggleCommandBar();
  void toggleInspector();
  void toggleAskMivo(const QVariant& question);
  void enrichmentDidWrite();  // "mivo.selfHost.enrichmentDidWrite"
  void setListView();
  void setGridView();
  void showImport();
  void navigateToCategory(const QVariant& name);
  void openNote(const QVariant& noteID);
  void openToday();
  void showTemplatePicker();
  void openSettingsInMainWindow();
  void openTag(const QVariant& tag);
  void openBookmark(const QVariant& saveID);
  void openAllSaves();
};

}  // namespace mivo
