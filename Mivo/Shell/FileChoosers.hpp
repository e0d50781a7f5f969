// The application's file choosers: each opens in the user's home folder (a file to save is
// suggested there), never in the folder the application happened to be started from. An empty
// answer means the user cancelled. Main thread; each call is modal.
#pragma once

#include <QString>
#include <QStringList>

namespace mivo {

QStringList chooseFilesToOpen(const QString& title, const QString& filter = {});
QString chooseFileToOpen(const QString& title, const QString& filter = {});
QString chooseFileToSave(const QString& title, const QString& suggestedName, const QString& filter = {});
QString chooseFolder(const QString& title);

}  // namespace mivo
