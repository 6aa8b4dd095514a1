// Windows that would stop a drive, answered at once (ui.h).
#include "simhost/transport/helper/measures/ui.h"

#include <commctrl.h>
#include <windows.h>

#include <string>

#include "loading/utf8.h"
#include "simhost/transport/channel/channel.h"
#include "simhost/transport/helper/reports/faults.h"
#include "simhost/transport/helper/reports/notes.h"

namespace helper {

namespace {

// A text of the plug-in's for a note: quoted, on one line, cut short.
std::string quoted(std::string text) {
    constexpr std::size_t most = 120;
    if (text.size() > most) {
        std::size_t cut = most;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text = text.substr(0, cut) + "...";
    }
    for (char& c : text) {
        if (c == '\r' || c == '\n' || c == '\t') c = ' ';
    }
    return "\"" + text + "\"";
}
std::string narrow(const char* text) {
    return text != nullptr ? text : "";
}
std::string narrow(const wchar_t* text) {
    if (text == nullptr) return "";
    std::size_t n = 0;
    while (text[n] != 0) ++n;
    return ats::loading::utf8FromUtf16(reinterpret_cast<const char16_t*>(text), n);
}
// A resource's name: a string, or a number ("#101").
template <class Char>
std::string resourceName(const Char* name) {
    if (IS_INTRESOURCE(name)) {
        std::string number(1, '#');
        return number += std::to_string(reinterpret_cast<std::uintptr_t>(name) & 0xFFFF);
    }
    return quoted(narrow(name));
}

// A task dialog's text: its instruction, then its content.
std::string taskText(PCWSTR instruction, PCWSTR content) {
    std::string text = IS_INTRESOURCE(instruction) ? std::string() : narrow(instruction);
    if (content != nullptr && !IS_INTRESOURCE(content)) {
        if (!text.empty()) text += ' ';
        text += narrow(content);
    }
    return quoted(text);
}

// Notes function called in the call in progress, with what it shows, and
// how it was answered: a modal one stops the drive, a window that is not
// takes the focus from it.
void shown(const char* function, const std::string& what, const std::string& answer,
           bool modal = true) {
    note(simhost::channel::NoteWindow,
         std::string(simhost::channel::opName(static_cast<std::uint32_t>(currentOp))) + "/" +
             function,
         callInProgress() + " called " + function + (what.empty() ? "" : " (" + what + ")") +
             (modal ? ", which stops a simulator's drive until its user answers; "
                    : ", which shows over a simulator's drive and takes its focus; ") +
             answer + " without showing it");
}

// ------------------------------------------------------------ message boxes

// A message box's answer: its default button, what its user's Enter gives,
// except that a box that offers to abort or retry is answered with its way
// of going on (Ignore, Cancel, Continue), lest the plug-in end the process
// or show it again and again.
int boxAnswer(UINT style) {
    static const int buttons[][3] = {
        {IDOK, 0, 0},
        {IDOK, IDCANCEL, 0},
        {IDABORT, IDRETRY, IDIGNORE},
        {IDYES, IDNO, IDCANCEL},
        {IDYES, IDNO, 0},
        {IDRETRY, IDCANCEL, 0},
        {IDCANCEL, IDTRYAGAIN, IDCONTINUE},
    };
    const UINT type = style & MB_TYPEMASK;
    if (type >= std::size(buttons)) return IDOK;
    const auto& row = buttons[type];
    const UINT at = (style & MB_DEFMASK) >> 8;
    int answer = at < 3 && row[at] != 0 ? row[at] : row[0];
    if (answer == IDABORT || answer == IDRETRY)
        answer = type == MB_ABORTRETRYIGNORE ? IDIGNORE : IDCANCEL;
    if (answer == IDTRYAGAIN) answer = IDCONTINUE;
    return answer;
}
const char* answerName(int id) {
    switch (id) {
        case IDOK:
            return "OK";
        case IDCANCEL:
            return "Cancel";
        case IDIGNORE:
            return "Ignore";
        case IDYES:
            return "Yes";
        case IDNO:
            return "No";
        case IDCONTINUE:
            return "Continue";
        default:
            return "a button";
    }
}
template <class Char>
int box(const char* function, const Char* text, const Char* caption, UINT style) {
    const int answer = boxAnswer(style);
    shown(function, "caption " + quoted(narrow(caption)) + ", text " + quoted(narrow(text)),
          std::string("answered ") + answerName(answer));
    return answer;
}

ENTRY int WINAPI shown_MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT style) {
    ENTERED_FROM_PLUGIN();
    return box("MessageBoxA", text, caption, style);
}
ENTRY int WINAPI shown_MessageBoxW(HWND, LPCWSTR text, LPCWSTR caption, UINT style) {
    ENTERED_FROM_PLUGIN();
    return box("MessageBoxW", text, caption, style);
}
ENTRY int WINAPI shown_MessageBoxExA(HWND, LPCSTR text, LPCSTR caption, UINT style, WORD) {
    ENTERED_FROM_PLUGIN();
    return box("MessageBoxExA", text, caption, style);
}
ENTRY int WINAPI shown_MessageBoxExW(HWND, LPCWSTR text, LPCWSTR caption, UINT style, WORD) {
    ENTERED_FROM_PLUGIN();
    return box("MessageBoxExW", text, caption, style);
}
// Its text and caption may be resources' numbers: shown as such.
template <class Params>
int indirectBox(const char* function, const Params* p) {
    if (p == nullptr) return box(function, "", "", MB_OK);
    const auto text = IS_INTRESOURCE(p->lpszText) ? nullptr : p->lpszText;
    const auto caption = IS_INTRESOURCE(p->lpszCaption) ? nullptr : p->lpszCaption;
    return box(function, text, caption, p->dwStyle);
}
ENTRY int WINAPI shown_MessageBoxIndirectA(const MSGBOXPARAMSA* p) {
    ENTERED_FROM_PLUGIN();
    return indirectBox("MessageBoxIndirectA", p);
}
ENTRY int WINAPI shown_MessageBoxIndirectW(const MSGBOXPARAMSW* p) {
    ENTERED_FROM_PLUGIN();
    return indirectBox("MessageBoxIndirectW", p);
}

// ------------------------------------------------------------ dialogs

// A modal dialog: dismissed as its user's Escape does (IDCANCEL), since
// its procedure never ran: what an OK would have stored it never stored.
constexpr INT_PTR dismissed = IDCANCEL;
ENTRY INT_PTR WINAPI shown_DialogBoxParamA(HINSTANCE, LPCSTR name, HWND, DLGPROC, LPARAM) {
    ENTERED_FROM_PLUGIN();
    shown("DialogBoxParamA", "template " + resourceName(name), "dismissed as by Escape");
    return dismissed;
}
ENTRY INT_PTR WINAPI shown_DialogBoxParamW(HINSTANCE, LPCWSTR name, HWND, DLGPROC, LPARAM) {
    ENTERED_FROM_PLUGIN();
    shown("DialogBoxParamW", "template " + resourceName(name), "dismissed as by Escape");
    return dismissed;
}
ENTRY INT_PTR WINAPI shown_DialogBoxIndirectParamA(HINSTANCE, LPCDLGTEMPLATEA, HWND, DLGPROC,
                                                   LPARAM) {
    ENTERED_FROM_PLUGIN();
    shown("DialogBoxIndirectParamA", "", "dismissed as by Escape");
    return dismissed;
}
ENTRY INT_PTR WINAPI shown_DialogBoxIndirectParamW(HINSTANCE, LPCDLGTEMPLATEW, HWND, DLGPROC,
                                                   LPARAM) {
    ENTERED_FROM_PLUGIN();
    shown("DialogBoxIndirectParamW", "", "dismissed as by Escape");
    return dismissed;
}
// A modeless dialog: refused, null, as when it cannot be made; the plug-in
// must take that as any failure to make a window.
ENTRY HWND WINAPI shown_CreateDialogParamA(HINSTANCE, LPCSTR name, HWND, DLGPROC, LPARAM) {
    ENTERED_FROM_PLUGIN();
    shown("CreateDialogParamA", "template " + resourceName(name), "refused (null)", false);
    return nullptr;
}
ENTRY HWND WINAPI shown_CreateDialogParamW(HINSTANCE, LPCWSTR name, HWND, DLGPROC, LPARAM) {
    ENTERED_FROM_PLUGIN();
    shown("CreateDialogParamW", "template " + resourceName(name), "refused (null)", false);
    return nullptr;
}
ENTRY HWND WINAPI shown_CreateDialogIndirectParamA(HINSTANCE, LPCDLGTEMPLATEA, HWND, DLGPROC,
                                                   LPARAM) {
    ENTERED_FROM_PLUGIN();
    shown("CreateDialogIndirectParamA", "", "refused (null)", false);
    return nullptr;
}
ENTRY HWND WINAPI shown_CreateDialogIndirectParamW(HINSTANCE, LPCDLGTEMPLATEW, HWND, DLGPROC,
                                                   LPARAM) {
    ENTERED_FROM_PLUGIN();
    shown("CreateDialogIndirectParamW", "", "refused (null)", false);
    return nullptr;
}

// ------------------------------------------------------------ windows

// A window that shows: top-level and visible. A hidden one, a child or a
// message-only one is made by the real function.
bool showsAt(DWORD style, HWND parent) {
    return (style & WS_VISIBLE) != 0 && (style & WS_CHILD) == 0 && parent != HWND_MESSAGE;
}
#define CREATE_WINDOW(name, Char)                                                                  \
    HWND(WINAPI* real_##name)                                                                      \
    (DWORD, const Char*, const Char*, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE, LPVOID) = \
        nullptr;                                                                                   \
    ENTRY HWND WINAPI shown_##name(DWORD ex, const Char* cls, const Char* title, DWORD style,      \
                                   int x, int y, int w, int h, HWND parent, HMENU menu,            \
                                   HINSTANCE instance, LPVOID param) {                             \
        ENTERED_FROM_PLUGIN();                                                                     \
        if (!showsAt(style, parent)) {                                                             \
            return real_##name(ex, cls, title, style, x, y, w, h, parent, menu, instance, param);  \
        }                                                                                          \
        shown(#name, "class " + resourceName(cls) + ", title " + quoted(narrow(title)),            \
              "refused (null)", false);                                                            \
        SetLastError(ERROR_ACCESS_DENIED);                                                         \
        return nullptr;                                                                            \
    }
CREATE_WINDOW(CreateWindowExA, char)
CREATE_WINDOW(CreateWindowExW, wchar_t)
#undef CREATE_WINDOW

// A hidden top-level window shown later: not shown; it answers that the
// window was hidden before (FALSE), as it was.
bool topLevel(HWND window) {
    using Style = LONG(WINAPI*)(HWND, int);
    static const auto style = reinterpret_cast<Style>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetWindowLongW")));
    return style != nullptr && (style(window, GWL_STYLE) & WS_CHILD) == 0;
}
#define SHOW_WINDOW(name)                                                         \
    BOOL(WINAPI* real_##name)(HWND, int) = nullptr;                               \
    ENTRY BOOL WINAPI shown_##name(HWND window, int how) {                        \
        ENTERED_FROM_PLUGIN();                                                    \
        if (how == SW_HIDE || !topLevel(window)) return real_##name(window, how); \
        shown(#name, "", "answered FALSE (it was hidden)", false);                \
        return FALSE;                                                             \
    }
SHOW_WINDOW(ShowWindow)
SHOW_WINDOW(ShowWindowAsync)
#undef SHOW_WINDOW

// ------------------------------------------------------------ task dialogs

// Its default button: the one it names, else the first it shows (its own
// buttons come first, then the common ones in their order); Retry last.
int taskAnswer(int named, UINT ownButtons, const TASKDIALOG_BUTTON* own, int common) {
    if (named != 0) return named;
    if (ownButtons > 0 && own != nullptr) return own[0].nButtonID;
    static const std::pair<int, int> order[] = {
        {TDCBF_OK_BUTTON, IDOK},       {TDCBF_YES_BUTTON, IDYES},
        {TDCBF_NO_BUTTON, IDNO},       {TDCBF_CANCEL_BUTTON, IDCANCEL},
        {TDCBF_CLOSE_BUTTON, IDCLOSE}, {TDCBF_RETRY_BUTTON, IDCANCEL},
    };
    for (const auto& [flag, id] : order) {
        if ((common & flag) != 0) return id;
    }
    return IDOK;  // a task dialog with no button shows OK
}
ENTRY HRESULT WINAPI shown_TaskDialog(HWND, HINSTANCE, PCWSTR title, PCWSTR instruction,
                                      PCWSTR content, TASKDIALOG_COMMON_BUTTON_FLAGS buttons,
                                      PCWSTR, int* pressed) {
    ENTERED_FROM_PLUGIN();
    const int answer = taskAnswer(0, 0, nullptr, buttons);
    shown("TaskDialog",
          "caption " + taskText(title, nullptr) + ", text " + taskText(instruction, content),
          "answered with button " + std::to_string(answer));
    if (pressed != nullptr) *pressed = answer;
    return S_OK;
}
ENTRY HRESULT WINAPI shown_TaskDialogIndirect(const TASKDIALOGCONFIG* c, int* pressed, int* radio,
                                              BOOL* verified) {
    ENTERED_FROM_PLUGIN();
    if (c == nullptr) return E_INVALIDARG;
    const int answer = taskAnswer(c->nDefaultButton, c->cButtons, c->pButtons, c->dwCommonButtons);
    shown("TaskDialogIndirect",
          "caption " + taskText(c->pszWindowTitle, nullptr) + ", text " +
              taskText(c->pszMainInstruction, c->pszContent),
          "answered with button " + std::to_string(answer));
    if (pressed != nullptr) *pressed = answer;
    if (radio != nullptr) {
        *radio = c->nDefaultRadioButton != 0 ? c->nDefaultRadioButton
                 : c->cRadioButtons > 0 && c->pRadioButtons != nullptr
                     ? c->pRadioButtons[0].nButtonID
                     : 0;
    }
    if (verified != nullptr) *verified = FALSE;
    return S_OK;
}

// ------------------------------------------------------------ choosers

// A chooser of a file, colour, font, printer or folder: cancelled by its
// user (FALSE, or no folder), so that the plug-in keeps what it had.
#define CHOOSER(name, Result, cancelled)      \
    ENTRY Result WINAPI shown_##name(void*) { \
        ENTERED_FROM_PLUGIN();                \
        shown(#name, "", "cancelled");        \
        return cancelled;                     \
    }
CHOOSER(GetOpenFileNameA, BOOL, FALSE)
CHOOSER(GetOpenFileNameW, BOOL, FALSE)
CHOOSER(GetSaveFileNameA, BOOL, FALSE)
CHOOSER(GetSaveFileNameW, BOOL, FALSE)
CHOOSER(ChooseColorA, BOOL, FALSE)
CHOOSER(ChooseColorW, BOOL, FALSE)
CHOOSER(ChooseFontA, BOOL, FALSE)
CHOOSER(ChooseFontW, BOOL, FALSE)
CHOOSER(PrintDlgA, BOOL, FALSE)
CHOOSER(PrintDlgW, BOOL, FALSE)
CHOOSER(SHBrowseForFolderA, void*, nullptr)
CHOOSER(SHBrowseForFolderW, void*, nullptr)
#undef CHOOSER

// The wrappers that never call the real function keep none; the table
// needs a place for it all the same.
void* unused = nullptr;
#define SHOWN(name)                                             \
    Watched {                                                   \
#name, reinterpret_cast < void*>(shown_##name), &unused \
    }
#define SHOWN_REAL(name) HELPER_WATCHED(shown_, name)
const Watched watched[] = {
    SHOWN(MessageBoxA),
    SHOWN(MessageBoxW),
    SHOWN(MessageBoxExA),
    SHOWN(MessageBoxExW),
    SHOWN(MessageBoxIndirectA),
    SHOWN(MessageBoxIndirectW),
    SHOWN(DialogBoxParamA),
    SHOWN(DialogBoxParamW),
    SHOWN(DialogBoxIndirectParamA),
    SHOWN(DialogBoxIndirectParamW),
    SHOWN(CreateDialogParamA),
    SHOWN(CreateDialogParamW),
    SHOWN(CreateDialogIndirectParamA),
    SHOWN(CreateDialogIndirectParamW),
    SHOWN_REAL(CreateWindowExA),
    SHOWN_REAL(CreateWindowExW),
    SHOWN_REAL(ShowWindow),
    SHOWN_REAL(ShowWindowAsync),
    SHOWN(TaskDialog),
    SHOWN(TaskDialogIndirect),
    SHOWN(GetOpenFileNameA),
    SHOWN(GetOpenFileNameW),
    SHOWN(GetSaveFileNameA),
    SHOWN(GetSaveFileNameW),
    SHOWN(ChooseColorA),
    SHOWN(ChooseColorW),
    SHOWN(ChooseFontA),
    SHOWN(ChooseFontW),
    SHOWN(PrintDlgA),
    SHOWN(PrintDlgW),
    SHOWN(SHBrowseForFolderA),
    SHOWN(SHBrowseForFolderW),
};
#undef SHOWN_REAL
#undef SHOWN

}  // namespace

std::span<const Watched> windowImports() {
    return watched;
}

}  // namespace helper
