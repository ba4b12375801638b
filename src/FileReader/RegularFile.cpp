#include "FileReader/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

private:
    int fd_;
};

}  // namespace

PathKind pathKind(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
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
    bytes.resize(got);
    return ReadResult::Read;
}

}  // namespace orvane
