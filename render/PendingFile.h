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

// Removes the temporary files that renders killed outright (SIGKILL, a power
// cut) left in the folder of `destination`: every ".NAME.PID.partial" whose
// process no longer runs. A render still running keeps its files.
void RemoveStalePartialFiles(const std::string& destination);

// For a render that has to end at once, without unwinding (the plug-in
// crashed, or a thread stays stuck in a system call after Ctrl-C): remembers
// the folder of `destination` so RemoveOwnPartialFilesNow can clear this
// process's temporary files there. Call before any is written.
void PrepareEmergencyRemoval(const std::string& destination);
// Removes every ".NAME.PID.partial" of this process from that folder. Only
// system calls, so it may run in a signal handler.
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
