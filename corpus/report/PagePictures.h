#pragma once

#include <string>
#include <vector>

namespace corpus {

struct PagePicture {
    std::string pdf;
    int page = 1; // from 1
    std::string png;
    bool drawn = false;
    std::string error; // why not, when not
};

// Each page as a PNG, drawn by poppler's pdftoppm, `parallel` at once, each
// in a process group of its own with a deadline, so that a PDF that crashes
// or hangs it costs that picture only.
void renderPages(std::vector<PagePicture>& pictures, int parallel);

} // namespace corpus
