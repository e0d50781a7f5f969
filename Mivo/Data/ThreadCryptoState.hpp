// Frees OpenSSL's state of a thread (its error queue, its random generators) as the thread's
// QThread finishes. The library frees that state itself from a thread-exit destructor, which runs
// after the QThread has woken whoever waits for it: a pool or thread ended at exit was still
// freeing it when the process ended. Any thread may call either function.
#pragma once

class QThread;

namespace mivo {

// Hooks the calling thread's QThread (a pool's worker); once per thread, later calls cost a read.
// On the main thread, whose QThread never finishes, nothing changes.
void releaseCryptoStateWhenThreadEnds();

// Hooks `thread` before it starts: its state is freed in the thread as it finishes.
void releaseCryptoStateWhenThreadEnds(QThread& thread);

}  // namespace mivo
