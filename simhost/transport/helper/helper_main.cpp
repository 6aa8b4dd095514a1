// ats_dll_host.exe and ats_dll_host64.exe: the helper alone (helper.h), for
// simhost under Wine.
#include <windows.h>

#include "simhost/transport/helper/helper.h"
#include "simhost/transport/helper/reports/faults.h"

ENTRY int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    return helper::helperMain(argc, argv);
}
