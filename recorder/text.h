// The recorder's text: UTF-8, which its log, its settings and its messages
// use, to and from the UTF-16 of Windows' calls; a settings file's text as
// UTF-8; a Windows error in words.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace ats::recorder {

std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& w);

// "Windows error N (its message)", the message's "%1" as "the file".
std::string systemError(DWORD code);

// A settings file's text as UTF-8: a file that is not UTF-8 (nor UTF-16 with
// its mark) is read in the system's code page, so that a folder named in any
// script survives; a note says so.
std::string asUtf8(const std::string& text, std::vector<std::string>& notes);

}  // namespace ats::recorder
