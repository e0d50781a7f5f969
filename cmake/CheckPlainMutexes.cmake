# cmake -DLIST=<file naming one source per line> -DROOT=<source dir> -DSTAMP=<file> -P CheckPlainMutexes.cmake
# fails when a source declares a mutex or condition variable that clang's thread-safety analysis
# cannot see (std::mutex and its kin, std::condition_variable, Qt's mutexes): members guarded by
# one are never checked. The annotated types of mivo_base/mutex.hpp stand in for them.
cmake_minimum_required(VERSION 3.25)
set(plain "std::(recursive_|timed_|recursive_timed_|shared_|shared_timed_)?mutex|std::condition_variable|QMutex|QRecursiveMutex|QReadWriteLock")
# A declaration: the type, then a name, then what ends or initialises it. The type as a template
# argument (std::unique_lock<std::mutex>), inside a longer name (QMutexLocker) or in a comment line
# does not match.
set(declaration "[^A-Za-z0-9_:<](${plain})[ \t]+[A-Za-z_][A-Za-z0-9_]*[ \t]*[;{=(]")
file(STRINGS "${LIST}" sources)
set(found 0)
foreach(source IN LISTS sources)
  file(STRINGS "${source}" lines REGEX "(${plain})[ \t]+[A-Za-z_]")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*//")
      continue()
    endif()
    if(" ${line}" MATCHES "${declaration}")
      file(RELATIVE_PATH shown "${ROOT}" "${source}")
      string(STRIP "${line}" line)
      message(SEND_ERROR "${shown}: \"${line}\" declares a mutex the thread-safety analysis cannot see; "
                         "use mivo_base::Mutex, SharedMutex or CondVar (mivo_base/mutex.hpp)")
      math(EXPR found "${found} + 1")
    endif()
  endforeach()
endforeach()
if(found EQUAL 0)
  file(TOUCH "${STAMP}")
endif()
