// Every file chooser opens in the user's home folder, whatever folder the application was started
// from: each kind is opened for real and read while it is shown, then cancelled.
#include <QApplication>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "Shell/FileChoosers.hpp"

using namespace mivo;

namespace {

struct Shown {
  QString folder;
  QStringList selected;
};

// Opens a chooser and reads the dialog it shows before cancelling it.
Shown readWhileShown(const std::function<void()>& open) {
  Shown shown;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&shown, &poll] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    shown.folder = dialog->directory().absolutePath();
    shown.selected = dialog->selectedFiles();
    poll.stop();
    dialog->reject();
  });
  poll.start();
  open();
  return shown;
}

}  // namespace

class FileChoosersTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void everyChooserOpensAtHome() {
    QTemporaryDir home;
    QTemporaryDir elsewhere;
    qputenv("HOME", QFile::encodeName(home.path()));
    QVERIFY(QDir::setCurrent(elsewhere.path()));
    const QString expected = QDir(home.path()).absolutePath();
    struct Case {
      const char* name;
      std::function<QString()> open;  // the answer: empty after a cancel
    };
    const std::vector<Case> cases{
        {"files to open", [] { return chooseFilesToOpen(QStringLiteral("Import")).join(u'|'); }},
        {"a file to open",
         [] { return chooseFileToOpen(QStringLiteral("Import"), QStringLiteral("HTML (*.html)")); }},
        {"a file to save",
         [] { return chooseFileToSave(QStringLiteral("Export"), QStringLiteral("note.md")); }},
        {"a folder", [] { return chooseFolder(QStringLiteral("Backup folder")); }},
    };
    for (const Case& c : cases) {
      QString answer = QStringLiteral("unset");
      const Shown shown = readWhileShown([&] { answer = c.open(); });
      QVERIFY2(QDir(shown.folder).absolutePath() == expected, c.name);
      QVERIFY2(answer.isEmpty(), c.name);
    }
    const Shown save =
        readWhileShown([] { chooseFileToSave(QStringLiteral("Export"), QStringLiteral("note.md")); });
    QCOMPARE(save.selected, QStringList{QDir(home.path()).filePath(QStringLiteral("note.md"))});
  }
};

QTEST_MAIN(FileChoosersTest)
#include "FileChoosersTest.moc"
