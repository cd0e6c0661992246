// What the tests that stand in for C library calls share, to inject faults
// into the code they link: the real call behind a stand-in, a failure as the
// C library reports one, and the mode argument that open takes only
// sometimes. A stand-in is defined in the test, in extern "C", under the
// call's own name.
#pragma once

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdarg>

namespace testsupport {

// The C library's own function name, found past this program's stand-in.
template <typename Function>
Function RealCall(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// A call's failure: -1 with errno set to error.
inline int FailWith(int error) {
  errno = error;
  return -1;
}

// The mode that open and openat take after flags, present only with O_CREAT
// or O_TMPFILE; args is open's own, started after flags.
inline mode_t OpenMode(int flags, va_list args) {
  if ((flags & O_CREAT) == 0 && (flags & O_TMPFILE) != O_TMPFILE) return 0;
  return static_cast<mode_t>(va_arg(args, int));
}

// The real open, with the mode a stand-in was given.
inline int RealOpen(const char* path, int flags, mode_t mode) {
  static const auto real = RealCall<int (*)(const char*, int, ...)>("open");
  return real(path, flags, mode);
}

}  // namespace testsupport
