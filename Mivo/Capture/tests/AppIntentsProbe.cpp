// A second start of the application for AppIntentsTest: runs the application's command-line
// intent handling over the user's runtime folder, where the test is the running instance. A
// start of a new instance is refused, so that a missing primary shows.
#include <QCoreApplication>

#include "Capture/AppIntents.hpp"
#include "Shell/Console.hpp"
#include "Shell/SingleInstanceGuard.hpp"

int main(int argc, char* argv[]) {
  mivo::installConsoleLog();
  QCoreApplication app(argc, argv);
  mivo::SingleInstanceGuard guard;
  const auto status =
      mivo::runAppIntentCommandLine(QCoreApplication::arguments().mid(1), guard, [] { return false; });
  return status.value_or(3);
}
