// Delta debugging's loop on its own, with predicates in place of trial
// runs: what it finds, what it costs, and that a predicate which answers
// at random (a flaky library) can neither keep it going nor make it hand
// back a configuration nobody said keeps the outcome.

#include "corpus/reduce/Ddmin.h"

#include <QtTest>

#include <algorithm>
#include <bit>
#include <functional>
#include <random>
#include <set>
#include <vector>

using corpus::reduce::Items;

class ReduceDdminTest : public QObject {
    Q_OBJECT
private slots:
    void everySubsetOfSmallSets_data();
    void everySubsetOfSmallSets();
    void oneNeededItemByBisection();
    void trialsSpent_data();
    void trialsSpent();
    void nonMonotonePredicates();
    void flakyPredicates();
    void stopped_data();
    void stopped();
};

namespace {

// One ddmin, its predicate asked through a checker that holds it to its
// contract: batches of at most `batch`, every configuration drawn from the
// last one kept (or the input), and the first keeper of a batch kept.
struct Trace {
    std::optional<Items> result;
    Items kept;     // the checker's own idea of what ddmin holds now
    int calls = 0;  // batches
    int tested = 0; // configurations
    bool emptyTried = false;
    QString fault; // the first breach of the contract, if any
    std::set<Items> answeredYes;
};

constexpr int kCallCap = 100000;

Trace runDdmin(const Items& items, std::size_t batch, bool tryEmpty,
               const std::function<bool(const Items&)>& keeps) {
    Trace t;
    t.kept = items;
    const auto check =
        [&](const std::vector<Items>& configurations) -> std::optional<std::vector<bool>> {
        if (++t.calls > kCallCap) {
            t.fault = "no end in sight";
            return std::nullopt;
        }
        if (configurations.empty() || configurations.size() > std::max<std::size_t>(batch, 1)) {
            t.fault = QString("a batch of %1").arg(configurations.size());
        }
        std::vector<bool> answers;
        for (const Items& c : configurations) {
            ++t.tested;
            t.emptyTried = t.emptyTried || c.empty();
            if (c.size() >= t.kept.size() && !c.empty()) {
                t.fault = "a configuration no smaller than the one kept";
            }
            if (!std::includes(t.kept.begin(), t.kept.end(), c.begin(), c.end()) ||
                !std::is_sorted(c.begin(), c.end()) ||
                std::adjacent_find(c.begin(), c.end()) != c.end()) {
                t.fault = "a configuration not drawn from the one kept";
            }
            answers.push_back(keeps(c));
            if (answers.back()) {
                t.answeredYes.insert(c);
            }
        }
        const auto first = std::find(answers.begin(), answers.end(), true);
        if (first != answers.end()) {
            t.kept = configurations[static_cast<std::size_t>(first - answers.begin())];
        }
        return answers;
    };
    t.result = corpus::reduce::ddmin(items, batch, tryEmpty, check);
    return t;
}

Items range(std::size_t n) {
    Items items(n);
    for (std::size_t i = 0; i < n; ++i) {
        items[i] = i;
    }
    return items;
}

Items without(const Items& items, std::size_t at) {
    Items c = items;
    c.erase(c.begin() + static_cast<std::ptrdiff_t>(at));
    return c;
}

QString shown(const Items& items) {
    QStringList s;
    for (std::size_t i : items) {
        s << QString::number(i);
    }
    return "{" + s.join(",") + "}";
}

} // namespace

void ReduceDdminTest::everySubsetOfSmallSets_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("batch");
    for (int size = 0; size <= 8; ++size) {
        for (int batch : {1, 2, 3, 16}) {
            QTest::addRow("%d items, batches of %d", size, batch) << size << batch;
        }
    }
}

// The outcome needs a set of items, any of the 2^size: that set is what
// comes back, with the empty configuration tried first or not. Without
// that, the empty configuration is never asked about, whatever it is:
// a PDF of no pages is no PDF.
void ReduceDdminTest::everySubsetOfSmallSets() {
    QFETCH(int, size);
    QFETCH(int, batch);
    const Items items = range(static_cast<std::size_t>(size));
    for (unsigned mask = 0; mask < (1u << size); ++mask) {
        Items needed;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if ((mask >> i) & 1) {
                needed.push_back(i);
            }
        }
        const auto keeps = [&](const Items& c) {
            return std::includes(c.begin(), c.end(), needed.begin(), needed.end());
        };
        for (bool tryEmpty : {true, false}) {
            const Trace t = runDdmin(items, static_cast<std::size_t>(batch), tryEmpty, keeps);
            const QString what = shown(needed) + (tryEmpty ? ", empty tried" : "");
            QVERIFY2(t.fault.isEmpty(), qPrintable(what + ": " + t.fault));
            QVERIFY2(t.result.has_value(), qPrintable(what));
            QVERIFY(*t.result == t.kept);
            if (!tryEmpty) {
                QVERIFY2(!t.emptyTried, qPrintable(what));
            }
            if (tryEmpty || !needed.empty()) {
                QVERIFY2(*t.result == needed, qPrintable(what + " -> " + shown(*t.result)));
            } else {
                // Nothing needed, nothing empty asked: one item is as far as it goes.
                QCOMPARE(t.result->size(), std::min<std::size_t>(items.size(), 1));
            }
        }
    }
}

// One item of many is needed: halving finds it, two trials a halving at
// most, not one trial an item.
void ReduceDdminTest::oneNeededItemByBisection() {
    for (std::size_t n : {2u, 16u, 64u, 100u}) {
        const Items items = range(n);
        const int bound = 2 * static_cast<int>(std::bit_width(n - 1));
        for (std::size_t needed = 0; needed < n; ++needed) {
            const Trace t = runDdmin(items, 1, false, [&](const Items& c) {
                return std::binary_search(c.begin(), c.end(), needed);
            });
            QVERIFY2(t.fault.isEmpty(), qPrintable(t.fault));
            QVERIFY(t.result.has_value());
            QCOMPARE(*t.result, Items{needed});
            QVERIFY2(t.tested <= bound, qPrintable(QString("%1 of %2: %3 trials, more than %4")
                                                       .arg(needed)
                                                       .arg(n)
                                                       .arg(t.tested)
                                                       .arg(bound)));
        }
    }
}

void ReduceDdminTest::trialsSpent_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<Items>("needed");
    QTest::addColumn<int>("most");
    // What the loop spends today with a fifth to spare. Each trial is a run
    // of the library on a cut PDF, so that a change to the splitting which
    // finds the same set at twice the cost (starting over at two parts
    // after each success, refining a part at a time, forgetting where the
    // last success was) shows here.
    QTest::newRow("all 16 needed") << 16 << range(16) << 36;
    QTest::newRow("2 far apart of 64") << 64 << Items{3, 60} << 35;
    QTest::newRow("4 spread over 64") << 64 << Items{5, 21, 37, 53} << 63;
    QTest::newRow("8 spread over 64") << 64 << Items{1, 9, 17, 25, 33, 41, 49, 57} << 102;
    QTest::newRow("3 of 100") << 100 << Items{10, 50, 90} << 50;
    Items even;
    for (std::size_t i = 0; i < 32; i += 2) {
        even.push_back(i);
    }
    QTest::newRow("every second of 32") << 32 << even << 94;
}

void ReduceDdminTest::trialsSpent() {
    QFETCH(int, size);
    QFETCH(Items, needed);
    QFETCH(int, most);
    const Trace t = runDdmin(range(static_cast<std::size_t>(size)), 1, false, [&](const Items& c) {
        return std::includes(c.begin(), c.end(), needed.begin(), needed.end());
    });
    QVERIFY2(t.fault.isEmpty(), qPrintable(t.fault));
    QVERIFY(t.result.has_value());
    QVERIFY2(*t.result == needed, qPrintable(shown(*t.result)));
    QVERIFY2(t.tested <= most, qPrintable(QString("%1 trials").arg(t.tested)));
}

// Predicates where removing an item can bring the outcome back: what comes
// back keeps the outcome, and no single item can go from it (1-minimal),
// the empty configuration included when it was tried.
void ReduceDdminTest::nonMonotonePredicates() {
    const Items items = range(12);
    std::vector<std::pair<QString, std::function<bool(const Items&)>>> predicates{
        // 3 and 7 together, but not with 5 (which the input holds).
        {"3 and 7 without 5",
         [](const Items& c) {
             const auto has = [&](std::size_t i) {
                 return std::binary_search(c.begin(), c.end(), i);
             };
             return has(3) && has(7) && !has(5);
         }},
        {"an odd number of items",
         [](const Items& c) {
             return c.size() % 2 == 1;
         }},
        {"a sum divisible by 5 and not empty",
         [](const Items& c) {
             std::size_t sum = 0;
             for (std::size_t i : c) {
                 sum += i;
             }
             return !c.empty() && sum % 5 == 0;
         }},
    };
    // And arbitrary ones: a configuration keeps the outcome by its hash.
    for (unsigned seed = 1; seed <= 40; ++seed) {
        predicates.emplace_back(QString("hashed %1").arg(seed), [seed](const Items& c) {
            std::size_t h = seed * 0x9e3779b97f4a7c15ull;
            for (std::size_t i : c) {
                h = (h ^ (i + 1)) * 0x100000001b3ull;
            }
            return (h >> 29) % 3 == 0;
        });
    }
    for (const auto& [name, keeps] : predicates) {
        for (std::size_t batch : {1u, 4u}) {
            for (bool tryEmpty : {true, false}) {
                const Trace t = runDdmin(items, batch, tryEmpty, keeps);
                QVERIFY2(t.fault.isEmpty(), qPrintable(name + ": " + t.fault));
                QVERIFY2(t.result.has_value(), qPrintable(name));
                const Items& r = *t.result;
                QVERIFY2(r == items || keeps(r), qPrintable(name + " -> " + shown(r)));
                if (r.size() >= 2) {
                    for (std::size_t at = 0; at < r.size(); ++at) {
                        QVERIFY2(!keeps(without(r, at)),
                                 qPrintable(name + " -> " + shown(r) + ", not 1-minimal"));
                    }
                } else if (r.size() == 1 && tryEmpty) {
                    QVERIFY2(!keeps({}), qPrintable(name + " -> " + shown(r)));
                }
            }
        }
    }
}

// A predicate that answers at random, the same configuration differently
// each time: ddmin ends after a bounded number of trials (each keeper
// shrinks what it holds, each miss refines the split up to single items)
// and hands back a configuration some trial said keeps the outcome, or the
// input itself; never one nobody vouched for.
void ReduceDdminTest::flakyPredicates() {
    for (double yes : {0.1, 0.5, 0.9}) {
        for (unsigned seed = 1; seed <= 30; ++seed) {
            std::mt19937 random(seed);
            std::bernoulli_distribution answer(yes);
            const Items items = range(5 + seed % 20);
            const std::size_t batch = 1 + seed % 4;
            const Trace t =
                runDdmin(items, batch, seed % 2 == 0, [&](const Items&) { return answer(random); });
            const QString what = QString("p=%1 seed %2").arg(yes).arg(seed);
            QVERIFY2(t.fault.isEmpty(), qPrintable(what + ": " + t.fault));
            QVERIFY2(t.result.has_value(), qPrintable(what));
            QVERIFY2(*t.result == items || t.answeredYes.contains(*t.result),
                     qPrintable(what + " -> " + shown(*t.result)));
            QVERIFY(*t.result == t.kept);
            const int n = static_cast<int>(items.size());
            QVERIFY2(t.tested <= 1 + 2 * n * n,
                     qPrintable(what + QString(": %1 trials").arg(t.tested)));
        }
    }
}

void ReduceDdminTest::stopped_data() {
    QTest::addColumn<int>("stopAt");
    QTest::addColumn<bool>("tryEmpty");
    QTest::newRow("at the empty configuration") << 1 << true;
    QTest::newRow("at the first batch") << 1 << false;
    QTest::newRow("mid-way") << 4 << false;
    QTest::newRow("at the last batch") << 0 << false; // 0: the last of a full run
}

// Stopped (the user's Ctrl-C, a trial that could not run): nothing comes
// back, not the best so far as if it were the answer, and no trial is
// asked for after the stop.
void ReduceDdminTest::stopped() {
    QFETCH(int, stopAt);
    QFETCH(bool, tryEmpty);
    const Items items = range(20);
    const auto keeps = [](const Items& c) {
        return std::binary_search(c.begin(), c.end(), 13u);
    };
    if (stopAt == 0) {
        stopAt = runDdmin(items, 2, tryEmpty, keeps).calls;
    }
    int calls = 0;
    const auto result = corpus::reduce::ddmin(
        items, 2, tryEmpty,
        [&](const std::vector<Items>& configurations) -> std::optional<std::vector<bool>> {
            ++calls;
            if (calls >= stopAt) {
                return std::nullopt;
            }
            std::vector<bool> answers;
            for (const Items& c : configurations) {
                answers.push_back(keeps(c));
            }
            return answers;
        });
    QVERIFY(!result.has_value());
    QCOMPARE(calls, stopAt);
}

QTEST_GUILESS_MAIN(ReduceDdminTest)
#include "tst_reduce_ddmin.moc"
