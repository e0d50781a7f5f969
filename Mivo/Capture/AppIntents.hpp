// AppIntents: the four actions a desktop shortcut or a shell runs without opening a window first,
// as `Mivo save-url|search|ask|open` command lines. A second start parses its command line,
// hands the request to the running instance over the single-instance socket and prints the
// one-line answer; the running instance performs it on the bookmark service's writes, search
// and Ask. Requests wait
// until setReady (the composition root calls it once the launch has finished and the user's own
// server runs or has given up). Main thread only.
#pragma once

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace mivo {

class BookmarkAsk;
class BookmarkSearch;
class BookmarkWrites;
class SingleInstanceGuard;
struct Bookmark;

struct AppIntentRequest {
  enum class Kind { saveURL, search, ask, open };
  Kind kind = Kind::open;
  QString text;                 // the link, the query or the question; empty for open
  std::optional<QString> note;  // save-url only
  bool operator==(const AppIntentRequest&) const = default;

  QByteArray encode() const;
  static std::optional<AppIntentRequest> decode(const QByteArray& line);
};

// A command line's reading: no intent (the application's ordinary arguments), a request, or the
// usage error to print.
struct AppIntentCommandLine {
  bool isIntent = false;
  std::optional<AppIntentRequest> request;
  QString error;
  // `arguments` without the program name.
  static AppIntentCommandLine parse(const QStringList& arguments);
  static QString usage();
};

// The answer line: the result text, or the failure's message.
struct AppIntentAnswer {
  bool ok = false;
  QString text;
  QByteArray encode() const;
  static std::optional<AppIntentAnswer> decode(const QByteArray& line);
};

// The texts the actions answer with.
QString savedURLText(const QString& bookmarkID);
QString searchResultText(const QString& query, const std::vector<Bookmark>& found);

// The start of a process: for an intent's command line (`arguments` without the program name)
// prints its usage error, or hands the request to the running instance behind `guard` (after
// `startInstance` when none runs), prints the answer (stdout, or stderr for a failure) and
// returns the exit status. None for the application's other command lines and for `open`,
// which starts or activates the application as a plain start does.
std::optional<int> runAppIntentCommandLine(const QStringList& arguments, const SingleInstanceGuard& guard,
                                           const std::function<bool()>& startInstance);

class AppIntents : public QObject {
  Q_OBJECT
 public:
  // The parts of the bookmark service the actions run on.
  struct Saves {
    BookmarkWrites& writes;
    BookmarkSearch& search;
    BookmarkAsk& ask;
  };

  AppIntents(Saves saves, std::function<void()> openWindow, QObject* parent = nullptr);

  // Requests wait until this is called.
  void setReady();
  // Performs one encoded request and replies with an encoded answer.
  void answer(const QByteArray& request, std::function<void(QByteArray)> reply);
  QCoro::Task<QString> perform(AppIntentRequest request);

 private:
  void start(const QByteArray& request, std::function<void(QByteArray)> reply);
  QCoro::Task<void> run(AppIntentRequest request, std::function<void(QByteArray)> reply);
  Saves saves_;
  std::function<void()> openWindow_;
  bool ready_ = false;
  std::vector<std::pair<QByteArray, std::function<void(QByteArray)>>> waiting_;
};

}  // namespace mivo
