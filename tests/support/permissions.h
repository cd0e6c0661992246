// Lets a test of a permission failure run as root, which otherwise reads and
// writes files whatever their permissions.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testsupport {

// While in scope, the calling thread loses the power to read, write and
// search files whatever their permissions (which root has), so that a test
// of a permission failure runs under root too. Binds() says whether the
// permissions now bind this thread.
class ScopedPermissionsBind {
 public:
  ScopedPermissionsBind() {
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
      lowered[cap / 32].effective &= ~(1u << (cap % 32));
    lowered_ = ::syscall(SYS_capset, &header_, lowered) == 0;
  }
  ~ScopedPermissionsBind() {
    if (lowered_) ::syscall(SYS_capset, &header_, saved_);
  }
  ScopedPermissionsBind(const ScopedPermissionsBind&) = delete;
  ScopedPermissionsBind& operator=(const ScopedPermissionsBind&) = delete;

  bool Binds() const { return lowered_ || ::geteuid() != 0; }

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2] = {};
  bool lowered_ = false;
};

}  // namespace testsupport
