#pragma once

namespace gui {

// Makes screen readers see every EditField as the editable text it is.
// Safe to call any number of times.
void installEditFieldAccessibility();

} // namespace gui
