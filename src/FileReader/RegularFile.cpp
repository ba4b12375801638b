/*
 * Reads and replaces whole files with POSIX calls, each descriptor held by an owner that closes it
 * on every way out. Reading opens first and judges the file by its descriptor, so the checks and
 * the data concern the same file. Replacing fills a new neighbour file, closes it, and only then
 * renames it over the target.
 */
#include "FileReader/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace orvane {

namespace {

// Closes the descriptor when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    // Closes now, reporting whether everything written reached the file.
    bool close() {
        const int fd = fd_;
        // Cleared first, so the destructor cannot close the same number again after it has been
        // given to another file.
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

bool writeAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // A write may take only part: if 60 of 100 bytes went, the next round offers the last 40.
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

PathKind pathKind(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        // ENOTDIR also means absent: for a/b with a regular file at a, nothing can stand there.
        if (errno == ENOENT || errno == ENOTDIR) return PathKind::Missing;
        throw std::filesystem::filesystem_error("cannot look at the file", path,
                                                std::error_code(errno, std::generic_category()));
    }
    if (S_ISREG(st.st_mode)) return PathKind::Regular;
    return S_ISLNK(st.st_mode) ? PathKind::Link : PathKind::Other;
}

ReadResult readRegularFile(const std::string& path, uint64_t limit, std::vector<uint8_t>& bytes) {
    // Not blocking: whatever replaced the file since it was looked at, a FIFO does not hold us.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return ReadResult::CannotOpen;
    if (static_cast<uint64_t>(st.st_size) > limit) return ReadResult::TooLarge;
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    // A file that shrank since fstat ends the loop early: 100 bytes expected and 80 read leave 80.
    // Growth past the first size is not read.
    bytes.resize(got);
    return ReadResult::Read;
}

bool replaceFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The process id keeps processes apart and the shared counter keeps threads apart; a name
        // that is already taken costs one attempt.
        const std::string temporary = path + "." + std::to_string(::getpid()) + "." + std::to_string(counter++);
        // A new name only: O_EXCL neither opens what is there nor follows a link.
        Descriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd.get() < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        // Some write errors show only at close, so the rename waits for its result. After a failed
        // write the destructor closes instead.
        const bool written = writeAll(fd.get(), bytes.data(), bytes.size()) && fd.close();
        if (written && std::rename(temporary.c_str(), path.c_str()) == 0) return true;
        ::unlink(temporary.c_str());
        return false;
    }
    return false;
}

}  // namespace orvane
