// The program's load configuration: DLLs the image imports are loaded from System32 alone, never
// from the program's folder or the working folder, where anyone who can write there could
// plant a bcrypt.dll of their own (only a few system DLLs are protected as "known DLLs").
// MinGW-w64's headers name the field DependentLoadFlags Reserved1. The build points the image's
// load-configuration directory here (../tools/pe_load_config.cpp).
#include <windows.h>

extern "C" {
__attribute__((section(".lcfg"), used)) extern const IMAGE_LOAD_CONFIG_DIRECTORY64
    _load_config_used = {
        .Size = sizeof(IMAGE_LOAD_CONFIG_DIRECTORY64),
        .TimeDateStamp = 0,
        .MajorVersion = 0,
        .MinorVersion = 0,
        .GlobalFlagsClear = 0,
        .GlobalFlagsSet = 0,
        .CriticalSectionDefaultTimeout = 0,
        .DeCommitFreeBlockThreshold = 0,
        .DeCommitTotalFreeThreshold = 0,
        .LockPrefixTable = 0,
        .MaximumAllocationSize = 0,
        .VirtualMemoryThreshold = 0,
        .ProcessAffinityMask = 0,
        .ProcessHeapFlags = 0,
        .CSDVersion = 0,
        .Reserved1 = LOAD_LIBRARY_SEARCH_SYSTEM32,
        .EditList = 0,
        .SecurityCookie = 0,  // the stack protector keeps a canary of its own
        .SEHandlerTable = 0,
        .SEHandlerCount = 0,
};
}
