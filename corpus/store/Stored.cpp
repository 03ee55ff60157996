/*
 * Opens files that a run's records name, keeping to the run folder, and reads their contents. A
 * name is first checked as text, then walked one component at a time from the folder's descriptor,
 * with links refused on the way. Both readers work on the descriptor this yields and never go back
 * to the name, so what was checked is what is read. One demands that the bytes match the record,
 * the other returns just the beginning. Failures leave their reason in `why`.
 */
#include "corpus/store/Stored.h"

#include "corpus/store/Json.h"
#include "corpus/store/Sha256.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corpus {

namespace {

std::string named(std::string_view name) {
    return "the stored file " + json::quoted(name);
}

// Why the component `part` of a folder `at` could not be opened: a link is
// refused, whatever it points at.
std::string openFailure(int at, const std::string& part, int error) {
    // The error number arrives as an argument because fstatat can overwrite errno. It would not
    // settle the matter alone: ENOTDIR can mean a link or a plain file where a folder was
    // expected.
    struct stat info {};
    if (::fstatat(at, part.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
        return "goes through a symbolic link, which a run never makes";
    }
    return std::string("cannot be opened: ") + std::strerror(error);
}

// Reads up to `limit` bytes; false on a read error.
bool readUpTo(int fd, std::string& bytes, std::uint64_t limit) {
    // The whole limit is allocated up front, so callers must bound it by a size they have seen.
    bytes.resize(static_cast<std::size_t>(limit));
    std::size_t got = 0;
    // read may deliver less than asked, so the loop goes on until the buffer is full or the file
    // ends. Ending early is no error; the final resize drops the unused tail.
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return true;
}

} // namespace

run::UniqueFd openStored(const std::string& folder, std::string_view name, std::string& why) {
    if (name.empty()) {
        why = "no stored file is named";
        return {};
    }
    if (name.front() == '/') {
        why = named(name) + " is an absolute path, not a file of the run folder";
        return {};
    }
    std::vector<std::string> parts;
    // For "a/b.txt" the first round takes "a" and moves start to 2; the second finds no slash, and
    // substr clamps the huge count, giving "b.txt".
    for (std::size_t start = 0;;) {
        const std::size_t slash = name.find('/', start);
        parts.emplace_back(name.substr(start, slash - start));
        const std::string& part = parts.back();
        if (part == "..") {
            why = named(name) + " leads out of the run folder";
            return {};
        }
        // An empty part comes from a doubled slash or one at the end, as in "a//b" or "a/".
        if (part.empty() || part == ".") {
            why = named(name) + " is no name a run gives its files";
            return {};
        }
        if (slash == std::string_view::npos) {
            break;
        }
        start = slash + 1;
    }
    // Opened without O_NOFOLLOW: the run folder itself may be reached through a link, and the
    // refusal applies to what lies below it.
    run::UniqueFd at(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!at) {
        why = "the run folder '" + folder + "' cannot be opened: " + std::strerror(errno);
        return {};
    }
    // Stops before the last part, which is the file. O_NOFOLLOW guards just the final component of
    // a path, so opening "a/b/c" in one call would follow a link at a or b.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        run::UniqueFd next(
            ::openat(at.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) {
            why = named(name) + " " + openFailure(at.get(), parts[i], errno);
            return {};
        }
        at = std::move(next);
    }
    // Looked at before it is opened: opening a FIFO blocks, and opening a
    // device may do something.
    const std::string& last = parts.back();
    struct stat info {};
    if (::fstatat(at.get(), last.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        why = named(name) + " cannot be opened: " + std::strerror(errno);
        return {};
    }
    if (S_ISLNK(info.st_mode)) {
        why = named(name) + " is a symbolic link, which a run never makes";
        return {};
    }
    if (!S_ISREG(info.st_mode)) {
        why = named(name) + " is no regular file";
        return {};
    }
    // Should a FIFO or a terminal have taken the file's place since the look above, O_NONBLOCK
    // keeps the open from waiting and O_NOCTTY keeps the terminal from becoming the controlling
    // one.
    run::UniqueFd file(::openat(at.get(), last.c_str(),
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file) {
        why = named(name) + " " + openFailure(at.get(), last, errno);
        return {};
    }
    // The same check on what was opened, should the name have been swapped
    // in between.
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        why = named(name) + " is no regular file";
        return {};
    }
    return file;
}

std::optional<std::string> readStoredText(const Record& record, std::string& why) {
    // With no text file, a message means that storing failed; without one the status line in
    // `returned`, possibly empty, is the text.
    if (record.text.empty()) {
        if (!record.message.empty()) {
            why = "the text was not stored (" + record.message + ")"; // as older versions did
            return std::nullopt;
        }
        return record.returned;
    }
    const run::UniqueFd file = openStored(record.folder, record.text, why);
    if (!file) {
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        why = named(record.text) + " cannot be read: " + std::strerror(errno);
        return std::nullopt;
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    // Compared before reading, so that the buffer is sized by a length the file really has and not
    // by the record's word alone.
    if (size != record.length) {
        why = named(record.text) + " is damaged: it holds " + std::to_string(size) +
              " bytes, its record says " + std::to_string(record.length);
        return std::nullopt;
    }
    // One byte past the length: a file that grew since is seen to.
    std::string bytes;
    // With a length of 100 this asks for 101 bytes: a file that has grown yields 101 and one that
    // has shrunk fewer than 100, and both fail the comparison below.
    if (!readUpTo(file.get(), bytes, record.length + 1)) {
        why = named(record.text) + " cannot be read: " + std::strerror(errno);
        return std::nullopt;
    }
    if (bytes.size() != record.length) {
        why = named(record.text) + " is damaged: it holds " + std::to_string(bytes.size()) +
              " bytes, its record says " + std::to_string(record.length);
        return std::nullopt;
    }
    // A record without a hash is held to its length alone.
    if (!record.sha256.empty() && sha256Hex(bytes) != record.sha256) {
        why = named(record.text) + " is damaged: its SHA-256 is not the one its record says";
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::string> readStoredHead(const std::string& folder, std::string_view name,
                                          std::size_t limit, std::uint64_t& whole,
                                          std::string& why) {
    const run::UniqueFd file = openStored(folder, name, why);
    if (!file) {
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        why = named(name) + " cannot be read: " + std::strerror(errno);
        return std::nullopt;
    }
    // Set before the read so that the caller can tell a cut: with a limit of 4096 and a file of
    // 10000 bytes, 4096 come back and `whole` is 10000. It stays untouched when opening or fstat
    // fails.
    whole = static_cast<std::uint64_t>(info.st_size);
    std::string bytes;
    // The smaller of the two bounds the buffer, so a generous limit costs nothing on a short file.
    // Nothing is compared with a record here.
    if (!readUpTo(file.get(), bytes, std::min<std::uint64_t>(limit, whole))) {
        why = named(name) + " cannot be read: " + std::strerror(errno);
        return std::nullopt;
    }
    return bytes;
}

} // namespace corpus
