// For servers that tests start (the emulator): the process's life tied to its parent's.
#pragma once

namespace sys {

/// Makes this process end (by SIGTERM) when its parent, the process `parent` that started it,
/// ends, so that a server a test started does not outlive the test. False when the system
/// cannot, or when `parent` has already ended (the process has another parent by now).
bool EndWithParent(long parent);

}  // namespace sys
