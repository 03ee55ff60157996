#include "corpus/run/Corpus.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <string_view>

#include <elf.h>
#include <sys/stat.h>

namespace corpus {

namespace fs = std::filesystem;

namespace {

bool namedPdf(const fs::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".pdf";
}

// What a file that is neither regular nor a folder is, for the user.
const char* kindOf(mode_t mode) {
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    return "no regular file";
}

// Pieces appended, not concatenated: GCC 12 at -O3 warns (wrongly) of an
// overlapping copy in "'" + name + "'".
std::string join(std::initializer_list<std::string_view> pieces) {
    std::string out;
    for (const std::string_view piece : pieces) {
        out += piece;
    }
    return out;
}

using Identity = std::pair<dev_t, ino_t>;

Identity identityOf(const struct stat& info) {
    return {info.st_dev, info.st_ino};
}

// One scan over every argument: what was seen is shared, so that a folder
// or file reached again, from another argument or by a link, is taken once.
class Walker {
public:
    explicit Walker(Scan& scan) : scan_(scan) {}

    bool folder(const std::string& argument, const struct stat& info, std::string& error) {
        argument_ = argument;
        if (const auto seen = folders_.find(identityOf(info)); seen != folders_.end()) {
            note(join({"'", argument, "' is scanned already as '", seen->second, "'"}));
            return true;
        }
        folders_.emplace(identityOf(info), argument);
        std::error_code ec;
        fs::directory_iterator probe(argument, ec);
        if (ec) {
            error = join({"cannot read the folder '", argument, "': ", ec.message()});
            return false;
        }
        walk(argument, "");
        // Links last, so that what is reached without them keeps its own
        // name; each link's folder may hold more links.
        while (!links_.empty()) {
            const Link link = std::move(links_.front());
            links_.pop_front();
            follow(link);
        }
        return ok(error);
    }

    bool file(const std::string& argument, const struct stat& info, std::string& error) {
        add({fs::path(argument).filename().string(), argument, info.st_size}, info, argument, true);
        return ok(error);
    }

private:
    struct Link {
        fs::path path;
        std::string key;
    };

    void note(std::string line) { scan_.notes.push_back(std::move(line)); }

    // True, or false with the error passed on.
    bool ok(std::string& error) const {
        if (error_.empty()) {
            return true;
        }
        error = error_;
        return false;
    }

    // `byLink`: reached by a link or named on the command line, and so
    // taken only when it is not taken already. Hard links in the folders
    // themselves are documents of their own, as `reduce` has them.
    void add(Document d, const struct stat& info, const std::string& argument, bool byLink) {
        if (const auto seen = files_.find(identityOf(info)); byLink && seen != files_.end()) {
            note(join({"'", d.path, "' is the same file as '", seen->second, "'"}));
            return;
        }
        const auto [it, fresh] = origin_.emplace(d.key, argument);
        if (!fresh) {
            if (error_.empty()) {
                error_ = join({"two documents have the name '", d.key, "' (from '", it->second,
                               "' and '", argument, "'); runs tell documents apart by it"});
            }
            return;
        }
        files_.try_emplace(identityOf(info), d.path);
        scan_.documents.push_back(std::move(d));
    }

    void unreadable(const fs::path& dir, const std::string& why) {
        note(join({"cannot read the folder '", dir.string(), "': ", why}));
        scan_.unreadable.push_back(dir.string());
    }

    // An entry, as it is (links not followed).
    // False when it cannot be looked at (its folder lists names, but does
    // not let them be looked up).
    bool entry(const fs::path& path, const std::string& key) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) {
            if (errno != ENOENT) {
                return false;
            }
            gone(path);
            return true;
        }
        if (S_ISLNK(info.st_mode)) {
            links_.push_back({path, key});
        } else {
            take(path, key, info, false);
        }
        return true;
    }

    // Removed between its folder's listing and now: the scan goes on.
    void gone(const fs::path& path) {
        note(join({"'", path.string(), "' was gone before it was looked at"}));
    }

    // A folder or file found at `path`, `info` being what it is.
    void take(const fs::path& path, const std::string& key, const struct stat& info, bool byLink) {
        if (S_ISDIR(info.st_mode)) {
            if (const auto seen = folders_.find(identityOf(info)); seen != folders_.end()) {
                note(join({"'", path.string(), "' is scanned already as '", seen->second, "'"}));
                return;
            }
            folders_.emplace(identityOf(info), path.string());
            walk(path, key);
        } else if (namedPdf(path)) {
            if (S_ISREG(info.st_mode)) {
                add({key, path.string(), info.st_size}, info, argument_, byLink);
            } else {
                note(join({"'", path.string(), "' is ", kindOf(info.st_mode),
                           ", not a file to read: left out"}));
            }
        }
    }

    void follow(const Link& link) {
        struct stat info {};
        if (::stat(link.path.c_str(), &info) != 0) {
            // A link to nothing matters only where it would have been a
            // document.
            if (errno != ENOENT || namedPdf(link.path)) {
                note(join({"'", link.path.string(),
                           "' is a link that leads nowhere: ", std::strerror(errno)}));
            }
            return;
        }
        if (S_ISDIR(info.st_mode)) {
            if (const auto seen = folders_.find(identityOf(info)); seen != folders_.end()) {
                const std::string& to = seen->second;
                const std::string from = link.path.string();
                // Within the folder it leads to: it would lead there again and again.
                const bool loop = from.size() > to.size() && from.compare(0, to.size(), to) == 0 &&
                                  (to.back() == '/' || from[to.size()] == '/');
                note(join({"'", from, loop ? "' is a link back to '" : "' is a link to '", to,
                           loop ? "', a loop: not followed" : "', scanned already: not followed"}));
                return;
            }
        }
        take(link.path, link.key, info, true);
    }

    void walk(const fs::path& dir, const std::string& key) {
        std::error_code ec;
        fs::directory_iterator it(dir, ec);
        if (ec) {
            if (ec == std::errc::no_such_file_or_directory) {
                gone(dir);
            } else {
                unreadable(dir, ec.message());
            }
            return;
        }
        // In name order, so that which way a file is reached first, and so
        // its name, is the same in every scan.
        std::vector<std::string> names;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            names.push_back(it->path().filename().string());
        }
        if (ec) {
            unreadable(dir, ec.message());
        }
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            if (!entry(dir / name, key.empty() ? name : key + "/" + name)) {
                unreadable(dir, std::strerror(errno));
                return;
            }
        }
    }

    Scan& scan_;
    std::string argument_;
    std::string error_;
    std::map<std::string, std::string> origin_; // key -> the argument it came from
    std::map<Identity, std::string> folders_;   // -> the path it was scanned by
    std::map<Identity, std::string> files_;     // -> the path it was taken by
    std::deque<Link> links_;
};

} // namespace

std::optional<Scan> collect(const std::vector<std::string>& arguments, std::string& error) {
    Scan scan;
    Walker walker(scan);
    for (const std::string& argument : arguments) {
        struct stat info {};
        if (::stat(argument.c_str(), &info) != 0) {
            error = errno == ENOENT
                        ? join({"'", argument, "' does not exist"})
                        : join({"cannot look at '", argument, "': ", std::strerror(errno)});
            return std::nullopt;
        }
        if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) {
            error = join({"'", argument, "' is ", kindOf(info.st_mode),
                          ", not a file or folder to read: only regular files are documents"});
            return std::nullopt;
        }
        if (S_ISDIR(info.st_mode) ? !walker.folder(argument, info, error)
                                  : !walker.file(argument, info, error)) {
            return std::nullopt;
        }
    }
    std::sort(scan.documents.begin(), scan.documents.end(),
              [](const Document& a, const Document& b) { return a.key < b.key; });
    return scan;
}

bool inShard(const std::string& key, int k, int n) {
    // FNV-1a, 64 bits: fixed forever, unlike std::hash.
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : key) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return static_cast<int>(hash % static_cast<std::uint64_t>(n)) == k - 1;
}

namespace {

template <typename Ehdr, typename Phdr> std::string buildIdIn(const std::string& image) {
    Ehdr header;
    std::memcpy(&header, image.data(), sizeof header);
    static const char digits[] = "0123456789abcdef";
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        const std::size_t at = header.e_phoff + static_cast<std::size_t>(i) * header.e_phentsize;
        if (header.e_phentsize < sizeof(Phdr) || at + sizeof(Phdr) > image.size()) {
            return {};
        }
        Phdr program;
        std::memcpy(&program, image.data() + at, sizeof program);
        if (program.p_type != PT_NOTE || program.p_offset + program.p_filesz > image.size()) {
            continue;
        }
        std::size_t offset = program.p_offset;
        const std::size_t end = program.p_offset + program.p_filesz;
        const auto align4 = [](std::size_t n) {
            return (n + 3) & ~std::size_t{3};
        };
        while (offset + 12 <= end) {
            std::uint32_t nameSize, descSize, type;
            std::memcpy(&nameSize, image.data() + offset, 4);
            std::memcpy(&descSize, image.data() + offset + 4, 4);
            std::memcpy(&type, image.data() + offset + 8, 4);
            const std::size_t name = offset + 12;
            const std::size_t desc = name + align4(nameSize);
            if (desc + descSize > end) {
                break;
            }
            if (type == NT_GNU_BUILD_ID && nameSize == 4 &&
                std::memcmp(image.data() + name, "GNU", 4) == 0) {
                std::string hex;
                for (std::size_t j = 0; j < descSize; ++j) {
                    const auto byte = static_cast<unsigned char>(image[desc + j]);
                    hex += digits[byte >> 4];
                    hex += digits[byte & 0xf];
                }
                return hex;
            }
            offset = desc + align4(descSize);
        }
    }
    return {};
}

} // namespace

std::string buildIdOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {};
    }
    const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (image.size() < EI_NIDENT || std::memcmp(image.data(), ELFMAG, SELFMAG) != 0 ||
        image[EI_DATA] != ELFDATA2LSB) {
        return {};
    }
    if (image[EI_CLASS] == ELFCLASS64 && image.size() >= sizeof(Elf64_Ehdr)) {
        return buildIdIn<Elf64_Ehdr, Elf64_Phdr>(image);
    }
    if (image[EI_CLASS] == ELFCLASS32 && image.size() >= sizeof(Elf32_Ehdr)) {
        return buildIdIn<Elf32_Ehdr, Elf32_Phdr>(image);
    }
    return {};
}

} // namespace corpus
