// The console's lines of the messages logged while a `ConsoleLines` lives, each as the console
// writes it ("[<tag>] <text>"); the messages still reach the handler installed before
// (QtTest's, so its ignoreMessage holds). One at a time, made and ended on the test's main thread;
// messages may come from any thread meanwhile.
#pragma once

#include <QByteArrayView>
#include <QStringList>
#include <QtGlobal>

namespace mivo::testing {

class ConsoleLines {
 public:
  ConsoleLines();
  ~ConsoleLines();
  ConsoleLines(const ConsoleLines&) = delete;
  ConsoleLines& operator=(const ConsoleLines&) = delete;

  // The lines so far, in the order logged; only those of `category` and the categories under it
  // ("mivo.Capture": "mivo.Capture.Search" too) when one is given.
  QStringList lines(QByteArrayView category = {}) const;

 private:
  static void keep(QtMsgType type, const QMessageLogContext& context, const QString& text);

  QtMessageHandler previous_ = nullptr;
};

}  // namespace mivo::testing
