// The guardian on Windows: the shared memory is an unnamed file mapping and the guardian waits on
// a handle of the program's process, both inherited by the guardian alone (the handle list of its
// start), their values on its command line. The process handle is signalled once the program has
// ended and the system has closed its handles, so its instance lock is free by then. The program
// in turn waits on a handle of the guardian's process, and starts a new one on the same memory.
#include "vorselplimm_autoclicker/platform/guardian.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "vorselplimm_autoclicker/platform/files.h"
#include "vorselplimm_autoclicker/platform/traced_error.h"
#include "vorselplimm_autoclicker/platform/win32/wide.h"

namespace vorselplimm::platform {
namespace {

std::string handle_text(HANDLE h) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits,
                                   static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(h)))
                         .ptr;
    return std::string(digits, end);
}

HANDLE handle_from(const char* text) {
    std::uint64_t value = 0;
    const char* end = text + std::strlen(text);
    const auto [ptr, ec] = std::from_chars(text, end, value);
    if (ec != std::errc{} || ptr != end || value == 0) return nullptr;
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value));
}

class Win32WatchedProgram final : public WatchedProgram {
public:
    Win32WatchedProgram(const GuardianShared* shared, HANDLE process) : _shared(shared), _process(process) {}
    ~Win32WatchedProgram() override { ::CloseHandle(_process); }
    const GuardianShared& shared() const override { return *_shared; }
    void wait_for_end() override { ::WaitForSingleObject(_process, INFINITE); }

private:
    const GuardianShared* _shared;
    HANDLE _process;
};

// The attribute list that names the handles the guardian inherits.
class InheritedHandles {
public:
    explicit InheritedHandles(std::vector<HANDLE> handles) : _handles(std::move(handles)) {
        SIZE_T bytes = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &bytes);
        _storage.resize(bytes);
        _list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(_storage.data());
        if (!::InitializeProcThreadAttributeList(_list, 1, 0, &bytes)) {
            _list = nullptr;
            return;
        }
        if (!::UpdateProcThreadAttribute(_list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, _handles.data(),
                                         _handles.size() * sizeof(HANDLE), nullptr, nullptr)) {
            ::DeleteProcThreadAttributeList(_list);
            _list = nullptr;
        }
    }
    ~InheritedHandles() {
        if (_list != nullptr) ::DeleteProcThreadAttributeList(_list);
    }
    InheritedHandles(const InheritedHandles&) = delete;
    InheritedHandles& operator=(const InheritedHandles&) = delete;
    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return _list; }

private:
    std::vector<HANDLE> _handles;
    std::vector<unsigned char> _storage;
    LPPROC_THREAD_ATTRIBUTE_LIST _list = nullptr;
};

// Starts the guardian executable on the shared memory `mapping`; its process.
PROCESS_INFORMATION spawn_guardian(const std::filesystem::path& helper, HANDLE mapping) {
    HANDLE self = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentProcess(), ::GetCurrentProcess(), &self,
                           SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, TRUE, 0))
        throw_system(win32::last_error(), "cannot hand the guardian a handle of this process");

    std::wstring command = L"\"" + helper.wstring() + L"\" " + win32::to_wide(handle_text(mapping)) + L" " +
                           win32::to_wide(handle_text(self));
    // Nothing of this process but those two: not the instance lock, not the console.
    InheritedHandles handles({mapping, self});
    STARTUPINFOEXW start{};
    start.StartupInfo.cb = sizeof start;
    start.lpAttributeList = handles.get();
    DWORD flags = CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP;
    if (handles.get() != nullptr) flags |= EXTENDED_STARTUPINFO_PRESENT;
    PROCESS_INFORMATION started{};
    const BOOL ok = ::CreateProcessW(helper.c_str(), command.data(), nullptr, nullptr, TRUE, flags, nullptr,
                                     nullptr, &start.StartupInfo, &started);
    const auto ec = win32::last_error();
    ::CloseHandle(self);
    if (!ok) throw_system(ec, "cannot start the guardian " + quoted_path(helper));
    ::CloseHandle(started.hThread);
    return started;
}

std::string how_it_ended(HANDLE process) {
    DWORD code = 0;
    if (!::GetExitCodeProcess(process, &code)) return "ended";
    char digits[16];
    // NTSTATUS codes (a crash, 0xC0000005) read best in hexadecimal, the way Windows shows them.
    if (code >= 0x80000000u) {
        const auto end = std::to_chars(digits, digits + sizeof digits, code, 16).ptr;
        std::string hex(digits, end);
        for (char& c : hex) c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
        return "exit code 0x" + hex;
    }
    return "exit code " + std::string(digits, std::to_chars(digits, digits + sizeof digits, code).ptr);
}

// The program's side: a handle of the guardian's process tells when it ends.
class Win32Guardian final : public Guardian {
public:
    Win32Guardian(std::filesystem::path helper, HANDLE mapping, GuardianShared* shared, HANDLE wake)
        : _helper(std::move(helper)), _mapping(mapping), _shared(shared), _wake(wake) {}
    // The view stays for as long as the process may still write to it; the guardian has its own.
    ~Win32Guardian() override {
        ::CloseHandle(_mapping);
        ::CloseHandle(_wake);
        if (_process != nullptr) ::CloseHandle(_process);
    }
    GuardianShared& shared() override { return *_shared; }
    std::int64_t process_id() const override { return _pid.load(); }

    std::optional<std::string> wait_for_end() override {
        // Without a process (a start that failed) only the stop is waited for.
        const HANDLE handles[2] = {_wake, _process};
        const DWORD count = _process != nullptr ? 2 : 1;
        const DWORD woke = ::WaitForMultipleObjects(count, handles, FALSE, INFINITE);
        if (woke != WAIT_OBJECT_0 + 1) return std::nullopt;
        std::string how = how_it_ended(_process);
        ::CloseHandle(_process);
        _process = nullptr;
        return how;
    }

    void stop_waiting() override { ::SetEvent(_wake); }

    void restart() override {
        if (_process != nullptr) {
            ::CloseHandle(_process);
            _process = nullptr;
        }
        const PROCESS_INFORMATION started = spawn_guardian(_helper, _mapping);
        _process = started.hProcess;
        _pid.store(started.dwProcessId);
    }

private:
    const std::filesystem::path _helper;
    const HANDLE _mapping;
    GuardianShared* const _shared;
    const HANDLE _wake;  // a manual-reset event: set once the waits are to stop
    // The waiting thread's alone, but for the id, which tests and diagnostics read at any time.
    HANDLE _process = nullptr;
    std::atomic<std::int64_t> _pid{0};
};

}  // namespace

std::unique_ptr<Guardian> start_guardian(const std::filesystem::path& helper,
                                         const std::filesystem::path& data_dir) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE mapping = ::CreateFileMappingW(INVALID_HANDLE_VALUE, &inherit, PAGE_READWRITE, 0,
                                          static_cast<DWORD>(sizeof(GuardianShared)), nullptr);
    if (mapping == nullptr)
        throw_system(win32::last_error(), "cannot make the memory shared with the guardian");
    void* view = ::MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(GuardianShared));
    if (view == nullptr) {
        const auto ec = win32::last_error();
        ::CloseHandle(mapping);
        throw_system(ec, "cannot map the memory shared with the guardian");
    }
    auto* shared = new (view) GuardianShared;
    const std::string dir = path_utf8(data_dir);
    shared->data_dir_bytes = static_cast<std::uint32_t>(std::min(dir.size(), GuardianShared::DATA_DIR_BYTES));
    std::memcpy(shared->data_dir, dir.data(), shared->data_dir_bytes);
    shared->program_id = ::GetCurrentProcessId();

    HANDLE wake = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (wake == nullptr) {
        const auto ec = win32::last_error();
        ::UnmapViewOfFile(view);
        ::CloseHandle(mapping);
        throw_system(ec, "cannot make the guardian's watch");
    }
    auto guardian = std::make_unique<Win32Guardian>(helper, mapping, shared, wake);
    try {
        guardian->restart();
    } catch (...) {
        ::UnmapViewOfFile(view);
        throw;
    }
    return guardian;
}

std::unique_ptr<WatchedProgram> watch_starter(int argc, char** argv) {
    HANDLE mapping = argc == 3 ? handle_from(argv[1]) : nullptr;
    HANDLE process = argc == 3 ? handle_from(argv[2]) : nullptr;
    const void* view =
        mapping != nullptr ? ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(GuardianShared)) : nullptr;
    const auto* shared = static_cast<const GuardianShared*>(view);
    if (shared == nullptr || shared->magic != GuardianShared::MAGIC || process == nullptr)
        throw_runtime("this helper is started by Vorsel Plimm Autoclicker only");
    ::CloseHandle(mapping);  // the view stays
    return std::make_unique<Win32WatchedProgram>(shared, process);
}

}  // namespace vorselplimm::platform
