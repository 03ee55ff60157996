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
    // Complements only, from where the last success was, wrapping: at two
    // parts the complements are the halves, so one needed part is found by
    // bisection; a subset keeping the outcome is found through the
    // complements of the other parts, without a pass over every subset at
    // each granularity.
    std::size_t n = 2;
    std::size_t start = 0;
    while (items.size() >= 2) {
        n = std::min(n, items.size());
        std::vector<Items> parts(n);
        for (std::size_t i = 0; i < items.size(); ++i) {
            parts[i * n / items.size()].push_back(items[i]);
        }
        const auto complement = [&](std::size_t k) {
            Items c;
            for (std::size_t j = 0; j < n; ++j) {
                if (j != k) {
                    c.insert(c.end(), parts[j].begin(), parts[j].end());
                }
            }
            return c;
        };
        std::optional<std::size_t> kept;
        for (std::size_t offset = 0; offset < n && !kept; offset += batch) {
            std::vector<std::size_t> which;
            std::vector<Items> chunk;
            for (std::size_t j = offset; j < std::min(n, offset + batch); ++j) {
                which.push_back((start + j) % n);
                chunk.push_back(complement(which.back()));
            }
            const auto r = test(chunk);
            if (!r) {
                return std::nullopt;
            }
            for (std::size_t i = 0; i < r->size(); ++i) {
                if ((*r)[i]) {
                    kept = which[i];
                    break;
                }
            }
        }
        if (kept) {
            items = complement(*kept);
            n = std::max<std::size_t>(n - 1, 2);
            start = *kept % n;
        } else {
            if (n >= items.size()) {
                break;
            }
            n = std::min(items.size(), 2 * n);
            start = 0;
        }
    }
    return items;
}

} // namespace corpus::reduce
