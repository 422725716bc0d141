#pragma once
// One output file written under a temporary name in the destination's folder
// (so the final rename stays on one file system and is atomic) and renamed
// onto the destination by Commit. Until then the destination is untouched, and
// the destructor removes the temporary file.
#include <string>

namespace render {

// Throws RenderError(kExitOutput) when `destination` may not be written: it
// exists and `overwrite` is off, it is a folder, or its folder is missing.
void CheckDestination(const std::string& destination, bool overwrite);

// Temporary files are named ".NAME.TOKEN.partial", TOKEN random for each
// process: a process id would collide between containers (PID namespaces) and
// between machines sharing a disk, and a host name does not tell containers
// apart. The token's lock file ".vyri-render.TOKEN.lock" is held locked (flock, which
// holds however many descriptors FFmpeg opens and closes on the files, and
// works across machines on NFS) for as long as any of its files is written.
const std::string& PartialToken();

// Removes the temporary files that renders killed outright (SIGKILL, a power
// cut) left in the folder of `destination`: those of every token whose lock
// file can be locked, or is gone. A render still running, in whatever PID
// namespace or on whatever machine, holds its lock and keeps its files.
void RemoveStalePartialFiles(const std::string& destination);

// This process's lock in the folder of `destination`, held while the object
// lives: made before the first temporary file and dropped after the last.
class PartialLock {
public:
    // Throws RenderError(kExitOutput) when the folder cannot take the file.
    explicit PartialLock(const std::string& destination);
    ~PartialLock();
    PartialLock(const PartialLock&) = delete;
    PartialLock& operator=(const PartialLock&) = delete;

    const std::string& Path() const { return path_; }

private:
    std::string path_;
    int fd_ = -1;
};

// For a render that has to end at once, without unwinding (the plug-in
// crashed, or a thread stays stuck in a system call after Ctrl-C): remembers
// the folder of `destination` so RemoveOwnPartialFilesNow can clear this
// process's temporary files there. Call before any is written.
void PrepareEmergencyRemoval(const std::string& destination);
// Removes every temporary and lock file of this process's token from that
// folder. Only system calls, so it may run in a signal handler.
void RemoveOwnPartialFilesNow();

class PendingFile {
public:
    explicit PendingFile(std::string destination);
    ~PendingFile();
    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&&) = delete;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    const std::string& Destination() const { return destination_; }
    const std::string& TempPath() const { return tempPath_; }
    // Writes `size` bytes as the whole temporary file. Throws RenderError(kExitOutput).
    void WriteAll(const void* data, size_t size) const;
    // Renames the temporary file onto the destination. Throws RenderError(kExitOutput).
    void Commit(bool overwrite);

private:
    std::string destination_;
    std::string tempPath_;
    bool committed_ = false;
};

}  // namespace render
