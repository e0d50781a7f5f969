// MarkdownImporter: one note per Markdown file. A leading front-matter block gives the tags and
// properties, a first line "# Title" the title (else the file name), the rest the body. Each
// note is created through NoteService and then receives its tags and properties with one patch
// (through the offline outbox when the server cannot be reached). Files larger than
// kMaxFileBytes are refused before they are read. A note whose tags could not be written still
// counts as created and is listed under tagsNotApplied. Files are read on the thread pool; the
// rest runs on the main thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <optional>
#include <utility>

namespace mivo {

class NoteService;

struct ParsedMarkdownNote {
  QString title;
  QString body;
  QStringList tags;
  QMap<QString, QString> properties;
  bool operator==(const ParsedMarkdownNote&) const = default;
};

struct MarkdownImportResult {
  QStringList createdIds;      // in file order
  QStringList failedFiles;     // local paths, in file order
  QStringList tagsNotApplied;  // local paths of created notes whose tags and properties are missing
};

class MarkdownImporter : public QObject {
  Q_OBJECT
 public:
  static constexpr qint64 kMaxFileBytes = qint64{10} * 1024 * 1024;

  MarkdownImporter(NoteService& notes, QThreadPool& pool, QObject* parent = nullptr);

  // Never fails as a whole: every path ends in createdIds or failedFiles.
  QCoro::Task<MarkdownImportResult> importFiles(QStringList paths);

  static ParsedMarkdownNote parse(QString text, const QString& fallbackTitle);
  // The front-matter text (none without a block) and the rest of the text.
  static std::pair<std::optional<QString>, QString> splitFrontMatter(const QString& text);
  static std::pair<QStringList, QMap<QString, QString>> parseFrontMatter(const QString& frontMatter);

 Q_SIGNALS:
  // An import of the given files began / ended (for progress in the window).
  void importStarted(int fileCount);
  void importFinished(int created, int failed);

 private:
  NoteService& notes_;
  QThreadPool& pool_;
};

}  // namespace mivo
