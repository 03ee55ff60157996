// A library that hangs as readers of damaged files do: on a form field tree
// that loops (it follows each field's first kid down to a leaf, and a loop
// has none), and on a JBIG2 image (its decoder never ends). Anything else
// it reads with qpdf and answers with the page count. Unsanitized, as the
// worker is.
#include <Folivox.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <string>

#include <unistd.h>

namespace {

std::string result;

[[noreturn]] void forever() {
    for (;;) {
        ::usleep(100000);
    }
}

void walkFields(QPDF& pdf) {
    QPDFObjectHandle form = pdf.getRoot().getKey("/AcroForm");
    QPDFObjectHandle fields = form.isDictionary() ? form.getKey("/Fields") : form;
    for (int i = 0; fields.isArray() && i < fields.getArrayNItems(); ++i) {
        QPDFObjectHandle node = fields.getArrayItem(i);
        while (node.isDictionary()) {
            QPDFObjectHandle kids = node.getKey("/Kids");
            if (!kids.isArray() || kids.getArrayNItems() == 0) {
                break;
            }
            node = kids.getArrayItem(0);
            ::usleep(100); // a walk that loops, not a processor burnt
        }
    }
}

void decodeImages(QPDF& pdf) {
    for (QPDFObjectHandle object : pdf.getAllObjects()) {
        if (!object.isStream()) {
            continue;
        }
        QPDFObjectHandle dict = object.getDict();
        if (dict.getKey("/Subtype").isNameAndEquals("/Image") &&
            dict.getKey("/Filter").isNameAndEquals("/JBIG2Decode")) {
            forever();
        }
    }
}

} // namespace

extern "C" FOLIVOX_EXPORT const char* FOLIVOX_CALL GetFolivox(const char* pdfPath, int32_t, int32_t,
                                                              int32_t, const char*, int32_t,
                                                              const char*, int32_t, int32_t,
                                                              int32_t, int32_t, int32_t, int32_t) {
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processFile(pdfPath);
        walkFields(pdf);
        decodeImages(pdf);
        result = "pages " +
                 std::to_string(pdf.getRoot().getKey("/Pages").getKey("/Count").getIntValue());
    } catch (const std::exception& e) {
        result = std::string("ERROR: ") + e.what();
    }
    return result.c_str();
}

extern "C" FOLIVOX_EXPORT int32_t FOLIVOX_CALL GetPDFPageCount(const char*) {
    return 1;
}
