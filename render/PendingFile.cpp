#include "PendingFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <utility>
#include <vector>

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
constexpr const char* kLockSuffix = ".lock";
constexpr size_t kTokenLength = 16;

std::string PartialName(const std::string& fileName) { return "." + fileName + "." + PartialToken() + kPartialSuffix; }

// One per token and folder, whatever the outputs are called: a sweep finds a
// token's lock from any of its files.
std::string LockName(const std::string& token) { return ".vyri-render." + token + kLockSuffix; }

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The token in the name of a temporary or lock file, or "" when the name is
// not one of ours.
std::string TokenOf(const std::string& name) {
    const std::string suffix = EndsWith(name, kLockSuffix) ? kLockSuffix : kPartialSuffix;
    if (name.size() < 3 + kTokenLength + suffix.size() || name[0] != '.' || !EndsWith(name, suffix)) return "";
    const size_t end = name.size() - suffix.size();
    const size_t start = end - kTokenLength;
    if (name[start - 1] != '.') return "";
    const std::string token = name.substr(start, kTokenLength);
    if (token.find_first_not_of("0123456789abcdef") != std::string::npos) return "";
    return token;
}

// Whether the render of a token has ended: its lock file is gone, or it can
// be locked (then `fd` holds it). A lock file that cannot be opened counts as
// held. Never follows a link.
bool Ended(const std::string& lockPath, int& fd) {
    fd = open(lockPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    close(fd);
    fd = -1;
    return false;
}

// What RemoveOwnPartialFilesNow needs, made ready beforehand: a signal
// handler may neither allocate nor take locks.
struct EmergencyRemoval {
    int folder = -1;                    // an open descriptor of the output's folder
    char token[kTokenLength + 3] = {};  // ".TOKEN."
    size_t tokenLength = 0;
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
    const std::string token = "." + PartialToken() + ".";
    std::memcpy(gEmergency.token, token.c_str(), token.size() + 1);
    gEmergency.tokenLength = token.size();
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
            if (name[0] != '.') continue;
            // ".TOKEN.partial" or ".TOKEN.lock" at the end of the name.
            for (const char* suffix : {kPartialSuffix + 1, kLockSuffix + 1}) {
                const size_t suffixLength = std::strlen(suffix);
                const size_t tail = gEmergency.tokenLength + suffixLength;
                if (length > tail && std::memcmp(name + length - tail, gEmergency.token, gEmergency.tokenLength) == 0 &&
                    std::memcmp(name + length - suffixLength, suffix, suffixLength) == 0) {
                    unlinkat(gEmergency.folder, name, 0);
                }
            }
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

const std::string& PartialToken() {
    static const std::string token = [] {
        unsigned char bytes[kTokenLength / 2] = {};
        size_t got = 0;
        while (got < sizeof bytes) {
            const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
            if (n > 0) {
                got += static_cast<size_t>(n);
            } else if (errno != EINTR) {
                throw RenderError(kExitOutput,
                                  std::string("no random numbers for a file name: ") + std::strerror(errno));
            }
        }
        std::string text;
        for (const unsigned char b : bytes) {
            static const char kHex[] = "0123456789abcdef";
            text += kHex[b >> 4];
            text += kHex[b & 15];
        }
        return text;
    }();
    return token;
}

void RemoveStalePartialFiles(const std::string& destination) {
    const fs::path folder = FolderOf(destination);
    std::map<std::string, std::vector<fs::path>> byToken;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string token = TokenOf(it->path().filename().string());
        std::error_code typeError;
        if (token.empty() || token == PartialToken() || it->is_symlink(typeError) || !it->is_regular_file(typeError)) {
            continue;
        }
        byToken[token].push_back(it->path());
    }
    for (const auto& [token, files] : byToken) {
        // A render makes its lock before its first temporary file and drops
        // it after its last, so a file without a lock is a dead render's.
        // The lock stays held until the files are gone.
        int held = -1;
        if (!Ended((folder / LockName(token)).string(), held)) continue;
        std::error_code removeError;
        for (const fs::path& file : files) fs::remove(file, removeError);
        if (held >= 0) close(held);
    }
}

PartialLock::PartialLock(const std::string& destination) {
    const fs::path dest(destination);
    path_ = (dest.parent_path() / LockName(PartialToken())).string();
    // Another render's sweep may lock and remove a lock file between its
    // creation and our flock: ours counts only once it is locked and still
    // the file under the name.
    for (;;) {
        fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd_ < 0) Fail(destination, std::string("cannot be written: ") + std::strerror(errno));
        if (flock(fd_, LOCK_EX) != 0) {
            const int error = errno;
            // A file system without locks: no sweep there can take one
            // either, so none removes our files; the render goes on.
            if (error == ENOLCK || error == EOPNOTSUPP) return;
            close(fd_);
            fd_ = -1;
            if (error == EINTR) continue;
            Fail(destination,
                 std::string("cannot be written: no lock on ") + Quoted(path_) + ": " + std::strerror(error));
        }
        struct stat held = {}, named = {};
        if (fstat(fd_, &held) == 0 && stat(path_.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
            held.st_dev == named.st_dev) {
            return;
        }
        close(fd_);
        fd_ = -1;
    }
}

PartialLock::~PartialLock() {
    if (fd_ < 0) return;
    // Removed while still held, so no sweep takes the name for a dead render's.
    unlink(path_.c_str());
    close(fd_);
}

PendingFile::PendingFile(std::string destination) : destination_(std::move(destination)) {
    // Hidden, and tagged with our token so two renders into one folder never
    // collide and a later render can tell a dead one's leftovers.
    const fs::path dest(destination_);
    tempPath_ = (dest.parent_path() / PartialName(dest.filename().string())).string();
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
