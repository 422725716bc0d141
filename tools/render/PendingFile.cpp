/*
 * Writes an output file under a hidden temporary name beside the destination and moves it into
 * place only on Commit, so a failed or interrupted render leaves nothing at the destination.
 * CheckDestination checks up front that the folder exists, that the target is not a folder, and
 * that it does not already exist unless overwrite is set. The expected order is construct,
 * WriteAll, then Commit. The destructor deletes the temporary file unless Commit succeeded or the
 * object was moved from. Failures throw RenderError with kExitOutput, naming the destination.
 */
#include "PendingFile.h"

#include <fcntl.h>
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
    // A bare file name has an empty parent, so its folder is the current one.
    return parent.empty() ? std::string(".") : parent.string();
}

}  // namespace

void CheckDestination(const std::string& destination, bool overwrite) {
    // Passing ec keeps fs::status from throwing; a failed lookup reads as a missing file.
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

PendingFile::PendingFile(std::string destination) : destination_(std::move(destination)) {
    // Hidden, and tagged with our process id so two renders into one folder never collide.
    const fs::path dest(destination_);
    // Example: "out.mp4" under process 4242 becomes ".out.mp4.4242.partial" in the same folder, so
    // Commit is a rename within one folder.
    const std::string name = "." + dest.filename().string() + "." + std::to_string(getpid()) + ".partial";
    tempPath_ = (dest.parent_path() / name).string();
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
    // errno is saved here because fclose may change it. A zero size skips fwrite and leaves an
    // empty file.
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
