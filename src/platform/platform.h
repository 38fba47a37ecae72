// Stand-ins for the operating system services the converter uses: files opened
// in the two modes it needs, path joining, and console output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace kelvorpw {

// An open file; fd is -1 when closed.
struct File {
    int fd = -1;
};

// Creates the file anew (replacing an existing one), write access only: a
// FIFO's reader that goes away makes the next write fail instead of leaving
// it waiting on a pipe it would read itself. Returns false when it cannot be
// created.
bool fileCreate(const std::string& path, File& file);

// Opens an existing file for reading. A folder, a missing or an unreadable
// file gives false.
bool fileOpen(const std::string& path, File& file);

// Opens an existing file for reading only when it is a regular file; never
// blocks on a FIFO. `notRegular` tells a FIFO, a device or a socket (refused)
// apart from a path that cannot be opened at all or is a folder.
bool fileOpenRegular(const std::string& path, File& file, bool& notRegular);

// Writes n bytes; `written` receives how many reached the file. Returns true
// only when all n bytes were written.
bool fileWrite(File& file, const void* data, std::size_t n, std::size_t& written);

// Writes n bytes at file offset `at`, leaving the file position where it was
// (for headers whose sizes are known only at the end). Returns true only when
// all n bytes were written.
bool fileWriteAt(File& file, long long at, const void* data, std::size_t n, std::size_t& written);

// Reads up to n bytes; `got` receives how many were read. Returns false on a
// read error (bytes read before it still count in `got`).
bool fileRead(File& file, void* data, std::size_t n, std::size_t& got);

// Size of an open file in bytes, or -1 when it cannot be told.
long long fileSize(File& file);

void fileClose(File& file);

// Pushes what was written to the storage device; true when it got there or
// the file is of a kind that holds nothing back.
bool fileSync(File& file);

// What a path names, following links.
enum class PathKind { missing, regular, folder, other };
PathKind pathKind(const std::string& path);

// True when both paths exist and name one file (also through links).
bool sameFile(const std::string& a, const std::string& b);
// The file a path names (through links), to compare many paths with one:
// false when the path names nothing.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileId&) const = default;
};
bool fileIdOf(const std::string& path, FileId& id);

// The path with every link and "." / ".." resolved; the path itself when it
// cannot be resolved.
std::string resolvedPath(const std::string& path);

// Where a chain of links ends when it names nothing yet (a dangling link): the
// path the last link names, taken from that link's folder when it is
// relative. The path itself when it is no link (or the chain is too long).
std::string danglingLinkTarget(const std::string& path);

// A file written under a short hidden name in its target's folder and renamed
// over the target once it is complete. The folder is held open and both names
// are relative to it, so that a target whose name or path is as long as the
// system allows (NAME_MAX, PATH_MAX) still gets its temporary file.
struct BesideFile {
    int folder = -1;         // the target's folder, open; -1: none
    std::string name;        // the temporary name in it, ".kelvorpw-" and six characters
    std::string targetName;  // the target's name in it
    std::string path;        // "<folder>/<name>", for messages
    int removal = -1;        // its slot of removal on a signal
};

// Creates the temporary file beside `target`, with the target's permissions
// when it exists (else those of a new file), read and write access. It is
// armed for removal on a signal before it exists, with the signals held back
// in this thread meanwhile, so that no signal leaves it behind. False (errno
// set) when it cannot be created; nothing is left then.
bool fileCreateBeside(const std::string& target, File& file, BesideFile& temp);
// Renames the temporary file over the target in one step, then disarms the
// removal on a signal; false (errno set) when the rename fails, the temporary
// file still there.
bool besideCommit(BesideFile& temp);
// Removes the temporary file (if any) and disarms the removal on a signal.
void besideDiscard(BesideFile& temp);

// A folder of files written under a hidden name and put in the target
// folder's place once it is complete: inside the target when that folder
// exists (its files then replace those of the same names, one by one, and the
// target keeps every other file), else beside it in its parent (renamed to the
// target's name). Armed for removal with its files on a signal from before it
// exists.
struct BesideFolder {
    std::string target;      // the folder the files are for
    std::string path;        // the temporary folder, where they are written
    bool targetExists = false;
    int parent = -1;         // the folder holding the temporary one, open; -1: none
    std::string name;        // the temporary folder's name in it
    std::string targetName;  // the target's name in `parent`, when it does not exist yet
    int removal = -1;        // its slot of removal on a signal
};
// Creates the temporary folder for `target`; false (errno set) when it cannot,
// nothing left then. A target that exists and is no folder is refused (ENOTDIR).
bool folderCreateBeside(const std::string& target, BesideFolder& temp);
// Puts the temporary folder's files in place: renames the folder to the
// target's name, or moves each file into the existing target, removes the
// target's files that `stale` names and that this run did not write, and
// removes the temporary folder. Signals are held back meanwhile. False (errno
// set) when a step fails.
bool besideFolderCommit(BesideFolder& temp, bool (*stale)(const std::string& name));
// Removes the temporary folder with its files and disarms its removal.
void besideFolderDiscard(BesideFolder& temp);

// Renames `from` over `to` in one step; false when it cannot.
bool renameFile(const std::string& from, const std::string& to);
void removeFile(const std::string& path);

// Arms removal of `name` in the open folder `folder` (or of the path `path`)
// if the process is ended by SIGINT, SIGTERM or SIGHUP (the signal then ends
// the process as it would have): a file, or with `withFiles` a folder with
// every file in it. Up to 16 at once; the result is the slot (-1: none free,
// nothing armed), which keepOnSignal disarms.
int removeOnSignal(int folder, const std::string& name, bool withFiles = false);
int removeOnSignal(const std::string& path);
void keepOnSignal(int slot);

// Every name in the folder ("." and ".." included); false when it cannot be read.
bool folderNames(const std::string& dir, std::vector<std::string>& names);

// Inputs read as they come: pipes, FIFOs, devices and the standard input.
// A FIFO is opened only when it is read, since opening it lets its writer
// start (on Windows a named pipe, "\\.\pipe\NAME", which opening connects to).
bool pathIsFifo(const std::string& path);
// True for anything but a regular file or a folder: a FIFO, a pipe, a device
// (on Windows also "-", the standard input). False when it names nothing.
bool pathIsStream(const std::string& path);
// True when the path can be opened for reading (without waiting on a FIFO's
// writer); errno says why not.
bool pathReadable(const std::string& path);
// Opens a pipe, FIFO or device for reading as it comes (fileRead gives 0
// bytes at its end). A FIFO is opened without waiting for its writer; if none
// has written within a second, `waiting(data)` is called once and the open
// then waits on. False (errno set) when it cannot be opened.
bool pipeOpen(const std::string& path, File& file, void (*waiting)(void*), void* data);
// Reads what is there, at most n bytes, waiting only until some are: `got`
// is 0 at the end. False (errno set) on a read error.
bool pipeRead(File& file, void* data, std::size_t n, std::size_t& got);

// The size in bytes of the file a path names, -1 when it cannot be told.
long long pathSize(const std::string& path);
// Makes the folder; false (errno set) when it cannot.
bool createFolder(const std::string& dir);
// Why a file or folder of this path cannot be made as named, "" when it can:
// on Windows a character its names do not take (<>:"|?* and control
// characters), a name ending in a dot or a space (which Windows drops), or a
// device's name with an extension (CON.img, which names the device); nothing
// on POSIX.
std::string fileNameFault(const std::string& path);
// A path's separator: '/', on Windows also '\\'.
inline bool isPathSeparator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}
// Where the last name of a path begins: after its last separator ('/', on
// Windows also '\\' and a drive's ':'); 0 when it has none.
std::size_t lastNameStart(const std::string& path);

// A C library stream that is a terminal (on Windows a console: NUL and
// other devices are none).
bool isTerminal(std::FILE* stream);
// The terminal's width in columns; 0 when it is not known.
int terminalColumns(std::FILE* stream);

// A stream of its own for a program's results: a copy of the standard output
// as it was, after which the standard output writes to the error output (so
// that what libraries print goes there). Null, with nothing changed, when it
// cannot be had.
std::FILE* takeStandardOutput();

// Memory: allocations from `bytes` on get pages of their own, handed back to
// the system when freed, instead of staying in the threads' heaps (glibc;
// elsewhere the allocator already does).
void allocateOwnPagesFrom(std::size_t bytes);
// Hands the memory freed so far back to the system where the allocator keeps it.
void releaseFreedMemory();

// The separator paths are joined with: '/' on POSIX, '\\' on Windows.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// "<dir><separator><name>"; no length limit.
std::string joinPath(const std::string& dir, const std::string& name);

// The C library's FILE for a UTF-8 path (for libraries that read through one),
// or nullptr; `mode` as for fopen.
std::FILE* openStdioFile(const std::string& path, const char* mode);

#ifdef _WIN32
// The wide command line of wmain as UTF-8 strings.
std::vector<std::string> utf8Arguments(int argc, wchar_t** argv);
// The C library's standard streams as on POSIX: binary (no "\r" added), and
// on a console UTF-8 text with the terminal's escape sequences, for programs
// that print with printf.
void setUpStandardStreams();
#endif

// Marks a printf-style function for the compiler's format checks (MinGW's
// "printf" means Microsoft's dialect; the programs use the C99 one there too).
#ifdef __MINGW32__
#define KELVORPW_PRINTF_LIKE(fmt, first) __attribute__((format(gnu_printf, fmt, first)))
#else
#define KELVORPW_PRINTF_LIKE(fmt, first) __attribute__((format(printf, fmt, first)))
#endif

// printf-style console output (UTF-8), to standard output.
void consolePrint(const char* format, ...) KELVORPW_PRINTF_LIKE(1, 2);
// Whether a write of consolePrint failed (a full disk, a closed pipe), with
// the reason of the first failure as the system words it.
bool consoleOutputFailed(std::string& reason);
// The same to standard error, for programs whose messages go there.
void consoleError(const char* format, ...) KELVORPW_PRINTF_LIKE(1, 2);
// Whether standard output is a terminal (a console window), and its width
// in columns: 0 when it is none or its width is not known.
bool consoleOutputIsTerminal();
int consoleOutputColumns();
// The reason the last call into this layer failed, as the system words it
// (strerror of errno; on Win32 the text of GetLastError).
std::string systemErrorText();

// A working buffer that could not be allocated, for the program to render:
// its name and the bytes asked for (no name: nothing failed).
struct BufferFailure {
    const char* name = nullptr;
    long long bytes = 0;

    bool failed() const { return name != nullptr; }
};
// A working buffer of `bytes` bytes, its contents not cleared; null when the
// memory cannot be had, with `failure` naming it.
std::unique_ptr<std::uint8_t[]> allocateBuffer(const char* name, std::size_t bytes, BufferFailure& failure);

// The processors this process may run on (its affinity mask, e.g. under
// taskset or a container's CPU set), not those of the machine; at least 1.
int usableProcessors();

}  // namespace kelvorpw
