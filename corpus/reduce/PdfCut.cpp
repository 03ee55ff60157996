/*
 * Reads a PDF with qpdf, lists the parts of it that can be dropped, and writes a chosen selection
 * as a new PDF. The model keeps one loaded copy for listing parts and parsing page content, while
 * write() makes its edits on a second copy opened afresh from the same path. That path must
 * therefore keep holding the same file while the model is in use. Page numbers, array indexes,
 * object ids and span indexes in a Cut refer to that file. An exception from qpdf comes back as an
 * error text, a null or a shorter list.
 */
#include "corpus/reduce/PdfCut.h"

#include <qpdf/Pl_Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <deque>
#include <set>
#include <stdexcept>

namespace corpus::reduce {

namespace {

// Resource categories a page's content names; /ProcSet names nothing.
constexpr const char* kCategories[] = {"/Font",    "/XObject",    "/ExtGState", "/Pattern",
                                       "/Shading", "/ColorSpace", "/Properties"};

void openQuietly(QPDF& pdf, const std::string& path) {
    pdf.setSuppressWarnings(true);
    // An encrypted file opens with the empty user password, as viewers do;
    // qpdf throws when that is not its password.
    pdf.processFile(path.c_str(), "");
}

// The operators of a content stream as byte ranges of it: operands and
// operator together, an inline image (BI .. ID data EI) as one.
class SpanCollector : public QPDFObjectHandle::ParserCallbacks {
public:
    explicit SpanCollector(std::vector<Span>& spans) : spans_(spans) {}

    // Operands come before their operator, so the first object after a finished operator opens a
    // span and the next operator closes it. For "/F1 12 Tf" at offset 0, /F1 sets begin_ to 0 and
    // Tf, two bytes at offset 7, ends the span at 9. Operands at the end of the stream with no
    // operator after them give no span.
    void handleObject(QPDFObjectHandle object, size_t offset, size_t length) override {
        if (!open_) {
            begin_ = offset;
            open_ = true;
        }
        if (!object.isOperator()) {
            return;
        }
        const std::string op = object.getOperatorValue();
        if (op == "BI") {
            inlineImage_ = true;
        }
        // Between BI and EI the span stays open: ID must not close it, or a cut could tear the
        // image apart.
        if (inlineImage_ && op != "EI") {
            return;
        }
        inlineImage_ = false;
        // An inline image closes on EI but is recorded as BI, after the operator that starts it.
        spans_.push_back({begin_, offset + length, op == "EI" ? std::string("BI") : op});
        open_ = false;
    }
    void handleEOF() override {}

private:
    std::vector<Span>& spans_;
    std::size_t begin_ = 0;
    bool open_ = false;
    bool inlineImage_ = false;
};

// Groups the spans into consecutive blocks that together cover each span once. The operators q BT
// Tf Tj ET Q give (0,0), (1,4) and (5,5). A BT with no ET after it takes the rest of the page into
// its block, and no spans give no blocks.
std::vector<std::pair<std::size_t, std::size_t>> blocksOf(const std::vector<Span>& spans) {
    std::vector<std::pair<std::size_t, std::size_t>> blocks;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        std::size_t last = i;
        if (spans[i].op == "BT") {
            while (last + 1 < spans.size() && spans[last].op != "ET") {
                ++last;
            }
        }
        blocks.emplace_back(i, last);
        i = last;
    }
    return blocks;
}

} // namespace

// The page helpers are handles into pdf, so pdf is declared first and destroyed last.
struct PdfModel::Loaded {
    QPDF pdf;
    std::vector<QPDFPageObjectHelper> pages;
};

PdfModel::PdfModel(std::string path) : path_(std::move(path)) {}

// Defined here, where Loaded is a complete type, because unique_ptr needs that to delete it.
PdfModel::~PdfModel() = default;

std::unique_ptr<PdfModel> PdfModel::open(const std::string& path, std::string& error) {
    std::unique_ptr<PdfModel> model(new PdfModel(path));
    model->loaded_ = std::make_unique<Loaded>();
    try {
        QPDF& pdf = model->loaded_->pdf;
        openQuietly(pdf, path);
        model->encrypted_ = pdf.isEncrypted();
        model->loaded_->pages = QPDFPageDocumentHelper(pdf).getAllPages();
        model->pageCount_ = model->loaded_->pages.size();
        for (const std::string& key : pdf.getRoot().getKeys()) {
            // write() keeps these two whatever the cut says, so they are not offered as entries to
            // drop.
            if (key != "/Type" && key != "/Pages") {
                model->catalogKeys_.push_back(key);
            }
        }
    } catch (const std::exception& e) {
        error = e.what();
        return nullptr;
    }
    if (model->pageCount_ == 0) {
        error = "the PDF has no pages";
        return nullptr;
    }
    return model;
}

// Lists named resources first, then annotations by position. If qpdf throws part way, the entries
// found so far are still returned, and a page number out of range gives an empty list the same
// way.
std::vector<Resource> PdfModel::resources(std::size_t page) {
    std::vector<Resource> found;
    try {
        QPDFPageObjectHelper& helper = loaded_->pages.at(page);
        // getAttribute also looks up the page tree, so resources inherited from a parent node are
        // listed; write() pushes those down to the page before it drops any.
        QPDFObjectHandle resources = helper.getAttribute("/Resources", false);
        if (resources.isDictionary()) {
            for (const char* category : kCategories) {
                QPDFObjectHandle names = resources.getKey(category);
                if (!names.isDictionary()) {
                    continue;
                }
                for (const std::string& name : names.getKeys()) {
                    found.push_back({page, category, name, 0});
                }
            }
        }
        QPDFObjectHandle annots = helper.getObjectHandle().getKey("/Annots");
        if (annots.isArray()) {
            for (int i = 0; i < annots.getArrayNItems(); ++i) {
                found.push_back({page, "/Annots", {}, static_cast<std::size_t>(i)});
            }
        }
    } catch (const std::exception&) {
        // A page whose resources qpdf cannot read offers none to drop.
    }
    return found;
}

// The result is cached per page, and the pointer stays good for the life of the model because a
// std::map does not move its entries. A failure is not cached, so asking again parses again.
const PageContent* PdfModel::content(std::size_t page, std::string& error) {
    if (const auto it = contents_.find(page); it != contents_.end()) {
        return &it->second;
    }
    PageContent content;
    try {
        Pl_Buffer buffer("page content");
        loaded_->pages.at(page).pipeContents(&buffer);
        const std::shared_ptr<Buffer> bytes = buffer.getBufferSharedPointer();
        content.data.assign(reinterpret_cast<const char*>(bytes->getBuffer()), bytes->getSize());
        // Parsing a stream made of exactly these bytes makes the offsets given to the collector
        // positions in content.data, even when the page's own content is split over several
        // streams.
        QPDFObjectHandle stream = QPDFObjectHandle::newStream(&loaded_->pdf, content.data);
        SpanCollector collector(content.spans);
        QPDFObjectHandle::parseContentStream(stream, &collector);
    } catch (const std::exception& e) {
        error = e.what();
        return nullptr;
    }
    content.blocks = blocksOf(content.spans);
    return &contents_.emplace(page, std::move(content)).first->second;
}

namespace {

bool isPageNode(QPDFObjectHandle object) {
    if (!object.isDictionary()) {
        return false;
    }
    QPDFObjectHandle type = object.getKey("/Type");
    return type.isName() && (type.getName() == "/Page" || type.getName() == "/Pages");
}

// The object a part's steps lead to from `root`, or null.
QPDFObjectHandle follow(QPDFObjectHandle object, const CatalogPart& steps, std::size_t count) {
    // A missing key, an index past the end or a step that does not fit the object's type ends the
    // walk in null. With the steps /AcroForm, /Fields, #3 and a count of 2 it returns the /Fields
    // array, the container of the part.
    for (std::size_t i = 0; i < count && !object.isNull(); ++i) {
        const std::string& step = steps[i];
        // Dictionary keys start with a slash, so a leading # can only mark an array index.
        if (step.rfind('#', 0) == 0) {
            const int index = std::stoi(step.substr(1));
            object = object.isArray() && index < object.getArrayNItems()
                         ? object.getArrayItem(index)
                         : QPDFObjectHandle::newNull();
        } else {
            object = object.isDictionary() ? object.getKey(step) : QPDFObjectHandle::newNull();
        }
    }
    return object;
}

} // namespace

// Walks down from the given entries with a queue and records the path to each child met. An
// /AcroForm that holds /DA and /Fields gives first the paths to these two, then the items of
// /Fields as /AcroForm, /Fields, #0 and so on. The entries themselves are not listed, since
// dropping one is done through catalogKeys.
std::vector<CatalogPart> PdfModel::catalogParts(const std::vector<std::string>& keys,
                                                std::size_t limit) {
    std::vector<CatalogPart> parts;
    try {
        QPDFObjectHandle root = loaded_->pdf.getRoot();
        std::set<QPDFObjGen> seen{root.getObjGen()};
        std::deque<std::pair<QPDFObjectHandle, CatalogPart>> queue;
        for (const std::string& key : keys) {
            queue.emplace_back(root.getKey(key), CatalogPart{key});
        }
        // Breadth first, so that under the limit what lies nearest the
        // catalog is tried, and each object once however it is reached: a
        // field tree that loops is walked to its end.
        while (!queue.empty() && parts.size() < limit) {
            auto [object, path] = queue.front();
            queue.pop_front();
            if (object.isIndirect() && !seen.insert(object.getObjGen()).second) {
                continue;
            }
            // Pages and streams are not opened, yet the key or item that refers to one was listed
            // by its container, so the reference can still be dropped.
            if (isPageNode(object) || object.isStream()) {
                continue;
            }
            std::vector<std::pair<std::string, QPDFObjectHandle>> children;
            if (object.isDictionary()) {
                for (const std::string& key : object.getKeys()) {
                    if (key != "/Type") {
                        children.emplace_back(key, object.getKey(key));
                    }
                }
            } else if (object.isArray()) {
                for (int i = 0; i < object.getArrayNItems(); ++i) {
                    children.emplace_back("#" + std::to_string(i), object.getArrayItem(i));
                }
            }
            for (auto& [step, child] : children) {
                CatalogPart part = path;
                part.push_back(step);
                // Guards the limit within one wide container; the outer loop checks it only
                // between containers.
                if (parts.size() < limit) {
                    parts.push_back(part);
                }
                // A /Parent leads back up, where the walk has been.
                if (step != "/Parent" && (child.isDictionary() || child.isArray())) {
                    queue.emplace_back(child, std::move(part));
                }
            }
        }
    } catch (const std::exception&) {
        // What qpdf cannot read offers nothing more to drop.
    }
    return parts;
}

// Two passes: the first collects the content streams of pages that parse, which are cut by
// operator instead, and the second walks the objects from the catalog and the pages and lists the
// other streams. A page whose content does not parse adds nothing in the first pass, so its
// streams are listed.
std::vector<std::pair<StreamId, std::size_t>>
PdfModel::streams(const std::vector<std::size_t>& pages, std::size_t limit) {
    std::vector<std::pair<StreamId, std::size_t>> found;
    try {
        std::set<QPDFObjGen> cutByOperator;
        for (const std::size_t page : pages) {
            std::string ignored;
            if (content(page, ignored) == nullptr) {
                continue;
            }
            QPDFObjectHandle contents =
                loaded_->pages.at(page).getObjectHandle().getKey("/Contents");
            if (contents.isStream()) {
                cutByOperator.insert(contents.getObjGen());
            }
            for (int i = 0; contents.isArray() && i < contents.getArrayNItems(); ++i) {
                cutByOperator.insert(contents.getArrayItem(i).getObjGen());
            }
        }
        std::set<QPDFObjGen> seen;
        std::vector<QPDFObjectHandle> stack{loaded_->pdf.getRoot()};
        for (const std::size_t page : pages) {
            stack.push_back(loaded_->pages.at(page).getObjectHandle());
        }
        while (!stack.empty()) {
            QPDFObjectHandle object = stack.back();
            stack.pop_back();
            // A stream shared by several pages is listed once, and loops in the object graph end
            // here.
            if (object.isIndirect() && !seen.insert(object.getObjGen()).second) {
                continue;
            }
            if (object.isStream()) {
                if (object.isIndirect() && !cutByOperator.count(object.getObjGen())) {
                    // /Length is the encoded size in the file. A missing or negative value counts
                    // as 0 and sorts last, which matters only when the limit is exceeded.
                    QPDFObjectHandle length = object.getDict().getKey("/Length");
                    const long long bytes = length.isInteger() ? length.getIntValue() : 0;
                    found.push_back({{object.getObjectID(), object.getGeneration()},
                                     static_cast<std::size_t>(std::max(0LL, bytes))});
                }
                // Goes on into the stream's dictionary, which can lead to more streams, such as an
                // image's soft mask or the resources of a form.
                object = object.getDict();
            }
            if (object.isDictionary()) {
                for (const std::string& key : object.getKeys()) {
                    if (key != "/Parent") {
                        stack.push_back(object.getKey(key));
                    }
                }
            } else if (object.isArray()) {
                for (int i = 0; i < object.getArrayNItems(); ++i) {
                    stack.push_back(object.getArrayItem(i));
                }
            }
        }
    } catch (const std::exception&) {
        // Streams beyond what qpdf reads stay as they are.
    }
    // The largest first: they are what a limit would leave out last.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    if (found.size() > limit) {
        found.resize(limit);
    }
    return found;
}

Cut PdfModel::whole() const {
    Cut cut;
    cut.catalogKeys = catalogKeys_;
    for (std::size_t i = 0; i < pageCount_; ++i) {
        cut.pages.push_back(i);
    }
    return cut;
}

// Works on original positions as long as it can: containers are found before parts are removed,
// and pages are numbered before the tree is rebuilt. A false return can leave a file at `out`.
bool PdfModel::write(const Cut& cut, const std::string& out, std::string& error) {
    try {
        QPDF pdf;
        openQuietly(pdf, path_);
        QPDFPageDocumentHelper document(pdf);
        // Every page then holds its own resources and boxes, so that a page
        // kept without its ancestors in the tree still draws the same.
        document.pushInheritedAttributesToPage();
        std::vector<QPDFPageObjectHelper> pages = document.getAllPages();

        QPDFObjectHandle root = pdf.getRoot();
        const std::set<std::string> keys(cut.catalogKeys.begin(), cut.catalogKeys.end());
        for (const std::string& key : root.getKeys()) {
            if (key != "/Type" && key != "/Pages" && !keys.count(key)) {
                root.removeKey(key);
            }
        }

        // Every part found first, then dropped: a dropped array item moves
        // the ones after it, so each array loses its items from the end.
        std::vector<std::pair<QPDFObjectHandle, std::string>> dictionaryParts;
        std::vector<std::pair<QPDFObjectHandle, std::set<int>>> arrays;
        for (const CatalogPart& part : cut.droppedParts) {
            // A single step would be a catalog entry, handled above, and parts of an entry that is
            // gone need no work.
            if (part.size() < 2 || !keys.count(part.front())) {
                continue;
            }
            QPDFObjectHandle container = follow(root, part, part.size() - 1);
            const std::string& last = part.back();
            if (last.rfind('#', 0) != 0) {
                if (container.isDictionary()) {
                    dictionaryParts.emplace_back(container, last);
                }
                continue;
            }
            if (!container.isArray()) {
                continue;
            }
            // Two paths may lead to the same array. Its indexes are gathered in one set by object
            // identity, so an item named twice is erased once and the erasing below sees the
            // array's original numbering.
            auto same = std::find_if(arrays.begin(), arrays.end(), [&container](const auto& a) {
                return a.first.isSameObjectAs(container);
            });
            if (same == arrays.end()) {
                arrays.push_back({container, {}});
                same = arrays.end() - 1;
            }
            same->second.insert(std::stoi(last.substr(1)));
        }
        for (auto& [container, key] : dictionaryParts) {
            container.removeKey(key);
        }
        for (auto& [container, indexes] : arrays) {
            // From the highest index down: dropping items 1 and 3 of [a b c d] erases d, then b,
            // and leaves [a c]. Upwards, erasing b first would leave 3 past the end.
            for (auto index = indexes.rbegin(); index != indexes.rend(); ++index) {
                if (*index < container.getArrayNItems()) {
                    container.eraseItem(*index);
                }
            }
        }
        for (const StreamId& id : cut.emptiedStreams) {
            QPDFObjectHandle stream = pdf.getObjectByID(id.first, id.second);
            if (stream.isStream()) {
                // Null for the filter and its parameters removes both, so the empty data is not
                // passed through a decoder. The rest of the dictionary, such as an image's width,
                // stays.
                stream.replaceStreamData("", QPDFObjectHandle::newNull(),
                                         QPDFObjectHandle::newNull());
            }
        }

        for (const Resource& r : cut.droppedResources) {
            QPDFObjectHandle page = pages.at(r.page).getObjectHandle();
            if (r.category == "/Annots") {
                continue; // below, all of a page's at once, by original index
            }
            // Pages can share a resource dictionary, so both levels are copied before the name is
            // removed; in place, the name would vanish from the other pages too.
            QPDFObjectHandle resources = page.getKey("/Resources").shallowCopy();
            QPDFObjectHandle names = resources.getKey(r.category).shallowCopy();
            names.removeKey(r.name);
            resources.replaceKey(r.category, names);
            page.replaceKey("/Resources", resources);
        }
        std::map<std::size_t, std::set<std::size_t>> droppedAnnots;
        for (const Resource& r : cut.droppedResources) {
            if (r.category == "/Annots") {
                droppedAnnots[r.page].insert(r.index);
            }
        }
        for (const auto& [index, dropped] : droppedAnnots) {
            QPDFObjectHandle page = pages.at(index).getObjectHandle();
            QPDFObjectHandle annots = page.getKey("/Annots");
            // A new array, built against the original positions, so removals do not shift the
            // indexes still to be compared and an array shared with another page is left alone.
            QPDFObjectHandle kept = QPDFObjectHandle::newArray();
            for (int i = 0; i < annots.getArrayNItems(); ++i) {
                if (!dropped.count(static_cast<std::size_t>(i))) {
                    kept.appendItem(annots.getArrayItem(i));
                }
            }
            page.replaceKey("/Annots", kept);
        }

        // Content is read through the model, whose cache makes this cheap from one cut to the
        // next, and whose span numbers are the ones the cut holds.
        for (const auto& [index, spans] : cut.contentSpans) {
            std::string ignored;
            const PageContent* content = this->content(index, ignored);
            if (content == nullptr) {
                throw std::runtime_error("page " + std::to_string(index + 1) +
                                         ": the content cannot be parsed: " + ignored);
            }
            std::string data;
            for (const std::size_t s : spans) {
                const Span& span = content->spans.at(s);
                data.append(content->data, span.begin, span.end - span.begin);
                // A span does not include the white space after it, so without this byte the next
                // one could run into it: "ET" and "Q" would read as "ETQ".
                data += '\n';
            }
            pages.at(index).getObjectHandle().replaceKey("/Contents",
                                                         QPDFObjectHandle::newStream(&pdf, data));
        }

        // The page tree becomes one flat node of the pages kept; the others,
        // no longer reachable, are not written.
        QPDFObjectHandle tree = root.getKey("/Pages");
        QPDFObjectHandle kids = QPDFObjectHandle::newArray();
        for (const std::size_t p : cut.pages) {
            QPDFObjectHandle page = pages.at(p).getObjectHandle();
            // A page kept from a deeper node still names that node as its parent and would hold
            // the old tree in the file.
            page.replaceKey("/Parent", tree);
            kids.appendItem(page);
        }
        tree.replaceKey("/Kids", kids);
        tree.replaceKey(
            "/Count", QPDFObjectHandle::newInteger(static_cast<long long>(kids.getArrayNItems())));
        // qpdf holds the page list it built earlier; after /Kids is edited by hand the list has to
        // be rebuilt before a page helper is used again.
        pdf.updateAllPagesCache();
        if (cut.pruneResources) {
            QPDFPageDocumentHelper(pdf).removeUnreferencedResources();
        }

        QPDFWriter writer(pdf, out.c_str());
        writer.setPreserveEncryption(false);
        // The ID is derived from the content, so the same cut gives the same bytes. qpdf does not
        // do this for encrypted output, which the line before rules out.
        writer.setDeterministicID(true);
        writer.setObjectStreamMode(qpdf_o_generate);
        writer.write();
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    try {
        QPDF check;
        openQuietly(check, out);
        const std::size_t n = QPDFPageDocumentHelper(check).getAllPages().size();
        if (n != cut.pages.size()) {
            error = "qpdf reads " + std::to_string(n) + " pages back, not " +
                    std::to_string(cut.pages.size());
            return false;
        }
    } catch (const std::exception& e) {
        error = std::string("qpdf cannot read it back: ") + e.what();
        return false;
    }
    return true;
}

} // namespace corpus::reduce
