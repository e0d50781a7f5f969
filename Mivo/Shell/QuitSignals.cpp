/*
 * Carries a termination signal from the handler to the event loop through a socket pair. The
 * handler writes the signal number as one byte, and a notifier on the read end emits it as
 * quitRequested. The descriptors are globals because a signal handler has no object to reach, and
 * a valid write end also marks that an instance is installed.
 */
#include "Shell/QuitSignals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>

namespace mivo {
namespace {

// The write end the handler uses; -1 while no instance is installed.
std::atomic<int> gWriteFd{-1};
int gReadFd = -1;
constexpr std::array kSignals{SIGTERM, SIGINT, SIGHUP};

extern "C" void onQuitSignal(int number) {
  // write() may change errno while the interrupted code is about to read it, so the old value is
  // put back.
  const int saved = errno;
  const int fd = gWriteFd.load();
  if (fd >= 0) {
    const auto byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
  }
  errno = saved;
}

}  // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {
  std::array<int, 2> fds{-1, -1};
  if (gWriteFd.load() >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds.data()) != 0) return;
  ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
  gReadFd = fds[0];
  // Published before the handlers are installed, so that a signal arriving at once finds a
  // descriptor to write to.
  gWriteFd.store(fds[1]);
  struct sigaction action = {};
  action.sa_handler = onQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int number : kSignals) ::sigaction(number, &action, nullptr);
  notifier_ = std::make_unique<QSocketNotifier>(gReadFd, QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
    unsigned char byte = 0;
    if (::read(gReadFd, &byte, 1) == 1) Q_EMIT quitRequested(byte);
  });
}

QuitSignals::~QuitSignals() {
  // The constructor gave up, perhaps because another instance holds the pair; its handlers and
  // descriptors must stay.
  if (!notifier_) return;
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (const int number : kSignals) ::sigaction(number, &action, nullptr);
  notifier_.reset();
  const int writeFd = gWriteFd.exchange(-1);
  ::close(writeFd);
  ::close(gReadFd);
  gReadFd = -1;
}

}  // namespace mivo
