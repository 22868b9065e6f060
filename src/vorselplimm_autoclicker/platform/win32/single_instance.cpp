// One copy per data folder on Windows: LockFileEx on a file in the folder (the system drops the
// lock when the holder ends, however it ends) plus a named pipe through which a later copy asks
// the first one to show its window.
//
// The pipe's name is made of a hash of the lock file's normalised path. Only the current user may
// open it (an explicit DACL; remote clients are refused), the first instance flag keeps anyone
// from sharing the name with it, and the later copy checks that the pipe's server runs as the same
// user before it lets that process take the foreground (AllowSetForegroundWindow) and asks it.
#include "vorselplimm_autoclicker/platform/single_instance.h"

#include <windows.h>
#include <sddl.h>

#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "vorselplimm_autoclicker/platform/files.h"
#include "vorselplimm_autoclicker/platform/instance_claim.h"
#include "vorselplimm_autoclicker/platform/traced_error.h"
#include "vorselplimm_autoclicker/platform/win32/wide.h"

namespace vorselplimm::platform {
namespace {

namespace fs = std::filesystem;

// How long each step of the exchange may take on either side.
constexpr DWORD EXCHANGE_MS = static_cast<DWORD>(SHOW_EXCHANGE_LIMIT.count());

class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : _h(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    ~Handle() { reset(); }
    Handle(Handle&& other) noexcept : _h(std::exchange(other._h, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            _h = std::exchange(other._h, nullptr);
        }
        return *this;
    }
    HANDLE get() const { return _h; }
    explicit operator bool() const { return _h != nullptr; }
    void reset() {
        if (_h) ::CloseHandle(_h);
        _h = nullptr;
    }

private:
    HANDLE _h = nullptr;
};

// The user of this process, as a copy of its SID.
std::vector<unsigned char> process_user(HANDLE process) {
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(process, TOKEN_QUERY, &raw)) return {};
    Handle token(raw);
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0) return {};
    std::vector<unsigned char> info(size);
    if (!::GetTokenInformation(token.get(), TokenUser, info.data(), size, &size)) return {};
    PSID sid = reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid;
    const DWORD length = ::GetLengthSid(sid);
    std::vector<unsigned char> copy(length);
    if (!::CopySid(length, copy.data(), sid)) return {};
    return copy;
}

bool same_user_as_me(DWORD pid) {
    Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return false;
    std::vector<unsigned char> theirs = process_user(process.get());
    std::vector<unsigned char> mine = process_user(::GetCurrentProcess());
    return !theirs.empty() && !mine.empty() && ::EqualSid(theirs.data(), mine.data());
}

// The pipe's name from the lock file's normalised, lower-cased path, so that two spellings of one
// folder (short names, letter case) meet at one name.
std::wstring channel_name(HANDLE lock, const fs::path& lock_path) {
    std::wstring path;
    std::vector<wchar_t> buffer(512);
    for (;;) {
        const DWORD n = ::GetFinalPathNameByHandleW(lock, buffer.data(), static_cast<DWORD>(buffer.size()),
                                                    FILE_NAME_NORMALIZED);
        if (n == 0) break;
        if (n < buffer.size()) {
            path.assign(buffer.data(), n);
            break;
        }
        buffer.resize(n + 1);
    }
    if (path.empty()) path = lock_path.native();
    if (!path.empty()) ::CharLowerBuffW(path.data(), static_cast<DWORD>(path.size()));
    // The path's UTF-16 code units, low byte first.
    std::string bytes;
    for (const wchar_t c : path) {
        bytes += static_cast<char>(static_cast<unsigned>(c) & 0xFF);
        bytes += static_cast<char>((static_cast<unsigned>(c) >> 8) & 0xFF);
    }
    const std::string hash = channel_folder_hash(bytes);
    return L"\\\\.\\pipe\\vorselplimm-autoclicker." + std::wstring(hash.begin(), hash.end());
}

// One overlapped operation that is waited for at most `ms`; cancelled and drained on a timeout.
bool finish_io(HANDLE h, OVERLAPPED& ov, BOOL started, DWORD ms, DWORD& transferred, HANDLE also = nullptr) {
    transferred = 0;
    if (!started && ::GetLastError() != ERROR_IO_PENDING) return false;
    if (!started) {
        HANDLE waits[2] = {ov.hEvent, also};
        const DWORD r = ::WaitForMultipleObjects(also ? 2 : 1, waits, FALSE, ms);
        if (r != WAIT_OBJECT_0) {
            ::CancelIoEx(h, &ov);
            ::GetOverlappedResult(h, &ov, &transferred, TRUE);
            return false;
        }
    }
    return ::GetOverlappedResult(h, &ov, &transferred, FALSE) != 0;
}

// The exchange's bytes over a pipe opened for overlapped use. A wait for bytes also ends when
// `stop` (if any) is set.
class PipeConnection final : public ShowConnection {
public:
    explicit PipeConnection(HANDLE pipe, HANDLE stop = nullptr)
        : _pipe(pipe), _stop(stop), _event(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

    bool send(std::string_view bytes) override {
        if (!_event) return false;
        while (!bytes.empty()) {
            OVERLAPPED ov{};
            ov.hEvent = _event.get();
            ::ResetEvent(_event.get());
            DWORD n = 0;
            const BOOL ok = ::WriteFile(_pipe, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &ov);
            if (!finish_io(_pipe, ov, ok, EXCHANGE_MS, n) || n == 0) return false;
            bytes.remove_prefix(n);
        }
        return true;
    }

    std::size_t receive(char* buffer, std::size_t size) override {
        if (!_event) return 0;
        OVERLAPPED ov{};
        ov.hEvent = _event.get();
        ::ResetEvent(_event.get());
        DWORD n = 0;
        const BOOL ok = ::ReadFile(_pipe, buffer, static_cast<DWORD>(size), nullptr, &ov);
        return finish_io(_pipe, ov, ok, EXCHANGE_MS, n, _stop) ? n : 0;
    }

private:
    HANDLE _pipe;
    HANDLE _stop;
    Handle _event;
};

// Asks the copy serving `name` to show its window. True once it has confirmed.
bool request_show(const std::wstring& name) {
    Handle pipe;
    for (int attempt = 0; attempt < 2 && !pipe; ++attempt) {
        // Identification only: a server may learn who asks, never act as this user.
        pipe = Handle(::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                                    nullptr));
        if (!pipe && ::GetLastError() == ERROR_PIPE_BUSY)
            ::WaitNamedPipeW(name.c_str(), EXCHANGE_MS);
        else if (!pipe)
            return false;
    }
    if (!pipe) return false;
    ULONG server = 0;
    if (!::GetNamedPipeServerProcessId(pipe.get(), &server) || !same_user_as_me(server)) return false;
    // This process was started by the user just now and may take the foreground; it hands that
    // right on, so the first copy's window can come to the front rather than only flash.
    ::AllowSetForegroundWindow(server);
    PipeConnection connection(pipe.get());
    return ask_to_show_over(connection);
}

// A pipe that only this user can open, as the first and only instance of its name; empty when the
// name is taken.
Handle create_pipe(const std::wstring& name) {
    std::vector<unsigned char> me = process_user(::GetCurrentProcess());
    if (me.empty()) return {};
    LPWSTR sid_text = nullptr;
    if (!::ConvertSidToStringSidW(me.data(), &sid_text)) return {};
    const std::wstring sddl = std::wstring(L"D:P(A;;GA;;;") + sid_text + L")";
    ::LocalFree(sid_text);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                                nullptr))
        return {};
    SECURITY_ATTRIBUTES sa{sizeof sa, descriptor, FALSE};
    Handle pipe(::CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 64, 64, 0, &sa));
    ::LocalFree(descriptor);
    return pipe;
}

class Win32InstanceOwner final : public InstanceOwner {
public:
    Win32InstanceOwner(Handle lock, Handle pipe) : _lock(std::move(lock)), _pipe(std::move(pipe)) {
        if (!_pipe) return;
        _stop = Handle(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        _connected = Handle(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!_stop || !_connected) {
            _pipe.reset();
            return;
        }
        _thread = std::thread([this] { _serve(); });
    }

    ~Win32InstanceOwner() override {
        if (_thread.joinable()) {
            ::SetEvent(_stop.get());
            _thread.join();
        }
    }

    void set_show_handler(std::function<void()> on_show) override { _show.set(std::move(on_show)); }

    bool reachable() const override { return static_cast<bool>(_pipe); }

private:
    void _serve() {
        const HANDLE pipe = _pipe.get();
        for (;;) {
            OVERLAPPED ov{};
            ov.hEvent = _connected.get();
            ::ResetEvent(_connected.get());
            bool connected = ::ConnectNamedPipe(pipe, &ov) != 0;
            if (!connected) {
                const DWORD err = ::GetLastError();
                if (err == ERROR_PIPE_CONNECTED) {
                    connected = true;
                } else if (err == ERROR_IO_PENDING) {
                    HANDLE waits[2] = {_stop.get(), _connected.get()};
                    const DWORD r = ::WaitForMultipleObjects(2, waits, FALSE, INFINITE);
                    if (r != WAIT_OBJECT_0 + 1) {
                        DWORD ignored = 0;
                        ::CancelIoEx(pipe, &ov);
                        ::GetOverlappedResult(pipe, &ov, &ignored, TRUE);
                        return;
                    }
                    DWORD ignored = 0;
                    connected = ::GetOverlappedResult(pipe, &ov, &ignored, FALSE) != 0;
                } else {
                    return;
                }
            }
            PipeConnection connection(pipe, _stop.get());
            if (connected && answer_show_request(connection, _show)) {
                // Disconnecting drops what the client has not read yet: wait until it has closed
                // its end (the read fails then), or the exchange time is up.
                char rest[16];
                OVERLAPPED drain{};
                Handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
                drain.hEvent = event.get();
                DWORD n = 0;
                if (event)
                    finish_io(pipe, drain, ::ReadFile(pipe, rest, sizeof rest, nullptr, &drain), EXCHANGE_MS,
                              n, _stop.get());
            }
            ::DisconnectNamedPipe(pipe);
            if (::WaitForSingleObject(_stop.get(), 0) == WAIT_OBJECT_0) return;
        }
    }

    Handle _lock;
    Handle _pipe;
    Handle _stop;
    Handle _connected;
    ShowHandlerSlot _show;
    std::thread _thread;
};

// The lock file and the pipe for one claim: a byte-range lock on the first, the first instance
// of the second.
class Win32Claimant final : public InstanceClaimant {
public:
    Win32Claimant(Handle lock, const fs::path& lock_path)
        : _lock(std::move(lock)), _name(channel_name(_lock.get(), lock_path)) {}

    Lock try_lock() override {
        OVERLAPPED at{};
        if (::LockFileEx(_lock.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
            return Lock::Held;
        const DWORD err = ::GetLastError();
        if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING) return Lock::Taken;
        return Lock::Unsupported;
    }

    bool listen() override {
        _pipe = create_pipe(_name);
        return static_cast<bool>(_pipe);
    }

    bool ask_to_show() override { return request_show(_name); }

    std::unique_ptr<InstanceOwner> make_owner() override {
        return std::make_unique<Win32InstanceOwner>(std::move(_lock), std::move(_pipe));
    }

private:
    Handle _lock;
    std::wstring _name;
    Handle _pipe;
};

}  // namespace

InstanceClaim claim_instance(const fs::path& data_dir) {
    const fs::path lock_path = data_dir / INSTANCE_LOCK_NAME;
    // Others may open it (an indexer, a backup): only the byte-range lock counts.
    Handle lock(::CreateFileW(lock_path.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!lock) throw_system(win32::last_error(), "cannot open the lock file " + quoted_path(lock_path));
    Win32Claimant claimant(std::move(lock), lock_path);
    return claim_through(claimant);
}

bool instance_running(const fs::path& data_dir) {
    const fs::path lock_path = data_dir / INSTANCE_LOCK_NAME;
    Handle lock(::CreateFileW(lock_path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!lock) return false;
    // A shared lock is refused while a copy holds its exclusive one; granted, it goes at once.
    OVERLAPPED at{};
    if (::LockFileEx(lock.get(), LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        OVERLAPPED again{};
        ::UnlockFileEx(lock.get(), 0, 1, 0, &again);
        return false;
    }
    const DWORD err = ::GetLastError();
    return err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING;
}

std::string instance_channel_name(const fs::path& data_dir) {
    const fs::path lock_path = data_dir / INSTANCE_LOCK_NAME;
    Handle lock(::CreateFileW(lock_path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    return win32::to_utf8(channel_name(lock.get(), lock_path));
}

}  // namespace vorselplimm::platform
