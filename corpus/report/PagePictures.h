#pragma once

#include <string>

namespace corpus {

// Page `page` (from 1) of `pdf` as a PNG at `png`, drawn by poppler's
// pdftoppm in a process of its own with a deadline; false, and `error`
// says why, when there is no picture.
bool renderPage(const std::string& pdf, int page, const std::string& png, std::string& error);

} // namespace corpus
