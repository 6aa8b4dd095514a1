#include "simhost/transport/helper/measures/state.h"

#include <windows.h>
#include <xmmintrin.h>

#include <cstdio>

#include "loading/utf8.h"
#include "simhost/transport/channel/channel.h"
#include "simhost/transport/helper/notes.h"

namespace helper {

namespace {

// The x87 control word's meaningful bits: the exception masks (0-5), the
// precision (8-9), the rounding (10-11) and the infinity bit (12).
constexpr std::uint16_t x87Bits = 0x1F3F;
// The MXCSR's control bits: denormals are zero (6), the exception masks
// (7-12), the rounding (13-14) and flush to zero (15); bits 0-5 are flags
// that any arithmetic sets.
constexpr std::uint32_t mxcsrBits = 0xFFC0;

std::uint16_t readX87() {
    std::uint16_t word = 0;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}
void writeX87(std::uint16_t word) {
    __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(word));
}

std::string hex(std::uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
    return text;
}

const char* const rounding[] = {"to nearest", "down", "up", "toward zero"};

// The exceptions a control word unmasks, from its masks' bits (in the
// order both words keep them), or "every exception masked".
std::string unmasked(std::uint32_t masks) {
    static const char* const names[] = {"invalid",  "denormal",  "divide by zero",
                                        "overflow", "underflow", "inexact"};
    std::string text;
    for (int i = 0; i < 6; ++i) {
        if ((masks >> i & 1) != 0) continue;
        text += (text.empty() ? "" : ", ") + std::string(names[i]);
    }
    return text.empty() ? "every exception masked" : text + " unmasked";
}

std::string wide(const std::wstring& text) {
    return ats::loading::utf8FromUtf16(text.data(), text.size());
}

std::wstring currentDirectory() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(path.size()), path.data());
        if (n == 0) return L"";
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(n);
    }
}

}  // namespace

std::string x87Text(std::uint16_t word) {
    static const char* const precision[] = {"24-bit", "reserved", "53-bit", "64-bit"};
    return hex(word, 4) + " (" + precision[word >> 8 & 3] + " precision, " +
           rounding[word >> 10 & 3] + ", " + unmasked(word) + ")";
}

std::string mxcsrText(std::uint32_t word) {
    std::string text = hex(word, 4) + " (" + rounding[word >> 13 & 3];
    if ((word & 0x8000) != 0) text += ", flush to zero";
    if ((word & 0x0040) != 0) text += ", denormals are zero";
    return text + ", " + unmasked(word >> 7) + ")";
}

CallerState callerState() {
    CallerState s;
    s.x87 = readX87();
    s.mxcsr = _mm_getcsr() & mxcsrBits;
    s.directory = currentDirectory();
    return s;
}

void checkCallerState(const CallerState& before, std::uint32_t op, std::uint32_t frame) {
    const CallerState now = callerState();
    const auto call = [&] {
        return std::string(simhost::channel::opName(op)) +
               (op == simhost::channel::OpHello ? "" : " on frame " + std::to_string(frame));
    };
    const auto key = [&](const char* what) {
        return std::string(simhost::channel::opName(op)) + "/" + what;
    };
    if ((now.x87 & x87Bits) != (before.x87 & x87Bits)) {
        note(simhost::channel::NoteState, key("x87"),
             call() + " changed the x87 control word from " + x87Text(before.x87) + " to " +
                 x87Text(now.x87) + " and left it so");
        writeX87(before.x87);
    }
    if (now.mxcsr != before.mxcsr) {
        note(simhost::channel::NoteState, key("MXCSR"),
             call() + " changed the MXCSR from " + mxcsrText(before.mxcsr) + " to " +
                 mxcsrText(now.mxcsr) + " and left it so");
        _mm_setcsr((_mm_getcsr() & ~mxcsrBits & ~0x3Fu) | before.mxcsr);
    }
    if (now.directory != before.directory) {
        note(simhost::channel::NoteState, key("directory"),
             call() + " changed the current directory from " + wide(before.directory) + " to " +
                 wide(now.directory) + " and left it so");
        SetCurrentDirectoryW(before.directory.c_str());
    }
}

}  // namespace helper
