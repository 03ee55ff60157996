/*
 * Reads and writes whole files, with failures handed to the caller as a message or an empty
 * optional. replaceFile() goes through a temporary file and a rename, for content whose earlier
 * version must survive a failed write; writeWholeFile() truncates the target and writes it
 * directly. Both send their bytes through protocol::writeAll.
 */
#include "corpus/store/Files.h"

#include "corpus/run/Fd.h"
#include "corpus/worker/Protocol.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <unistd.h>

namespace corpus {

bool replaceFile(const std::filesystem::path& target, std::string_view content,
                 std::string& error) {
    // In the target's own folder, because rename cannot cross file systems. A leftover from an
    // earlier failure is truncated by the open below.
    const std::filesystem::path temporary = target.string() + ".tmp";
    run::UniqueFd out(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!out || !protocol::writeAll(out.get(), content) || ::fsync(out.get()) != 0) {
        error = "cannot write '" + temporary.string() + "': " + std::strerror(errno);
        return false;
    }
    out.reset();
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        error = "cannot replace '" + target.string() + "': " + std::strerror(errno);
        return false;
    }
    run::UniqueFd folder(::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder) {
        ::fsync(folder.get());
    }
    return true;
}

bool writeWholeFile(const std::filesystem::path& path, std::string_view content,
                    std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot write '" + path.string() + "': " + std::strerror(errno);
        return false;
    }
    bool written = protocol::writeAll(fd, content);
    // Kept because close may change errno; when the write itself failed, its cause is reported and
    // not the close's.
    int savedErrno = errno;
    // Some file systems tell of a full disk only here.
    if (::close(fd) != 0 && written) {
        written = false;
        savedErrno = errno;
    }
    if (!written) {
        error = "cannot write '" + path.string() + "': " + std::strerror(savedErrno);
    }
    return written;
}

std::optional<std::string> readWhole(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    // In one read where the size is known; a file that grows meanwhile is
    // read on to its end.
    const std::uintmax_t size = fs::file_size(path, ec);
    // An unknown size counts as 0, which leaves all the reading to the append below.
    bytes.resize(ec ? 0 : static_cast<std::size_t>(size));
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Cut to what really came: if 10 bytes were expected and the file shrank to 7, gcount is 7,
    // the stream has failed at its end, and the append is skipped.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (in) {
        bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (in.bad()) {
        return std::nullopt;
    }
    return bytes;
}

} // namespace corpus
