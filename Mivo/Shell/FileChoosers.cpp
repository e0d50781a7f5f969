/*
 * Passes each request to a static QFileDialog function without a parent window and returns its
 * answer unchanged.
 */
#include "Shell/FileChoosers.hpp"

#include <QDir>
#include <QFileDialog>

namespace mivo {

QStringList chooseFilesToOpen(const QString& title, const QString& filter) {
  return QFileDialog::getOpenFileNames(nullptr, title, QDir::homePath(), filter);
}

QString chooseFileToOpen(const QString& title, const QString& filter) {
  return QFileDialog::getOpenFileName(nullptr, title, QDir::homePath(), filter);
}

QString chooseFileToSave(const QString& title, const QString& suggestedName, const QString& filter) {
  // The name is joined to the home path, so "a.txt" is suggested inside it; an absolute
  // suggestedName would replace the home folder.
  return QFileDialog::getSaveFileName(nullptr, title, QDir::home().filePath(suggestedName), filter);
}

QString chooseFolder(const QString& title) {
  return QFileDialog::getExistingDirectory(nullptr, title, QDir::homePath());
}

}  // namespace mivo
