// Lock annotations for clang's thread-safety analysis (-Wthread-safety): which mutex guards a
// member, which locks a function needs, takes or gives back. Each macro expands to clang's
// attribute, and to nothing under other compilers. The annotated mutex and lock types that the
// analysis checks are in mivo_base/mutex.hpp.
#pragma once

#if defined(__clang__)
#define MIVO_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define MIVO_THREAD_ANNOTATION(x)
#endif

// A class whose objects are locks (a mutex type); the text names the kind in warnings.
#ifndef CAPABILITY
#define CAPABILITY(x) MIVO_THREAD_ANNOTATION(capability(x))
#endif

// A class whose objects hold a lock from construction to destruction (a lock guard).
#ifndef SCOPED_CAPABILITY
#define SCOPED_CAPABILITY MIVO_THREAD_ANNOTATION(scoped_lockable)
#endif

// The member is read and written only with the lock held.
#ifndef GUARDED_BY
#define GUARDED_BY(x) MIVO_THREAD_ANNOTATION(guarded_by(x))
#endif

// What the pointer or smart pointer points to is read and written only with the lock held.
#ifndef PT_GUARDED_BY
#define PT_GUARDED_BY(x) MIVO_THREAD_ANNOTATION(pt_guarded_by(x))
#endif

// Locks taken in this order only.
#ifndef ACQUIRED_BEFORE
#define ACQUIRED_BEFORE(...) MIVO_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#endif

#ifndef ACQUIRED_AFTER
#define ACQUIRED_AFTER(...) MIVO_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#endif

// The caller holds the lock (exclusively, or at least shared).
#ifndef REQUIRES
#define REQUIRES(...) MIVO_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#endif

#ifndef REQUIRES_SHARED
#define REQUIRES_SHARED(...) MIVO_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
#endif

// The function takes the lock and returns holding it; with no argument, the object itself.
#ifndef ACQUIRE
#define ACQUIRE(...) MIVO_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#endif

#ifndef ACQUIRE_SHARED
#define ACQUIRE_SHARED(...) MIVO_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#endif

// The function gives back a lock the caller held.
#ifndef RELEASE
#define RELEASE(...) MIVO_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#endif

#ifndef RELEASE_SHARED
#define RELEASE_SHARED(...) MIVO_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#endif

// The function takes the lock when it returns the given value.
#ifndef TRY_ACQUIRE
#define TRY_ACQUIRE(...) MIVO_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#endif

#ifndef TRY_ACQUIRE_SHARED
#define TRY_ACQUIRE_SHARED(...) MIVO_THREAD_ANNOTATION(try_acquire_shared_capability(__VA_ARGS__))
#endif

// The caller must not hold the lock (the function takes it itself).
#ifndef EXCLUDES
#define EXCLUDES(...) MIVO_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#endif

// The function checks at run time that the lock is held, and the analysis takes it as held after.
#ifndef ASSERT_CAPABILITY
#define ASSERT_CAPABILITY(x) MIVO_THREAD_ANNOTATION(assert_capability(x))
#endif

#ifndef ASSERT_SHARED_CAPABILITY
#define ASSERT_SHARED_CAPABILITY(x) MIVO_THREAD_ANNOTATION(assert_shared_capability(x))
#endif

// The function returns a reference to the lock named.
#ifndef RETURN_CAPABILITY
#define RETURN_CAPABILITY(x) MIVO_THREAD_ANNOTATION(lock_returned(x))
#endif

// The analysis skips this function's body; each use says why it cannot follow it.
#ifndef NO_THREAD_SAFETY_ANALYSIS
#define NO_THREAD_SAFETY_ANALYSIS MIVO_THREAD_ANNOTATION(no_thread_safety_analysis)
#endif
