#include "Data/ThreadCryptoState.hpp"

#include <openssl/crypto.h>

#include <QThread>

namespace mivo {

void releaseCryptoStateWhenThreadEnds(QThread& thread) {
  // `finished` is emitted in the ending thread itself, before its waiters wake.
  QObject::connect(&thread, &QThread::finished, &thread, [] { OPENSSL_thread_stop(); }, Qt::DirectConnection);
}

void releaseCryptoStateWhenThreadEnds() {
  thread_local bool hooked = false;
  if (hooked) return;
  hooked = true;
  if (QThread* thread = QThread::currentThread()) releaseCryptoStateWhenThreadEnds(*thread);
}

}  // namespace mivo
