// Stand-ins for the operating system services the converter uses: files opened
// in the two modes it needs, path joining, and console output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelvorpw {

// An open file; fd is -1 when closed.
struct File {
    int fd = -1;
};

// Creates the file anew (replacing an existing one), read and write access.
// Returns false when it cannot be created.
bool fileCreateAlways(const std::string& path, File& file);

// Opens an existing regular file for reading. A folder, a missing or an
// unreadable file gives false.
bool fileOpenExisting(const std::string& path, File& file);

// Writes n bytes; `written` receives how many reached the file. Returns true
// only when all n bytes were written.
bool fileWrite(File& file, const void* data, std::size_t n, std::size_t& written);

// Reads up to n bytes; `got` receives how many were read. Returns false on a
// read error (bytes read before it still count in `got`).
bool fileRead(File& file, void* data, std::size_t n, std::size_t& got);

// Size of an open file in bytes, or -1 when it cannot be told.
long long fileSize(File& file);

void fileClose(File& file);

// "<dir>/<name>", always joined with '/' (the POSIX separator); no length limit.
std::string joinPath(const std::string& dir, const std::string& name);

// printf-style console output (UTF-8), to standard output.
void consolePrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace kelvorpw
