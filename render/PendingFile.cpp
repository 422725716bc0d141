#include "PendingFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include "RenderError.h"

namespace fs = std::filesystem;

namespace render {
namespace {

[[noreturn]] void Fail(const std::string& path, const std::string& what) {
    throw RenderError(kExitOutput, "output " + Quoted(path) + " " + what);
}

std::string FolderOf(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

constexpr const char* kPartialSuffix = ".partial";

std::string PartialName(const std::string& fileName, pid_t pid) {
    return "." + fileName + "." + std::to_string(pid) + kPartialSuffix;
}

// The process id in a temporary file's name, or 0 when the name is not one of ours.
pid_t PartialOwner(const std::string& name) {
    const std::string suffix = kPartialSuffix;
    if (name.size() < 3 + suffix.size() || name[0] != '.') return 0;
    if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return 0;
    const std::string stem = name.substr(0, name.size() - suffix.size());
    const size_t dot = stem.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == stem.size() || stem.size() - dot > 10) return 0;
    const std::string digits = stem.substr(dot + 1);
    if (digits.find_first_not_of("0123456789") != std::string::npos) return 0;
    return static_cast<pid_t>(std::stol(digits));
}

bool ProcessRuns(pid_t pid) { return kill(pid, 0) == 0 || errno != ESRCH; }

// What RemoveOwnPartialFilesNow needs, made ready beforehand: a signal
// handler may neither allocate nor take locks.
struct EmergencyRemoval {
    int folder = -1;       // an open descriptor of the output's folder
    char suffix[32] = {};  // ".PID.partial"
    size_t suffixLength = 0;
};
EmergencyRemoval gEmergency;

}  // namespace

void PrepareEmergencyRemoval(const std::string& destination) {
    // A process may render more than once (the benchmark): the latest output counts.
    if (gEmergency.folder >= 0) {
        const int previous = gEmergency.folder;
        gEmergency.folder = -1;
        close(previous);
    }
    const std::string suffix = "." + std::to_string(getpid()) + kPartialSuffix;
    if (suffix.size() >= sizeof gEmergency.suffix) return;
    std::memcpy(gEmergency.suffix, suffix.c_str(), suffix.size() + 1);
    gEmergency.suffixLength = suffix.size();
    const int folder = open(FolderOf(destination).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    gEmergency.folder = folder;
}

void RemoveOwnPartialFilesNow() {
    if (gEmergency.folder < 0) return;
    // getdents64 rather than readdir: readdir allocates.
    alignas(8) char entries[4096];
    lseek(gEmergency.folder, 0, SEEK_SET);
    for (;;) {
        const long read = syscall(SYS_getdents64, gEmergency.folder, entries, sizeof entries);
        if (read <= 0) return;
        for (long at = 0; at < read;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(entries + at);
            at += entry->d_reclen;
            const char* name = entry->d_name;
            const size_t length = std::strlen(name);
            if (name[0] != '.' || length <= gEmergency.suffixLength) continue;
            if (std::memcmp(name + length - gEmergency.suffixLength, gEmergency.suffix, gEmergency.suffixLength) != 0) {
                continue;
            }
            unlinkat(gEmergency.folder, name, 0);
        }
    }
}

void CheckDestination(const std::string& destination, bool overwrite) {
    std::error_code ec;
    const std::string folder = FolderOf(destination);
    const auto folderStatus = fs::status(folder, ec);
    if (!fs::exists(folderStatus)) {
        Fail(destination, "cannot be written: the folder " + Quoted(folder) + " does not exist");
    }
    if (!fs::is_directory(folderStatus)) Fail(destination, "cannot be written: " + Quoted(folder) + " is not a folder");
    const auto status = fs::status(destination, ec);
    if (fs::is_directory(status)) Fail(destination, "is a folder");
    if (fs::exists(status) && !overwrite) Fail(destination, "already exists; add --overwrite (-y) to replace it");
}

void RemoveStalePartialFiles(const std::string& destination) {
    std::error_code ec;
    for (fs::directory_iterator it(FolderOf(destination), ec), end; !ec && it != end; it.increment(ec)) {
        const pid_t owner = PartialOwner(it->path().filename().string());
        if (owner <= 0 || owner == getpid() || ProcessRuns(owner)) continue;
        std::error_code typeError;
        if (it->is_regular_file(typeError) && !it->is_symlink(typeError)) fs::remove(it->path(), typeError);
    }
}

PendingFile::PendingFile(std::string destination) : destination_(std::move(destination)) {
    // Hidden, and tagged with our process id so two renders into one folder
    // never collide and a later render can tell a dead one's leftovers.
    const fs::path dest(destination_);
    tempPath_ = (dest.parent_path() / PartialName(dest.filename().string(), getpid())).string();
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : destination_(std::move(other.destination_)),
      tempPath_(std::move(other.tempPath_)),
      committed_(std::exchange(other.committed_, true)) {}

PendingFile::~PendingFile() {
    if (!committed_ && !tempPath_.empty()) std::remove(tempPath_.c_str());
}

void PendingFile::WriteAll(const void* data, size_t size) const {
    FILE* file = std::fopen(tempPath_.c_str(), "wb");
    if (file == nullptr) Fail(destination_, std::string("cannot be written: ") + std::strerror(errno));
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    const int writeErrno = errno;
    // fclose flushes: a full disk may only show up here.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        Fail(destination_, std::string("cannot be written: ") + std::strerror(written ? errno : writeErrno));
    }
}

void PendingFile::Commit(bool overwrite) {
    if (!overwrite) {
        // Fails instead of replacing a file that appeared while we rendered.
        if (renameat2(AT_FDCWD, tempPath_.c_str(), AT_FDCWD, destination_.c_str(), RENAME_NOREPLACE) == 0) {
            committed_ = true;
            return;
        }
        if (errno == EEXIST) Fail(destination_, "already exists; add --overwrite (-y) to replace it");
        // Some file systems cannot rename without replacing: check, then rename.
        if (errno != EINVAL && errno != ENOSYS) {
            Fail(destination_, std::string("cannot be written: ") + std::strerror(errno));
        }
        if (fs::exists(destination_)) Fail(destination_, "already exists; add --overwrite (-y) to replace it");
    }
    if (std::rename(tempPath_.c_str(), destination_.c_str()) != 0) {
        Fail(destination_, std::string("cannot be written: ") + std::strerror(errno));
    }
    committed_ = true;
}

}  // namespace render
