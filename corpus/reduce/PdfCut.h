#pragma once

// A PDF seen as the parts a reduction may drop (catalog entries, pages, each
// page's resources and annotations, each page's content operators), and a
// cut of it (the parts kept) written as a new PDF by qpdf.

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corpus::reduce {

// One resource of a page: /Font /F1, /XObject /Im3, or (category /Annots)
// the annotation at `index` of the page's /Annots.
struct Resource {
    std::size_t page = 0; // 0-based, of the original
    std::string category;
    std::string name;
    std::size_t index = 0;
};

// An operator with its operands, as bytes of the page's content: kept or
// dropped whole, never re-encoded.
struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string op;
};

struct PageContent {
    std::string data; // the page's content streams, decoded and joined
    std::vector<Span> spans;
    // Runs of spans that go together: a text object (BT .. ET), an inline
    // image (BI .. EI), or one operator, as [first, last] span indexes.
    std::vector<std::pair<std::size_t, std::size_t>> blocks;
};

// A part of what a catalog entry holds (a form's fields, a field's kids,
// a name tree's entries, an action's keys): the steps from the catalog to
// it, each a dictionary key ("/AcroForm") or an array index ("#3").
using CatalogPart = std::vector<std::string>;

// A stream by its object number and generation in the file cut from.
using StreamId = std::pair<int, int>;

struct Cut {
    std::vector<std::string> catalogKeys; // catalog entries kept (other than /Type, /Pages)
    std::vector<std::size_t> pages;       // 0-based, of the original, in order
    std::vector<CatalogPart> droppedParts;
    std::vector<Resource> droppedResources;
    // Per page whose content was cut: the spans kept, in order.
    std::map<std::size_t, std::vector<std::size_t>> contentSpans;
    bool pruneResources = false; // drop resources the content no longer names
    // Streams whose data is dropped (left empty, unfiltered): an image, a
    // font file, a form, or the content of a page qpdf cannot parse.
    std::vector<StreamId> emptiedStreams;
};

class PdfModel {
public:
    // Nullopt with `error` when qpdf cannot read the file at all.
    static std::unique_ptr<PdfModel> open(const std::string& path, std::string& error);
    ~PdfModel();

    std::size_t pageCount() const { return pageCount_; }
    bool encrypted() const { return encrypted_; }
    const std::vector<std::string>& catalogKeys() const { return catalogKeys_; }
    // The resources of one page, as the original has them (inherited ones included).
    std::vector<Resource> resources(std::size_t page);
    // Nullptr when the content cannot be parsed.
    const PageContent* content(std::size_t page, std::string& error);
    // What the catalog entries `keys` hold, nearest the catalog first, at
    // most `limit` parts; pages are not entered, they are cut as pages.
    std::vector<CatalogPart> catalogParts(const std::vector<std::string>& keys, std::size_t limit);
    // The streams that the pages `pages` and the catalog reach, at most
    // `limit`, but the content of pages whose content is cut operator by
    // operator (it parses); with each its size in the file.
    std::vector<std::pair<StreamId, std::size_t>> streams(const std::vector<std::size_t>& pages,
                                                          std::size_t limit);

    // The whole file as a cut that keeps everything.
    Cut whole() const;
    // Writes the cut to `out` and reads it back; false with `error` when
    // either fails or the file read back has another number of pages.
    bool write(const Cut& cut, const std::string& out, std::string& error);

private:
    explicit PdfModel(std::string path);
    struct Loaded;
    std::string path_;
    std::size_t pageCount_ = 0;
    bool encrypted_ = false;
    std::vector<std::string> catalogKeys_;
    std::map<std::size_t, PageContent> contents_;
    std::unique_ptr<Loaded> loaded_; // the original, for reading its parts
};

} // namespace corpus::reduce
