// The system's cpp-httplib fills function-local statics (the set of request methods its parser
// accepts, among others) when a server parses its first request. The library is not built with
// ThreadSanitizer: a second worker thread that finds such a static filled passes its guard by a
// plain load the sanitizer cannot see, and then compares against the set through memcmp, which
// is intercepted, so two first requests at once read as a data race in the sanitizer tree.
#pragma once

namespace testsupport {

/// Has a throwaway server on 127.0.0.1 parse one request, once per process, so that the
/// library's statics are filled before any server of a test starts its threads (which then
/// begin after the filling). Call it before starting a server; later calls do nothing.
void FillHttplibStatics();

}  // namespace testsupport
