// The exceptions a plug-in may raise, in words, for the programs that load
// one (the replacement host's helper, the recorder), and which of them a
// plug-in does not come back from.
#pragma once

#include <windows.h>

namespace ats::loading {

struct ExceptionName {
    DWORD code;
    const char* words;
    bool unrecoverable;  // a plug-in that raises it does not come back
};

inline constexpr ExceptionName exceptionNames[] = {
    {EXCEPTION_ACCESS_VIOLATION, "an access violation", true},
    {EXCEPTION_INT_DIVIDE_BY_ZERO, "an integer division by zero", true},
    {EXCEPTION_INT_OVERFLOW, "an integer overflow", true},
    {EXCEPTION_STACK_OVERFLOW, "a stack overflow", true},
    {EXCEPTION_ILLEGAL_INSTRUCTION, "an illegal instruction", true},
    {EXCEPTION_PRIV_INSTRUCTION, "a privileged instruction", true},
    {EXCEPTION_ARRAY_BOUNDS_EXCEEDED, "an array bounds check", true},
    {EXCEPTION_DATATYPE_MISALIGNMENT, "a misaligned access", false},
    {EXCEPTION_BREAKPOINT, "a breakpoint", false},
    {EXCEPTION_FLT_DIVIDE_BY_ZERO, "a floating-point division by zero", true},
    {EXCEPTION_FLT_INVALID_OPERATION, "an invalid floating-point operation", true},
    {EXCEPTION_FLT_OVERFLOW, "a floating-point overflow", true},
    {EXCEPTION_IN_PAGE_ERROR, "a page that could not be read in", true},
    // C++ exceptions, often caught where they are thrown.
    {0xE06D7363, "a C++ exception (Visual C++)", false},
    {0x20474343, "a C++ exception (GCC)", false},
};

// The exception's entry, or null for one not listed.
inline const ExceptionName* findException(DWORD code) {
    for (const ExceptionName& e : exceptionNames) {
        if (e.code == code) return &e;
    }
    return nullptr;
}

}  // namespace ats::loading
