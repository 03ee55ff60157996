#include "corpus/run/Corpus.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include <elf.h>

namespace corpus {

namespace fs = std::filesystem;

namespace {

bool namedPdf(const fs::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".pdf";
}

std::int64_t sizeOf(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? -1 : static_cast<std::int64_t>(size);
}

} // namespace

std::optional<std::vector<Document>> collect(const std::vector<std::string>& arguments,
                                             std::string& error) {
    std::vector<Document> documents;
    std::map<std::string, std::string> origin; // key -> the argument it came from
    const auto add = [&](Document d, const std::string& argument) {
        const auto [it, fresh] = origin.emplace(d.key, argument);
        if (!fresh) {
            error = "two documents have the name '" + d.key + "' (from '" + it->second + "' and '" +
                    argument + "'); runs tell documents apart by it";
            return false;
        }
        documents.push_back(std::move(d));
        return true;
    };
    for (const std::string& argument : arguments) {
        std::error_code ec;
        const fs::file_status status = fs::status(argument, ec);
        if (ec || !fs::exists(status)) {
            error = "'" + argument + "' does not exist";
            return std::nullopt;
        }
        if (!fs::is_directory(status)) {
            if (!add({fs::path(argument).filename().string(), argument, sizeOf(argument)},
                     argument)) {
                return std::nullopt;
            }
            continue;
        }
        const auto options = fs::directory_options::follow_directory_symlink |
                             fs::directory_options::skip_permission_denied;
        for (auto it = fs::recursive_directory_iterator(argument, options, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            std::error_code fileError;
            if (!it->is_regular_file(fileError) || !namedPdf(it->path())) {
                continue;
            }
            const std::string key = it->path().lexically_relative(argument).generic_string();
            if (!add({key, it->path().string(), sizeOf(it->path())}, argument)) {
                return std::nullopt;
            }
        }
        if (ec) {
            error = "cannot read the folder '" + argument + "': " + ec.message();
            return std::nullopt;
        }
    }
    std::sort(documents.begin(), documents.end(),
              [](const Document& a, const Document& b) { return a.key < b.key; });
    return documents;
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
