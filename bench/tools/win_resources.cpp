// What a Windows process holds, for the night run under Wine, and which mouse buttons the system
// holds down.
//   win_resources.exe <image name>   "<pid> <handles> <gdi objects> <user objects>" per process of
//                                    that name (a count the system does not give is -1)
//   win_resources.exe --buttons      "<left 0|1> <right 0|1>"
//   win_resources.exe --close <title>  asks the window of that title to close (WM_CLOSE), as its
//                                    title bar's close button does
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc == 2 && std::wcscmp(argv[1], L"--buttons") == 0) {
        const bool left = (::GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0;
        const bool right = (::GetAsyncKeyState(VK_RBUTTON) & 0x8000) != 0;
        std::fputs(left ? "1" : "0", stdout);
        std::fputs(right ? " 1\n" : " 0\n", stdout);
        return 0;
    }
    if (argc == 3 && std::wcscmp(argv[1], L"--close") == 0) {
        HWND window = ::FindWindowW(nullptr, argv[2]);
        return window != nullptr && ::PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
    }
    if (argc != 2) return 2;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 1;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
        if (_wcsicmp(entry.szExeFile, argv[1]) != 0) continue;
        HANDLE process = ::OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, entry.th32ProcessID);
        long handles = -1;
        long gdi = -1;
        long user = -1;
        if (process != nullptr) {
            DWORD count = 0;
            if (::GetProcessHandleCount(process, &count)) handles = static_cast<long>(count);
            gdi = static_cast<long>(::GetGuiResources(process, GR_GDIOBJECTS));
            user = static_cast<long>(::GetGuiResources(process, GR_USEROBJECTS));
            ::CloseHandle(process);
        }
        const std::string line = std::to_string(entry.th32ProcessID) + " " + std::to_string(handles) + " " +
                                 std::to_string(gdi) + " " + std::to_string(user) + "\n";
        std::fputs(line.c_str(), stdout);
    }
    ::CloseHandle(snapshot);
    return 0;
}
