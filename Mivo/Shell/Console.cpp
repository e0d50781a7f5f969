#include "Shell/Console.hpp"

#include <cstdio>
#include <mutex>

#include "mivo_base/mutex.hpp"

namespace mivo {

void consoleLine(const QString& line) {
  static mivo_base::Mutex mutex;
  const QByteArray bytes = line.toUtf8() + '\n';
  const mivo_base::MutexLock lock(mutex);
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
  std::fflush(stdout);
}

}  // namespace mivo
