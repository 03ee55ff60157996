#pragma once

// Delta debugging's minimizing loop (ddmin), trying a round's candidates a
// batch at a time so that a batch runs on parallel workers, and stopping at
// the first batch that holds a candidate keeping the outcome.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace corpus::reduce {

using Items = std::vector<std::size_t>;
// For each configuration of the batch, whether it keeps the outcome;
// nullopt: stopped.
using BatchTest = std::function<std::optional<std::vector<bool>>(const std::vector<Items>&)>;

// The smallest configuration found that keeps the outcome, `items` itself
// when nothing smaller does; nullopt when stopped. With `tryEmpty`, the
// empty configuration is tried first.
inline std::optional<Items> ddmin(Items items, std::size_t batch, bool tryEmpty,
                                  const BatchTest& test) {
    batch = std::max<std::size_t>(batch, 1);
    if (tryEmpty && !items.empty()) {
        const auto r = test({Items{}});
        if (!r) {
            return std::nullopt;
        }
        if ((*r)[0]) {
            return Items{};
        }
    }
    std::size_t n = 2;
    while (items.size() >= 2) {
        n = std::min(n, items.size());
        std::vector<Items> subsets(n);
        for (std::size_t i = 0; i < items.size(); ++i) {
            subsets[i * n / items.size()].push_back(items[i]);
        }
        std::vector<Items> candidates = subsets;
        if (n > 2) {
            for (std::size_t k = 0; k < n; ++k) {
                Items complement;
                for (std::size_t j = 0; j < n; ++j) {
                    if (j != k) {
                        complement.insert(complement.end(), subsets[j].begin(), subsets[j].end());
                    }
                }
                std::sort(complement.begin(), complement.end());
                candidates.push_back(std::move(complement));
            }
        }
        std::optional<std::size_t> kept;
        for (std::size_t first = 0; first < candidates.size() && !kept; first += batch) {
            const std::size_t last = std::min(candidates.size(), first + batch);
            const std::vector<Items> chunk(candidates.begin() + static_cast<long>(first),
                                           candidates.begin() + static_cast<long>(last));
            const auto r = test(chunk);
            if (!r) {
                return std::nullopt;
            }
            for (std::size_t i = 0; i < r->size(); ++i) {
                if ((*r)[i]) {
                    kept = first + i;
                    break;
                }
            }
        }
        if (!kept) {
            if (n >= items.size()) {
                break;
            }
            n = std::min(items.size(), 2 * n);
        } else if (*kept < n) {
            items = candidates[*kept];
            n = 2;
        } else {
            items = candidates[*kept];
            n = std::max<std::size_t>(n - 1, 2);
        }
    }
    return items;
}

} // namespace corpus::reduce
