// make_labelled_pdfs - writes the labelled set: one PDF a line of the pages
// file, made the way the damage comes about in PDFs found in the wild.
//
//   make_labelled_pdfs PAGES_FILE OUT_DIR
//
// Each line of PAGES_FILE is NAME, LABEL, HOW, ARGUMENT, TEXT, split by tabs
// ("\n" in TEXT a line break); OUT_DIR/NAME.pdf is written for it. HOW:
//   text        cairo draws TEXT in the font ARGUMENT (a fontconfig family)
//   no-map      the same, then qpdf takes the fonts' ToUnicode maps away: a
//               library reads a CID font's glyph numbers as characters
//   codes       the same, the ToUnicode maps replaced by one that gives each
//               code a glyph number of a subset font (1 to 95, in an order of
//               their own; a blank stays a blank), as a writer that took glyph
//               numbers for characters does: short words come out as ASCII
//               punctuation, digits and control characters ("\x13\x1eLHH")
//   scrambled   the same, the maps replaced by one that sends each code to
//               an ideograph ("FONT:han") or a Hangul syllable ("FONT:hangul")
//               of its own: a map of another font's glyphs
//   shifted     cairo draws TEXT's letters moved N places along the alphabet
//               ("FONT:N"), as a font whose glyphs are one off gives them
//   encoded     TEXT's bytes in the encoding ARGUMENT (ICU's name) shown in a
//               standard font of WinAnsiEncoding or, for "macintosh:NAME",
//               MacRomanEncoding: a writer that did not convert its text
//   spaced      cairo draws each letter of TEXT on its own, ARGUMENT points
//               apart, in DejaVu Sans
//   broken      not a PDF: the first bytes of one, then TEXT
// LABEL is not read here: the test and the benchmark read it.
#include <cairo-pdf.h>
#include <cairo.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kWidth = 595;
constexpr double kHeight = 842;
constexpr double kSize = 12;
constexpr double kLine = 18;

struct Page {
    std::string name, label, how, argument, text;
};

std::vector<std::string> split(const std::string& s, char by) {
    std::vector<std::string> out;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, by)) {
        out.push_back(part);
    }
    if (!s.empty() && s.back() == by) {
        out.emplace_back();
    }
    return out;
}

// TEXT's lines: "\n" breaks one, and lines longer than `columns` code
// points are broken at the last blank before (or at `columns` where there is
// none, as in Chinese).
std::vector<std::string> lines(const std::string& text, std::size_t columns) {
    std::string unescaped;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            unescaped += '\n';
            ++i;
        } else {
            unescaped += text[i];
        }
    }
    std::vector<std::string> out;
    for (const std::string& line : split(unescaped, '\n')) {
        std::vector<std::size_t> starts; // of each code point
        for (std::int32_t i = 0; i < static_cast<std::int32_t>(line.size());) {
            starts.push_back(static_cast<std::size_t>(i));
            U8_FWD_1(line.data(), i, static_cast<std::int32_t>(line.size()));
        }
        std::size_t from = 0; // code point index
        while (starts.size() - from > columns) {
            std::size_t cut = from + columns;
            for (std::size_t k = cut; k > from; --k) {
                if (line[starts[k]] == ' ') {
                    cut = k;
                    break;
                }
            }
            out.push_back(line.substr(starts[from], starts[cut] - starts[from]));
            from = line[starts[cut]] == ' ' ? cut + 1 : cut;
        }
        out.push_back(from < starts.size() ? line.substr(starts[from]) : std::string());
    }
    return out;
}

bool drawText(const Page& p, const std::string& path) {
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    const std::string family = p.how == "spaced" ? "DejaVu Sans" : p.argument;
    cairo_select_font_face(cr, family.c_str(), CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, kSize);
    const bool wide = family.find("Droid") != std::string::npos;
    double y = 72;
    for (const std::string& line : lines(p.text, wide ? 36 : 80)) {
        if (p.how == "spaced") {
            // Each code point on its own, set apart.
            const double gap = std::stod(p.argument);
            double x = 72;
            for (std::int32_t i = 0; i < static_cast<std::int32_t>(line.size());) {
                const std::int32_t start = i;
                U8_FWD_1(line.data(), i, static_cast<std::int32_t>(line.size()));
                const std::string one = line.substr(static_cast<std::size_t>(start),
                                                    static_cast<std::size_t>(i - start));
                cairo_text_extents_t e;
                cairo_text_extents(cr, one.c_str(), &e);
                cairo_move_to(cr, x, y);
                cairo_show_text(cr, one.c_str());
                x += e.x_advance + (one == " " ? gap : gap / 2);
            }
        } else {
            cairo_move_to(cr, 72, y);
            cairo_show_text(cr, line.c_str());
        }
        y += kLine;
    }
    cairo_show_page(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    const bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

// Each font of each page of the PDF at `path` changed by `change`, written
// back in place.
void changeFonts(const std::string& path,
                 const std::function<void(QPDF&, QPDFObjectHandle)>& change) {
    QPDF pdf;
    pdf.processFile(path.c_str());
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        QPDFObjectHandle fonts = page.getAttribute("/Resources", false).getKey("/Font");
        if (!fonts.isDictionary()) {
            continue;
        }
        for (const std::string& key : fonts.getKeys()) {
            change(pdf, fonts.getKey(key));
        }
    }
    const std::string temporary = path + ".tmp";
    QPDFWriter writer(pdf, temporary.c_str());
    writer.write();
    std::rename(temporary.c_str(), path.c_str());
}

// A ToUnicode map of the font's codes (one byte, or two for a CID font),
// each to `to(code)`.
void replaceMap(QPDF& pdf, QPDFObjectHandle font, const std::function<UChar32(unsigned)>& to) {
    const bool cid =
        font.getKey("/Subtype").isName() && font.getKey("/Subtype").getName() == "/Type0";
    const unsigned codes = cid ? 0x400 : 0x100;
    std::string map = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                      "/CMapName /Made-UCS def\n/CMapType 2 def\n1 begincodespacerange\n";
    map += cid ? "<0000> <ffff>\n" : "<00> <ff>\n";
    map += "endcodespacerange\n";
    // At most 100 entries a block.
    for (unsigned from = 0; from < codes; from += 100) {
        const unsigned to_ = std::min(codes, from + 100);
        map += std::to_string(to_ - from) + " beginbfchar\n";
        for (unsigned code = from; code < to_; ++code) {
            char entry[32];
            std::snprintf(entry, sizeof entry, cid ? "<%04X> <%04X>\n" : "<%02X> <%04X>\n", code,
                          static_cast<unsigned>(to(code)));
            map += entry;
        }
        map += "endbfchar\n";
    }
    map += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    font.replaceKey("/ToUnicode", QPDFObjectHandle::newStream(&pdf, map));
}

UChar32 shiftLetter(UChar32 c, int by) {
    if (c >= 'a' && c <= 'z') {
        return 'a' + (c - 'a' + by) % 26;
    }
    if (c >= 'A' && c <= 'Z') {
        return 'A' + (c - 'A' + by) % 26;
    }
    return c;
}

// An ideograph or a syllable for each code, spread over the block as a
// map of another font's glyph numbers lands.
UChar32 scrambled(unsigned code, bool hangul) {
    const std::uint64_t spread = std::uint64_t(code) * 7919 + 4099;
    return hangul ? 0xac00 + static_cast<UChar32>(spread % 11172)
                  : 0x4e00 + static_cast<UChar32>(spread % 0x5200);
}

std::string shiftedText(const std::string& text, int by) {
    std::string out = text;
    for (char& c : out) {
        c = static_cast<char>(shiftLetter(static_cast<unsigned char>(c), by));
    }
    return out;
}

// A PDF string of `bytes`: the bytes as they are, but for the three that
// need a backslash.
std::string pdfString(const std::string& bytes) {
    std::string out = "(";
    for (const char c : bytes) {
        if (c == '(' || c == ')' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + ")";
}

void writeEncoded(const Page& p, const std::string& path) {
    std::string encoding = p.argument;
    std::string fontEncoding = "/WinAnsiEncoding";
    if (encoding.rfind("macintosh:", 0) == 0) {
        encoding = encoding.substr(10);
        fontEncoding = "/MacRomanEncoding";
    }
    std::string content = "BT /F1 12 Tf 18 TL 72 770 Td\n";
    for (const std::string& line : lines(p.text, 40)) {
        const icu::UnicodeString u = icu::UnicodeString::fromUTF8(line);
        std::string bytes(
            static_cast<std::size_t>(u.extract(0, u.length(), nullptr, 0, encoding.c_str())), '\0');
        u.extract(0, u.length(), bytes.data(), static_cast<std::int32_t>(bytes.size()),
                  encoding.c_str());
        content += pdfString(bytes) + " Tj T*\n";
    }
    content += "ET\n";
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle font = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding " + fontEncoding + " >>"));
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
    fonts.replaceKey("/F1", font);
    resources.replaceKey("/Font", fonts);
    QPDFObjectHandle page = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 595 842] >>"));
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page), false);
    QPDFWriter writer(pdf, path.c_str());
    writer.write();
}

bool make(const Page& p, const std::string& path) {
    if (p.how == "broken") {
        std::ofstream out(path, std::ios::binary);
        out << "%PDF-1.4\n" << p.text << "\n";
        return bool(out);
    }
    if (p.how == "encoded") {
        writeEncoded(p, path);
        return true;
    }
    if (p.how != "text" && p.how != "no-map" && p.how != "codes" && p.how != "scrambled" &&
        p.how != "shifted" && p.how != "spaced") {
        std::cerr << p.name << ": no way to make \"" << p.how << "\"\n";
        return false;
    }
    Page drawn = p;
    const std::size_t colon = p.argument.find(':');
    if (colon != std::string::npos) {
        drawn.argument = p.argument.substr(0, colon);
    }
    if (p.how == "shifted") {
        drawn.text = shiftedText(p.text, std::stoi(p.argument.substr(colon + 1)));
    }
    if (!drawText(drawn, path)) {
        std::cerr << p.name << ": cairo could not write " << path << "\n";
        return false;
    }
    if (p.how == "no-map") {
        changeFonts(path, [](QPDF&, QPDFObjectHandle font) { font.removeKey("/ToUnicode"); });
    } else if (p.how == "codes") {
        changeFonts(path, [](QPDF& pdf, QPDFObjectHandle font) {
            replaceMap(pdf, font, [](unsigned code) {
                return code == ' ' ? UChar32{' '} : static_cast<UChar32>(code * 7 % 95 + 1);
            });
        });
    } else if (p.how == "scrambled") {
        const bool hangul = p.argument.substr(colon + 1) == "hangul";
        changeFonts(path, [hangul](QPDF& pdf, QPDFObjectHandle font) {
            replaceMap(pdf, font, [hangul](unsigned code) { return scrambled(code, hangul); });
        });
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make_labelled_pdfs PAGES_FILE OUT_DIR\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "cannot read " << argv[1] << "\n";
        return 2;
    }
    std::string line;
    int made = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const std::vector<std::string> f = split(line, '\t');
        if (f.size() != 5) {
            std::cerr << argv[1] << ": not five fields: " << line << "\n";
            return 2;
        }
        const Page p{f[0], f[1], f[2], f[3], f[4]};
        try {
            if (!make(p, std::string(argv[2]) + "/" + p.name + ".pdf")) {
                return 1;
            }
        } catch (const std::exception& e) {
            std::cerr << p.name << ": " << e.what() << "\n";
            return 1;
        }
        ++made;
    }
    std::cout << made << " PDFs\n";
    return 0;
}
