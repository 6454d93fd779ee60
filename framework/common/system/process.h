// The plugin process's start and its protection: the arguments as UTF-8 with standard streams
// that pass bytes unchanged, and memory kept out of core files and crash reports.
#pragma once

#include <string>
#include <vector>

namespace sys {

/// Keeps the process's memory, which holds tokens and key material, out of core files: the
/// core size limit becomes 0 and the process is marked not dumpable (which also keeps other
/// processes of the same user from reading its memory through ptrace or /proc). False when the
/// system refused either. Windows writes no core files; there the crash dialog of Windows Error
/// Reporting is turned off.
bool DisableCoreDumps();

/// The process's arguments after the program's name, as UTF-8 (on Windows, from the wide
/// command line), with standard input, output and error made to pass bytes unchanged (Windows'
/// C library would otherwise turn "\n" into "\r\n" and stop reading at Ctrl-Z). Called first.
std::vector<std::string> StartProcess(int argc, char** argv);

}  // namespace sys
