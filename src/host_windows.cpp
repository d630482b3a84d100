// The host's calls on Windows, through the C runtime's POSIX layer where it
// has one and the Windows API where it has not. Every name and path is
// given to Windows as UTF-16, through the wide calls, so that no code page
// stands between the tool and a file.
#include "host.h"

#include "encoding.h"
#include "names.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

namespace {

// The longest path, in characters, that Windows takes as it is: MAX_PATH
// counts the terminator. The programs' manifest declares them long-path
// aware, which Windows honours only where the system allows long paths (a
// stock Windows does not); an extended path (\\?\) is taken at any length.
constexpr size_t longest_plain_path = MAX_PATH - 1;

// The longest extended path, and its terminator.
constexpr size_t path_buffer_size = 32768;

// A path that Windows can open however long it is: as it is where its full
// path is short enough, else that full path in the extended form. The full
// path is the one Windows itself makes of the path (against the current
// folder, with its separators, "." and ".." resolved, trailing dots and
// spaces dropped), since an extended path is taken as it stands.
std::wstring reachable(std::wstring path)
{
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed <= longest_plain_path + 1 || needed > path_buffer_size)
        return path;
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed)
        return path;
    full.resize(length);
    // A drive's path, or a share's (\\server\share\...); a device's (\\.\)
    // or one already extended stays as it is.
    if (full.size() > 2 && full[1] == L':' && full[2] == L'\\')
        return L"\\\\?\\" + full;
    if (full.size() > 2 && full[0] == L'\\' && full[1] == L'\\' && full[2] != L'?' && full[2] != L'.')
        return L"\\\\?\\UNC" + full.substr(1);
    return path;
}

// A file's name in the current folder, as windows_name reads its bytes.
std::wstring wide_name(const char* name)
{
    const std::u16string wide = windows_name(name);
    return reachable({wide.begin(), wide.end()});
}

// A path from the command line, which main made WTF-8 from its UTF-16.
std::wstring wide_path(const char* path)
{
    const std::u16string wide = utf16_from_wtf8(path);
    return reachable({wide.begin(), wide.end()});
}

HANDLE standard_handle(int stream)
{
    return GetStdHandle(stream == standard_output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

bool is_console(HANDLE h)
{
    DWORD mode;
    return GetConsoleMode(h, &mode) != 0;
}

// The name of the output file in progress, as Windows was given it.
wchar_t output_name[path_buffer_size];

// The listing held, as the handler writes it to a console.
wchar_t console_text[listing_buffer_size];

volatile sig_atomic_t interrupts_held = 0;
volatile sig_atomic_t ending = 0; // the handler has done its part; nothing more is begun

file_id identify_handle(HANDLE h, BY_HANDLE_FILE_INFORMATION& info)
{
    if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info))
        return {0, 0, false};
    return {info.dwVolumeSerialNumber, uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow, true};
}

file_id identify_path(const wchar_t* name, BY_HANDLE_FILE_INFORMATION& info)
{
    HANDLE h = CreateFileW(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    file_id id = identify_handle(h, info);
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
    return id;
}

// Ctrl-C and Ctrl-Break are handled on a thread of their own while the main
// thread goes on, so the handler first stops the main thread, at a moment
// when interrupts are not held; then it removes the file being written, if
// its name still holds it, writes out the listing held, and ends the process
// as an unhandled Ctrl-C would.
HANDLE main_thread;

BOOL WINAPI on_interrupt(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    for (;;) {
        SuspendThread(main_thread);
        CONTEXT context{};
        context.ContextFlags = CONTEXT_CONTROL;
        GetThreadContext(main_thread, &context); // returns once it has stopped
        if (!interrupts_held)
            break;
        ResumeThread(main_thread);
        Sleep(1);
    }
    if (output_writing) {
        BY_HANDLE_FILE_INFORMATION info;
        const file_id written = identify_handle(reinterpret_cast<HANDLE>(_get_osfhandle(output_fd)), info);
        CloseHandle(reinterpret_cast<HANDLE>(_get_osfhandle(output_fd)));
        if (same_file(written, identify_path(output_name, info)))
            DeleteFileW(output_name);
    }
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD n = 0;
    if (listing_written < listing_filled && is_console(out)) {
        const int length = MultiByteToWideChar(CP_UTF8, 0, listing_buffer + listing_written,
                                               listing_filled - listing_written, console_text, listing_buffer_size);
        WriteConsoleW(out, console_text, static_cast<DWORD>(length), &n, nullptr);
        listing_written = listing_filled;
    }
    while (listing_written < listing_filled &&
           WriteFile(out, listing_buffer + listing_written, static_cast<DWORD>(listing_filled - listing_written), &n,
                     nullptr) &&
           n > 0)
        listing_written = listing_written + static_cast<sig_atomic_t>(n);
    // A thread left suspended may outlive TerminateProcess (as under Wine):
    // the main thread runs again, and waits for its end at the next change
    // it would begin.
    ending = 1;
    ResumeThread(main_thread);
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

} // namespace

int open_for_reading(const char* path)
{
    return _wopen(wide_path(path).c_str(), O_RDONLY | O_BINARY);
}

int open_standard_input()
{
    const int fd = _dup(0);
    if (fd != -1)
        (void)_setmode(fd, O_BINARY); // a descriptor's mode: text would turn CR LF into LF
    return fd;
}

// By its attributes: the C runtime's stat refuses a folder named with a
// trailing separator ("a folder\\") or by its drive alone ("Z:").
bool is_folder(const char* path)
{
    const DWORD attributes = GetFileAttributesW(wide_path(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool inspect(int fd, file_info& info)
{
    struct stat st;
    if (fstat(fd, &st) == -1)
        return false;
    info.type = S_ISREG(st.st_mode) ? file_type::regular : S_ISDIR(st.st_mode) ? file_type::folder : file_type::other;
    info.length = info.type == file_type::regular ? static_cast<uint64_t>(st.st_size) : 0;
    info.id = identify_open_file(fd);
    return true;
}

long read_some(int fd, void* into, size_t length)
{
    int n;
    do
        n = read(fd, into, static_cast<unsigned>(std::min(length, largest_transfer)));
    while (n == -1 && errno == EINTR);
    return n;
}

// An offset read of the file's handle, which leaves its position alone.
long read_at(int fd, uint64_t offset, void* into, size_t length)
{
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (ReadFile(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), into, static_cast<DWORD>(std::min(length, largest_transfer)),
                 &got, &at))
        return static_cast<long>(got);
    if (GetLastError() == ERROR_HANDLE_EOF)
        return 0;
    errno = EIO;
    return -1;
}

// Windows has no copy inside the kernel between two open files.
long copy_in_kernel(int, uint64_t, int, size_t)
{
    errno = ENOSYS;
    return -1;
}

long write_some(int fd, const void* from, size_t length)
{
    int n;
    do
        n = write(fd, from, static_cast<unsigned>(std::min(length, largest_transfer)));
    while (n == -1 && errno == EINTR);
    if (n == -1)
        errno = write_error();
    return n;
}

// The C runtime maps the system's error of a failed write to errno, and
// ERROR_NO_DATA, a pipe whose reader has closed it, to EINVAL; the
// system's error stays in _doserrno.
int write_error()
{
    const bool reader_gone = _doserrno == ERROR_NO_DATA || _doserrno == ERROR_BROKEN_PIPE ||
                             _doserrno == ERROR_PIPE_NOT_CONNECTED;
    return errno == EINVAL && reader_gone ? EPIPE : errno;
}

int close_file(int fd)
{
    return close(fd);
}

// CREATE_NEW underneath: an existing name, a link included, is never opened.
int create_new(const char* name)
{
    const std::wstring wide = wide_name(name);
    wcsncpy(output_name, wide.c_str(), path_buffer_size - 1);
    return _wopen(wide.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_BINARY, S_IREAD | S_IWRITE);
}

int open_existing(const char* name)
{
    return _wopen(wide_name(name).c_str(), O_RDONLY | O_BINARY);
}

file_id identify_open_file(int fd)
{
    BY_HANDLE_FILE_INFORMATION info;
    return identify_handle(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), info);
}

name_info identify_name(const char* name)
{
    BY_HANDLE_FILE_INFORMATION info;
    const file_id id = identify_path(wide_name(name).c_str(), info);
    if (!id.known) {
        errno = EACCES;
        return {existing::unknown, id, false, 0, 0};
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return {existing::directory, id, false, 0, info.nNumberOfLinks};
    const bool regular = !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    return {existing::file, id, regular, regular ? uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow : 0,
            info.nNumberOfLinks};
}

// Runs change on name, and once more with its read-only attribute lifted
// where that is what stood in the way; the attribute is put back should the
// change fail all the same (the file held open elsewhere without delete
// sharing). A read-only file is replaced as anywhere else.
template <class Change>
int even_if_read_only(const wchar_t* name, Change change)
{
    if (change() == 0)
        return 0;
    const DWORD attributes = GetFileAttributesW(name);
    if (errno != EACCES || attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY) ||
        !SetFileAttributesW(name, attributes & ~DWORD{FILE_ATTRIBUTE_READONLY}))
        return -1;
    if (change() == 0)
        return 0;
    const int error = errno;
    SetFileAttributesW(name, attributes);
    errno = error;
    return -1;
}

int remove_name(const char* name)
{
    const std::wstring wide = wide_name(name);
    return even_if_read_only(wide.c_str(), [&] { return _wunlink(wide.c_str()); });
}

int replace_name(const char* from, const char* to)
{
    const std::wstring wide_from = wide_name(from), wide_to = wide_name(to);
    return even_if_read_only(wide_to.c_str(), [&] {
        if (MoveFileExW(wide_from.c_str(), wide_to.c_str(), MOVEFILE_REPLACE_EXISTING))
            return 0;
        const DWORD error = GetLastError();
        errno = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ? EACCES
                : error == ERROR_DISK_FULL                                         ? ENOSPC
                                                                                   : EIO;
        return -1;
    });
}

// Windows has no unnamed files: a replacement takes a temporary name.
int create_unnamed()
{
    errno = ENOTSUP;
    return -1;
}

int link_unnamed(int, const char*)
{
    errno = ENOTSUP;
    return -1;
}

// Not on Windows: a folder that lets no file be made is not worked around.
int open_in_place(const char*, const file_id&)
{
    errno = ENOTSUP;
    return -1;
}

unsigned long process_id()
{
    return GetCurrentProcessId();
}

// A console, not any character device: NUL is one of those too.
bool on_terminal(int stream)
{
    return is_console(standard_handle(stream));
}

long write_standard_output(const void* from, size_t length)
{
    length = std::min(length, largest_transfer);
    if (takes_characters(standard_output))
        return write_characters(standard_output, static_cast<const char*>(from), length) ? static_cast<long>(length) : -1;
    const int n = write(_fileno(stdout), from, static_cast<unsigned>(length));
    if (n == -1)
        errno = write_error();
    return n;
}

// The console's own code page would misread the bytes of any other.
bool takes_characters(int stream)
{
    return is_console(standard_handle(stream));
}

bool write_characters(int stream, const char* text, size_t length)
{
    const std::u16string utf16 = utf16_from_wtf8({text, length});
    const std::wstring wide(utf16.begin(), utf16.end());
    const HANDLE console = standard_handle(stream);
    for (size_t done = 0; done < wide.size();) {
        DWORD n = 0;
        const auto piece = static_cast<DWORD>(std::min<size_t>(wide.size() - done, 16 * 1024));
        if (!WriteConsoleW(console, wide.data() + done, piece, &n, nullptr) || n == 0) {
            errno = EIO;
            return false;
        }
        done += n;
    }
    return true;
}

// A file is also reached by its 8.3 short name (AB.CD.EF.GHI by
// ABCDEF~1.GHI), and in any letter case.
bool names_have_aliases()
{
    return true;
}

// LCMapStringEx upper-cases by the file system's table unless asked for a
// language's rules (LCMAP_LINGUISTIC_CASING), one character for one. Should
// it fail, the characters are kept as they are: names then meet only where
// their letter case does too.
std::string folder_form(const std::string& operand)
{
    const std::u16string spelt = utf16_from_wtf8(windows_trimmed(operand));
    std::wstring upper(spelt.begin(), spelt.end());
    if (!upper.empty() && upper.size() < path_buffer_size) {
        const std::wstring kept = upper;
        const int length = static_cast<int>(kept.size());
        if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, kept.data(), length, upper.data(), length, nullptr,
                          nullptr, 0) != length)
            upper = kept;
    }
    return wtf8_from_utf16(std::u16string(upper.begin(), upper.end()));
}

// Windows' own volumes give a file one index whatever spelling reaches it.
bool identities_reliable(int)
{
    return true;
}

// The handler waits while interrupts are held: it stops the main thread only
// outside. Once it has ended its work, no file is created, changed or
// listed any more.
void hold_interrupts()
{
    if (ending)
        Sleep(INFINITE);
    interrupts_held = 1;
}

void release_interrupts()
{
    interrupts_held = 0;
}

void end_run_on_broken_pipe() {}

void set_up_host()
{
    // The listing and diagnostics end their lines with \n, as on every host.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // A process started with Ctrl-C disabled keeps it so: Windows then calls
    // no handler for it.
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &main_thread, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    SetConsoleCtrlHandler(on_interrupt, TRUE);
}
