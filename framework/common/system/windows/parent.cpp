// A test server's life tied to its parent's: not on Windows.
#include "framework/common/system/parent.h"

namespace sys {

bool EndWithParent(long) {
  // No server of the tests runs on Windows; a job object that kills its processes when closed
  // would be the way.
  return false;
}

}  // namespace sys
