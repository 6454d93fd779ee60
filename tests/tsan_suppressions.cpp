// The ThreadSanitizer tree's suppressions, built into every program of that tree (the plugin,
// the host stand-in, the emulator and the test programs), so that they apply wherever a test
// runs a program: as another user, from a directory no suppressions file could be read in.
//
// OpenSSL is not compiled with ThreadSanitizer: its own synchronisation (atomic flags and
// reference counts, the double-checked flag of a certificate's cached extensions and names) is
// invisible to it, so memory that OpenSSL shares between threads under its own rules looks
// unsynchronised wherever an intercepted call (memcmp, memcpy, malloc) touches it. The plugin
// links OpenSSL statically, so the library cannot be named as a module: each entry names the
// OpenSSL function in which such a report was seen, and matches no function of this repository.
//
// ASN1_STRING_cmp: a connection opened ahead (its own thread) verifies its server's chain while
// the main thread's token exchange verifies another, both against the same trust anchors.

extern "C" const char* __tsan_default_suppressions() { return "race:^ASN1_STRING_cmp$\n"; }
