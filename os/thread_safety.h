// The annotations of clang's thread-safety analysis (-Wthread-safety): which type is a lock,
// which data a lock guards, which functions take, give back or need a lock. With any other
// compiler they expand to nothing.
#pragma once

#if defined(__clang__)
#define TARVO_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define TARVO_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) TARVO_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY TARVO_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) TARVO_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) TARVO_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) TARVO_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) TARVO_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) TARVO_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) TARVO_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) TARVO_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define NO_THREAD_SAFETY_ANALYSIS TARVO_THREAD_ANNOTATION(no_thread_safety_analysis)
