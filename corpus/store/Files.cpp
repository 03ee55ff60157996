#include "corpus/store/Files.h"

#include "corpus/run/Fd.h"
#include "corpus/worker/Protocol.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace corpus {

bool replaceFile(const std::filesystem::path& target, std::string_view content,
                 std::string& error) {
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

} // namespace corpus
