// A stand-in for the application's start: takes the single-instance guard in the folder given
// as the first argument, then either hands its activation to the running instance and exits 0,
// or holds the lock for the number of milliseconds given second, reporting activations. A third
// argument "silent" holds the lock without listening, as an instance does that is dying or hung.
// SIGTERM quits it as the application does. Its own lines (above) and the guard's log lines, through
// the console as the application's, are on standard output.
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

#include "Shell/Console.hpp"
#include "Shell/QuitSignals.hpp"
#include "Shell/SingleInstanceGuard.hpp"

int main(int argc, char* argv[]) {
  mivo::installConsoleLog();
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 3) return 2;
  mivo::SingleInstanceGuard guard(args.at(1));
  const bool silent = args.size() > 3 && args.at(3) == QLatin1String("silent");
  if (!guard.acquireOrHandOver(
          [&guard] { return mivo::InstanceActivationChannel::requestActivation(guard.socketPath()); }))
    return 0;
  mivo::QuitSignals quitSignals;
  QObject::connect(&quitSignals, &mivo::QuitSignals::quitRequested, &app, &QCoreApplication::quit);
  mivo::InstanceActivationChannel channel(guard.socketPath());
  if (!silent) channel.listen();
  QObject::connect(&channel, &mivo::InstanceActivationChannel::activationRequested, [] {
    std::puts("activated");
    std::fflush(stdout);
  });
  std::puts("primary");
  std::fflush(stdout);
  QTimer::singleShot(args.at(2).toInt(), &app, &QCoreApplication::quit);
  const int status = QCoreApplication::exec();
  guard.release();
  return status;
}
