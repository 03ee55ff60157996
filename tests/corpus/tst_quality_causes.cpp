// The quality room on its own: exact agreement, the causes of a difference,
// closeness to a reference.

#include "corpus/quality/Agreement.h"
#include "corpus/quality/Causes.h"
#include "corpus/quality/RadixSort.h"
#include "corpus/quality/SharedPairs.h"
#include "corpus/quality/Similarity.h"
#include "corpus/quality/WordDiff.h"
#include "corpus/quality/Words.h"

#include <QtTest>

#include <random>
#include <set>
#include <string>
#include <vector>

Q_DECLARE_METATYPE(std::string)

namespace {

// The plain O(N·M) table, as the figure to check against.
std::size_t plainLcs(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    std::vector<std::size_t> row(b.size() + 1, 0);
    for (std::size_t i = 0; i < a.size(); ++i) {
        std::size_t diagonal = 0;
        for (std::size_t j = 0; j < b.size(); ++j) {
            const std::size_t up = row[j + 1];
            row[j + 1] = a[i] == b[j] ? diagonal + 1 : std::max(row[j], up);
            diagonal = up;
        }
    }
    return row[b.size()];
}

// The pairs of the plain LCS table walked from the start, once the equal
// head and tail are paired: equal symbols taken, otherwise a step on in a
// where that keeps the length, else in b.
std::vector<std::pair<std::size_t, std::size_t>> forwardWalk(const std::vector<std::uint32_t>& a,
                                                             const std::vector<std::uint32_t>& b) {
    std::size_t head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head]) {
        ++head;
    }
    std::size_t tail = 0;
    while (tail < a.size() - head && tail < b.size() - head &&
           a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) {
        ++tail;
    }
    const std::size_t n = a.size() - head - tail;
    const std::size_t m = b.size() - head - tail;
    std::vector<std::uint32_t> t((n + 1) * (m + 1), 0);
    const auto cell = [&](std::size_t i, std::size_t j) -> std::uint32_t& {
        return t[i * (m + 1) + j];
    };
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t j = m; j-- > 0;) {
            cell(i, j) = a[head + i] == b[head + j] ? cell(i + 1, j + 1) + 1
                                                    : std::max(cell(i + 1, j), cell(i, j + 1));
        }
    }
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (std::size_t k = 0; k < head; ++k) {
        pairs.emplace_back(k, k);
    }
    for (std::size_t i = 0, j = 0; i < n && j < m;) {
        if (a[head + i] == b[head + j]) {
            pairs.emplace_back(head + i++, head + j++);
        } else if (cell(i + 1, j) >= cell(i, j + 1)) {
            ++i;
        } else {
            ++j;
        }
    }
    for (std::size_t k = tail; k-- > 0;) {
        pairs.emplace_back(a.size() - 1 - k, b.size() - 1 - k);
    }
    return pairs;
}

// "w12 ", appended piece by piece: GCC 12 at -O3 takes "w" + std::to_string(n)
// for a copy that may overlap itself (-Wrestrict), which it is not.
std::string numbered(char letter, std::uint64_t n) {
    std::string word(1, letter);
    word += std::to_string(n);
    word += ' ';
    return word;
}

std::string textOf(const std::vector<std::uint32_t>& words) {
    std::string s;
    for (std::uint32_t w : words) {
        s += numbered('w', w);
    }
    return s;
}

// "cause:words" for each cause found, in order.
QString causesOf(const corpus::Causes& causes) {
    QStringList parts;
    for (const corpus::CauseFigure& f : causes.causes) {
        parts << QString("%1:%2").arg(corpus::nameOf(f.cause)).arg(f.words);
    }
    return parts.join(' ');
}

} // namespace

class QualityCausesTest : public QObject {
    Q_OBJECT

private slots:
    void wordsAndTheirIds();
    void causes_data();
    void causes();
    void causesPagesAndShares();
    void garbledByDictionary();
    void agreementIsExact_data();
    void agreementIsExact();
    void longPagesAreBounded();
    void agreementTakesTheCausesLengths();
    void alignmentIsALongestOne();
    void radixSortIsStable();
    void sharedPairsAsCounted();
    void characterSimilarity_data();
    void characterSimilarity();
    void characterSimilarityTooLong();
    void wordScores();
    void pageScores();
    void scoreNormalises_data();
    void scoreNormalises();
    void scoreOddTexts_data();
    void scoreOddTexts();
};

void QualityCausesTest::wordsAndTheirIds() {
    // Words of every length up to 40 that differ in one byte: the first, a
    // middle one or the last, past the eighth in long words. Each stands at
    // the very end of a text once, where no byte follows its last one.
    std::set<std::string> distinct;
    for (std::size_t n = 1; n <= 40; ++n) {
        const std::string word(n, 'a');
        distinct.insert(word);
        for (const std::size_t at : {std::size_t{0}, n / 2, n - 1}) {
            std::string other = word;
            other[at] = '\xc3'; // a byte of UTF-8, as most texts have
            distinct.insert(other);
        }
    }
    const std::vector<std::string> words(distinct.begin(), distinct.end());
    const char* const blanks[] = {" ", "\t", " \r\n", "\v"};
    std::string base;
    for (std::size_t k = 0; k < words.size(); ++k) {
        base += words[k] + blanks[k % 4];
    }
    base += "\f x";
    const corpus::WordPair all = corpus::wordsOf(base, "");
    QCOMPARE(all.base.pages.size(), std::size_t{2});
    QCOMPARE(all.base.pages[1].size(), std::size_t{1});
    QCOMPARE(all.alphabet, words.size() + 1);
    const std::vector<corpus::Token>& tokens = all.base.pages[0];
    QCOMPARE(tokens.size(), words.size());
    for (std::size_t k = 0; k < words.size(); ++k) {
        QCOMPARE(std::string(tokens[k].text()), words[k]);
        QCOMPARE(std::string(tokens[k].after()), std::string(blanks[k % 4]));
        QCOMPARE(all.base.ids[0][k], corpus::diff::Symbol(k)); // each its own id
        const corpus::WordPair one = corpus::wordsOf(base, words[k]);
        QCOMPARE(one.fresh.ids[0].size(), std::size_t{1});
        QCOMPARE(one.fresh.ids[0][0], corpus::diff::Symbol(k));
    }
}

void QualityCausesTest::causes_data() {
    QTest::addColumn<QByteArray>("base");
    QTest::addColumn<QByteArray>("fresh");
    QTest::addColumn<QString>("expected");

    QTest::newRow("layout: a line break for a blank")
        << QByteArray("one two three four") << QByteArray("one two\nthree  four") << "layout:2";
    QTest::newRow("layout: leading blanks only")
        << QByteArray("a b") << QByteArray("  a b") << "layout:0";
    QTest::newRow("layout: a word split by a blank")
        << QByteArray("see [OPTION]... now") << QByteArray("see [OPTION ]... now") << "layout:2";
    QTest::newRow("ligatures") << QByteArray("we find the flow")
                               << QByteArray("we \xef\xac\x81nd the \xef\xac\x82ow")
                               << "ligatures:2";
    QTest::newRow("unicode: full-width, soft hyphen, zero width")
        << QByteArray("A1 hy\xc2\xadphen zero\xe2\x80\x8bwidth x")
        << QByteArray("\xef\xbc\xa1\xef\xbc\x91 hyphen zerowidth x") << "unicode:3";
    QTest::newRow("case") << QByteArray("The Quick Fox") << QByteArray("THE QUICK Fox") << "case:2";
    QTest::newRow("case after NFKC: ﬁ against FI is ligatures, not case")
        << QByteArray("FIne wine") << QByteArray("\xef\xac\x81ne wine") << "case:1";
    QTest::newRow("hyphenation") << QByteArray("an exam-\nple of it")
                                 << QByteArray("an example of it") << "hyphenation:2";
    QTest::newRow("punctuation: quotes, dashes, bullets")
        << QByteArray("\"quoted\" a-b \xe2\x80\xa2 item")
        << QByteArray("\xe2\x80\x9cquoted\xe2\x80\x9d a\xe2\x80\x93"
                      "b * item")
        << "punctuation:3";
    QTest::newRow("order: two lines swapped")
        << QByteArray("alpha beta gamma\ndelta epsilon zeta\n")
        << QByteArray("delta epsilon zeta\nalpha beta gamma\n") << "order:3";
    // A word the other text holds is moved, however far and however
    // alone: to another page, as one word, amid common words the
    // alignment took elsewhere.
    QTest::newRow("order: one word moved") << QByteArray("alpha beta gamma delta")
                                           << QByteArray("delta alpha beta gamma") << "order:1";
    QTest::newRow("order: words moved to the next page")
        << QByteArray("a b c d\fe f") << QByteArray("a b\fc d e f") << "order:2";
    QTest::newRow("order: a page's words all on the page before")
        << QByteArray("x y\fz w") << QByteArray("x y z w\f") << "order:2";
    QTest::newRow("order: columns read across")
        << QByteArray("the left column of the page\nthe right column of it\n")
        << QByteArray("the left the right\ncolumn of column of\nthe page it\n")
        << "layout:1 order:4";
    QTest::newRow("layout: words run together where the text moved")
        << QByteArray("you overpaid now\nsecond line here")
        << QByteArray("second line here\nyouoverpaid now") << "layout:2 order:1";
    QTest::newRow("hyphenation: a word broken where the text moved")
        << QByteArray("see the mod-\nules list\nand more words")
        << QByteArray("and more words\nsee the modules list") << "hyphenation:2 order:3";
    QTest::newRow("order: capitals moved, not changed in case")
        << QByteArray("The cat saw the dog") << QByteArray("the cat saw The dog") << "order:2";
    QTest::newRow("layout: a bullet run into its word, the bullets aligned elsewhere")
        << QByteArray("\xe2\x80\xa2 Synopsis\n\xe2\x80\xa2R\n\xe2\x80\xa2 Description")
        << QByteArray("\xe2\x80\xa2 Description \xe2\x80\xa2 R\n\xe2\x80\xa2 Synopsis")
        << "layout:2 order:2";
    QTest::newRow("layout: a word split apart")
        << QByteArray("see --manpath=path here") << QByteArray("see --manpath= path here")
        << "layout:2";
    QTest::newRow("dropped") << QByteArray("keep these lost words here")
                             << QByteArray("keep these here") << "dropped:2";
    QTest::newRow("added and duplicated")
        << QByteArray("one two three four") << QByteArray("one two three four one two three four")
        << "added:4";
    QTest::newRow("garbled: replacement characters") << QByteArray("a clean word")
                                                     << QByteArray("a cl\xef\xbf\xbd"
                                                                   "an word")
                                                     << "garbled:1";
    QTest::newRow("garbled: private use, Latin-1")
        << QByteArray("caf\xc3\xa9 au lait") << QByteArray("caf\xe9 au \xee\x80\x81lait")
        << "garbled:2";
    QTest::newRow("changed") << QByteArray("the cat sat") << QByteArray("the dog sat")
                             << "changed:1";
    QTest::newRow("mixture: case, order, dropped")
        << QByteArray("Alpha beta gamma delta one two three four lost")
        << QByteArray("alpha beta gamma delta three four one two") << "case:1 order:2 dropped:1";
    QTest::newRow("mixture: ligature and changed")
        << QByteArray("a \xef\xac\x81ne day x") << QByteArray("a fine night y")
        << "ligatures:1 changed:2";
}

void QualityCausesTest::causes() {
    QFETCH(QByteArray, base);
    QFETCH(QByteArray, fresh);
    QFETCH(QString, expected);
    const corpus::Causes c = corpus::differenceCauses(base.toStdString(), fresh.toStdString());
    QCOMPARE(causesOf(c), expected);
}

void QualityCausesTest::causesPagesAndShares() {
    // Four pages; page 2 is lost, page 3 reorders half of its words, page 4
    // doubles a sentence.
    const std::string base = "a b c d\fe f g h\fi j k l\fm n o p";
    const std::string fresh = "a b c d\f\fk l i j\fm n o p m n o";
    const corpus::Causes c = corpus::differenceCauses(base, fresh);
    const corpus::CauseFigure* dropped = c.find(corpus::Cause::Dropped);
    QVERIFY(dropped);
    QCOMPARE(dropped->words, std::size_t{4});
    QCOMPARE(dropped->lostPages, std::vector<int>{2});
    const corpus::CauseFigure* order = c.find(corpus::Cause::Order);
    QVERIFY(order);
    QCOMPARE(order->pages, std::vector<int>{3});
    QCOMPARE(order->words, std::size_t{2});
    QCOMPARE(order->moved, 2.0 / 16);
    const corpus::CauseFigure* added = c.find(corpus::Cause::Added);
    QVERIFY(added);
    QCOMPARE(added->words, std::size_t{3});
    QCOMPARE(added->duplicated, std::size_t{3});
    QCOMPARE(added->pages, std::vector<int>{4});
    QCOMPARE(QString::fromStdString(corpus::describe(c)),
             QString("order 2 words (12 % moved) p. 3; dropped 4 words p. 2 (lost: 2); "
                     "added 3 words (3 duplicated) p. 4"));
    QCOMPARE(QString::fromStdString(corpus::pageRanges({1, 2, 3, 5, 7, 8})),
             QString("1-3, 5, 7-8"));
    // A table's line names the first pages only.
    std::string many;
    for (int page = 0; page < 40; ++page) {
        many += page % 2 ? "lost words\f" : "kept words\f";
    }
    std::string some;
    for (int page = 0; page < 40; ++page) {
        some += page % 2 ? "\f" : "kept words\f";
    }
    QCOMPARE(
        QString::fromStdString(corpus::describe(corpus::differenceCauses(many, some))),
        QString("dropped 40 words pp. 2, 4, 6, 8, 10, 12, 14, 16, ... (20 pages) (lost: 2, 4, 6, "
                "8, 10, 12, 14, 16, ... (20 pages))"));
}

void QualityCausesTest::garbledByDictionary() {
    const std::set<std::string> known{"the", "quick", "brown", "fox", "box"};
    const corpus::Dictionary dictionary = [&known](std::string_view w) {
        return known.count(std::string(w)) > 0;
    };
    // "brwn" is no word the dictionary knows: garbled; "box" is: changed.
    // A word replaced by a number or by a name with digits in it is no
    // word the dictionary can judge: changed.
    const corpus::Causes c =
        corpus::differenceCauses("the quick brown fox the fox the fox",
                                 "the quick brwn box the 42 the asn1Parser", dictionary);
    QCOMPARE(causesOf(c), QString("garbled:1 changed:3"));
    // A word the base holds elsewhere is none the base's dictionary
    // lacks: "Lac" paired with a name the base has is changed, and a
    // damaged word the base has too is no damage the new text did.
    const corpus::Dictionary french = [](std::string_view w) {
        return w == "near" || w == "and" || w == "Lac";
    };
    QCOMPARE(causesOf(corpus::differenceCauses("near Lac and Morin-Heights",
                                               "near Morin-Heights and Morin-Heights", french)),
             QString("changed:1"));
    QCOMPARE(causesOf(corpus::differenceCauses("b\xef\xbf\xbd near a",
                                               "b\xef\xbf\xbd near b\xef\xbf\xbd", french)),
             QString("changed:1"));
    // Without one, only damaged characters count.
    QCOMPARE(causesOf(corpus::differenceCauses("the quick brown fox", "the quick brwn box")),
             QString("changed:2"));
}

void QualityCausesTest::agreementIsExact_data() {
    QTest::addColumn<int>("alphabet");
    QTest::addColumn<int>("length");
    QTest::newRow("few words, short pages") << 3 << 40;
    QTest::newRow("few words, long pages") << 4 << 700;
    QTest::newRow("many words") << 200 << 400;
    QTest::newRow("past one machine word") << 10 << 130;
}

void QualityCausesTest::agreementIsExact() {
    QFETCH(int, alphabet);
    QFETCH(int, length);
    std::mt19937 random(static_cast<unsigned>(alphabet * 1000 + length));
    for (int trial = 0; trial < 30; ++trial) {
        std::uniform_int_distribution<std::uint32_t> word(0, static_cast<std::uint32_t>(alphabet));
        std::uniform_int_distribution<int> size(0, length);
        std::vector<std::uint32_t> a(static_cast<std::size_t>(size(random)));
        for (auto& w : a) {
            w = word(random);
        }
        // The other side: a copy with edits, or unrelated.
        std::vector<std::uint32_t> b;
        if (trial % 3 == 0) {
            b.resize(static_cast<std::size_t>(size(random)));
            for (auto& w : b) {
                w = word(random);
            }
        } else {
            for (std::uint32_t w : a) {
                const int roll = static_cast<int>(random() % 20);
                if (roll == 0) {
                    continue;
                }
                b.push_back(roll == 1 ? word(random) : w);
                if (roll == 2) {
                    b.push_back(word(random));
                }
            }
        }
        const std::size_t expected = plainLcs(a, b);
        const corpus::Agreement agreement = corpus::textAgreement(textOf(a), textOf(b));
        QVERIFY(!agreement.approximate);
        QCOMPARE(agreement.matched, expected);
        QCOMPARE(agreement.words, std::max(a.size(), b.size()));
        corpus::diff::Differ differ(static_cast<std::size_t>(alphabet) + 1);
        QCOMPARE(differ.lcsLength(a, b), expected);
        QCOMPARE(differ.lcsLength(b, a), expected);
    }
}

void QualityCausesTest::agreementTakesTheCausesLengths() {
    // The agreement after the causes, on one Differ that remembers what the
    // causes' alignment solved, comes out as it does alone: a heavily
    // edited page, a long page of unrelated words (solved in pieces), a
    // long page with 2 % of its words changed (cut at anchors), and a page
    // only one side has.
    std::mt19937 random(5);
    std::string base;
    std::string fresh;
    const auto word = [&](std::uint32_t range) {
        return numbered('w', random() % range);
    };
    for (int w = 0; w < 4000; ++w) {
        const std::string x = word(400);
        base += x;
        const auto roll = random() % 10;
        fresh += roll < 2 ? "" : roll < 4 ? word(400) : x;
    }
    base += "\f";
    fresh += "\f";
    for (int w = 0; w < 120'000; ++w) {
        base += word(3000);
        fresh += word(3000);
    }
    base += "\f";
    fresh += "\f";
    for (int w = 0; w < 120'000; ++w) {
        const std::string x = word(5000);
        base += x;
        fresh += random() % 50 == 0 ? word(5000) : x;
    }
    base += "\fonly here";
    const corpus::WordPair words = corpus::wordsOf(base, fresh);
    const corpus::Agreement alone = corpus::textAgreement(words);
    corpus::diff::Differ differ(words.alphabet);
    differ.rememberLengths();
    const corpus::Causes causes = corpus::differenceCauses(base, fresh, words, {}, differ);
    QVERIFY(!causes.causes.empty());
    const corpus::Agreement after = corpus::textAgreement(words, differ);
    QCOMPARE(after.matched, alone.matched);
    QCOMPARE(after.matchedAtMost, alone.matchedAtMost);
    QCOMPARE(after.words, alone.words);
}

void QualityCausesTest::longPagesAreBounded() {
    // One page of 150 000 words a side: past the exact length, so bounded;
    // 2 % of its words replaced, the anchors find every match.
    std::string base;
    std::string fresh;
    for (int w = 0; w < 150'000; ++w) {
        const std::string word = numbered('w', static_cast<std::uint64_t>(w));
        base += word;
        fresh += w % 50 == 7 ? numbered('x', static_cast<std::uint64_t>(w)) : word;
    }
    const corpus::Agreement a = corpus::textAgreement(base, fresh);
    QCOMPARE(a.words, std::size_t{150'000});
    QCOMPARE(a.matched, std::size_t{150'000 - 3'000});
    QVERIFY(!a.approximate); // the bound meets the figure: exact after all
    // Words that recur in another order: a lower bound, and its upper bound.
    std::string shuffled;
    for (int w = 0; w < 150'000; ++w) {
        shuffled += numbered('w', static_cast<std::uint64_t>((w * 7919) % 150'000));
    }
    const corpus::Agreement b = corpus::textAgreement(base, shuffled);
    QVERIFY(b.matched <= b.matchedAtMost);
    QCOMPARE(b.matchedAtMost, std::size_t{150'000});
    QVERIFY(b.approximate);
}

void QualityCausesTest::alignmentIsALongestOne() {
    // Up to the bit table's size, an alignment is a longest common
    // subsequence; up to a million cells, the very one a plain table walked
    // forward gives. Sides are unrelated or heavily edited (past what
    // Myers' diff takes on), a shorter or longer than b.
    std::mt19937 random(7);
    for (int trial = 0; trial < 36; ++trial) {
        const bool small = trial % 2 == 0;
        const std::uint32_t alphabet = trial % 3 == 0 ? 40 : 500;
        const std::size_t length = small ? 300 + random() % 700 : 3000 + random() % 3000;
        std::vector<std::uint32_t> a(length);
        for (auto& w : a) {
            w = static_cast<std::uint32_t>(random() % alphabet);
        }
        std::vector<std::uint32_t> b;
        if (trial % 4 == 1) {
            b.resize(small ? 300 + random() % 700 : 3000 + random() % 3000);
            for (auto& w : b) {
                w = static_cast<std::uint32_t>(random() % alphabet);
            }
        } else {
            for (std::uint32_t w : a) {
                const auto roll = random() % 10;
                if (roll < (trial % 4 == 2 ? 1u : 3u)) {
                    continue;
                }
                b.push_back(roll == 9 ? static_cast<std::uint32_t>(random() % alphabet) : w);
                if (trial % 4 == 3 && roll == 8) {
                    b.push_back(static_cast<std::uint32_t>(random() % alphabet));
                }
            }
        }
        if (trial % 5 == 0) {
            std::swap(a, b);
        }
        corpus::diff::Differ differ(alphabet);
        const auto pairs = differ.align(a, b);
        for (std::size_t k = 0; k < pairs.size(); ++k) {
            QCOMPARE(a[pairs[k].first], b[pairs[k].second]);
            if (k > 0) {
                QVERIFY(pairs[k].first > pairs[k - 1].first);
                QVERIFY(pairs[k].second > pairs[k - 1].second);
            }
        }
        const std::size_t longest = plainLcs(a, b);
        QCOMPARE(pairs.size(), longest);
        if (small && a.size() + b.size() - 2 * longest > 256) {
            QCOMPARE(pairs, forwardWalk(a, b));
        }
    }
}

void QualityCausesTest::radixSortIsStable() {
    // Past the size where it leaves the work to the comparison sort; keys
    // of a few bits (many ties) and of all 64.
    std::mt19937_64 random(11);
    for (const int bits : {3, 20, 64}) {
        std::vector<std::pair<std::uint64_t, std::size_t>> items(100'000);
        for (std::size_t k = 0; k < items.size(); ++k) {
            items[k] = {bits == 64 ? random() : random() % (std::uint64_t{1} << bits), k};
        }
        auto expected = items;
        std::stable_sort(expected.begin(), expected.end(),
                         [](const auto& x, const auto& y) { return x.first < y.first; });
        corpus::radixSort(
            items, [](const auto& x) { return x.first; }, bits);
        QVERIFY(items == expected);
    }
    // Hashes, some of them twice: sorted by hash, none lost or made up.
    std::vector<std::pair<std::uint64_t, std::size_t>> hashes(100'000);
    for (std::size_t k = 0; k < hashes.size(); ++k) {
        hashes[k] = {k % 7 == 0 && k > 0 ? hashes[k - 1].first : random(), k};
    }
    auto sorted = hashes;
    corpus::hashSort(sorted, [](const auto& x) { return x.first; });
    QVERIFY(std::is_sorted(sorted.begin(), sorted.end(),
                           [](const auto& x, const auto& y) { return x.first < y.first; }));
    std::sort(sorted.begin(), sorted.end());
    std::sort(hashes.begin(), hashes.end());
    QVERIFY(sorted == hashes);
}

// The words in pairs both sides hold, against every pair of one side
// looked for among all of the other's: small alphabets (many pairs shared,
// many keys alike) and a large one; sides long enough for many parts of
// the join; places with gaps (no pair across one).
void QualityCausesTest::sharedPairsAsCounted() {
    std::mt19937_64 random(5);
    for (const std::size_t alphabet : {3u, 40u, 5000u}) {
        for (const std::size_t length : {0u, 1u, 2u, 300u, 20'000u}) {
            std::vector<corpus::diff::Symbol> s[2];
            std::vector<std::size_t> places[2];
            for (int side = 0; side < 2; ++side) {
                std::size_t place = 0;
                for (std::size_t k = 0; k < length + static_cast<std::size_t>(side); ++k) {
                    s[side].push_back(static_cast<corpus::diff::Symbol>(random() % alphabet));
                    place += random() % 4 == 0 ? 2 : 1;
                    places[side].push_back(place);
                }
            }
            std::set<std::pair<corpus::diff::Symbol, corpus::diff::Symbol>> pairs[2];
            for (int side = 0; side < 2; ++side) {
                for (std::size_t k = 0; k + 1 < s[side].size(); ++k) {
                    if (places[side][k + 1] == places[side][k] + 1) {
                        pairs[side].insert({s[side][k], s[side][k + 1]});
                    }
                }
            }
            std::vector<std::size_t> expected[2];
            for (int side = 0; side < 2; ++side) {
                const auto& other = pairs[1 - side];
                for (std::size_t k = 0; k < s[side].size(); ++k) {
                    const auto shared = [&](std::size_t first) {
                        return first + 1 < s[side].size() &&
                               places[side][first + 1] == places[side][first] + 1 &&
                               other.count({s[side][first], s[side][first + 1]}) > 0;
                    };
                    if (shared(k) || (k > 0 && shared(k - 1))) {
                        expected[side].push_back(k);
                    }
                }
            }
            const auto [x, y] = corpus::inSharedPairs(s[0], places[0], s[1], places[1]);
            QVERIFY2(x == expected[0] && y == expected[1],
                     qPrintable(QString("alphabet %1, length %2").arg(alphabet).arg(length)));
        }
    }
}

void QualityCausesTest::characterSimilarity_data() {
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<double>("value");
    QTest::newRow("the benchmark's example")
        << QByteArray("abdcderg") << QByteArray("adcg") << 2.0 * 4 / 12;
    QTest::newRow("identical") << QByteArray("same") << QByteArray("same") << 1.0;
    QTest::newRow("both empty") << QByteArray() << QByteArray() << 1.0;
    QTest::newRow("one empty") << QByteArray("abc") << QByteArray() << 0.0;
    QTest::newRow("nothing shared") << QByteArray("abc") << QByteArray("xyz") << 0.0;
    // Code points, not bytes: é is one character of two bytes.
    QTest::newRow("code points") << QByteArray("caf\xc3\xa9") << QByteArray("cafe") << 0.75;
    QTest::newRow("no UTF-8 is one U+FFFD a byte")
        << QByteArray("a\xff\xfe") << QByteArray("a\xef\xbf\xbd") << 2.0 * 2 / 5;
}

void QualityCausesTest::characterSimilarity() {
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(double, value);
    const auto s = corpus::characterSimilarity(a.toStdString(), b.toStdString());
    QVERIFY(s);
    QVERIFY(s->exact);
    QCOMPARE(s->value, value);
}

void QualityCausesTest::characterSimilarityTooLong() {
    // Past the limit: no figure rather than gigabytes of code points.
    const std::string huge(corpus::kMaxSimilarityCharacters + 1, 'a');
    QVERIFY(!corpus::characterSimilarity(huge, "a"));
    QVERIFY(!corpus::scoreText("a b", huge).characters);
}

void QualityCausesTest::wordScores() {
    // Reference of 4 words; the text has 3 of them and 2 of its own.
    const corpus::WordScores s = corpus::wordScores("a b c a", "a c x a y");
    QCOMPARE(s.common, std::size_t{3});
    QCOMPARE(s.precision, 3.0 / 5);
    QCOMPARE(s.recall, 3.0 / 4);
    QCOMPARE(s.f1, 2 * 0.6 * 0.75 / 1.35);
    const corpus::WordScores empty = corpus::wordScores("a b", "");
    QCOMPARE(empty.recall, 0.0);
    QCOMPARE(empty.f1, 0.0);
}

void QualityCausesTest::pageScores() {
    const corpus::TextScore s = corpus::scoreText("one two\fthree four", "one two\f");
    QCOMPARE(s.pages.size(), std::size_t{2});
    QVERIFY(s.pages[0].characters && s.pages[1].characters);
    QCOMPARE(s.pages[0].characters->value, 1.0);
    QCOMPARE(s.pages[1].characters->value, 0.0);
    QCOMPARE(s.agreement.value, 0.5);
    QCOMPARE(s.words.recall, 0.5);
    // A reference without form feeds: one figure, no pages.
    QVERIFY(corpus::scoreText("a b", "a b").pages.empty());
    // Normalising leaves the benchmark's example as it was.
    const auto example = corpus::scoreText("abdcderg", "adcg").characters;
    QVERIFY(example);
    QCOMPARE(example->value, 2.0 * 4 / 12);
}

namespace {

// A manual of `pages` pages, its pages apart by `gap`.
std::string manual(int pages, const char* gap) {
    std::string text;
    for (int k = 1; k <= pages; ++k) {
        text += (k > 1 ? gap : "") + std::string("Chapter ") + std::to_string(k) +
                "\nInstall the package, then run it.\n";
    }
    return text;
}

} // namespace

void QualityCausesTest::scoreNormalises_data() {
    // Each text differs from its reference only in what the score does not
    // count. Taken as they are, each pair differs.
    QTest::addColumn<std::string>("reference");
    QTest::addColumn<std::string>("text");
    QTest::addColumn<bool>("sameCharacters"); // punctuation still counts there
    QTest::newRow("byte-order mark")
        << std::string("\xef\xbb\xbfone two") << std::string("one two") << true;
    QTest::newRow("line ends") << std::string("one\r\ntwo\rthree") << std::string("one\ntwo\nthree")
                               << true;
    QTest::newRow("trailing form feed")
        << std::string("one two") << std::string("one two\f") << true;
    QTest::newRow("page prefix") << std::string("one\ftwo")
                                 << std::string("page 1\none\fpage 2\ntwo\n") << true;
    QTest::newRow("NFC against NFD") << std::string("caf\xc3\xa9 cr\xc3\xa8me")
                                     << std::string("cafe\xcc\x81 cre\xcc\x80me") << true;
    QTest::newRow("ligatures") << std::string("efficient fluid")
                               << std::string("e\xef\xac\x83"
                                              "cient \xef\xac\x82uid")
                               << true;
    QTest::newRow("Unicode blanks") << std::string("a b c d e")
                                    << std::string("a\xc2\xa0"
                                                   "b\xe2\x80\x89"
                                                   "c\xe3\x80\x80"
                                                   "d\xe2\x80\xa8"
                                                   "e")
                                    << true;
    QTest::newRow("punctuation") << std::string("Hello, world. (See: below!)")
                                 << std::string("Hello world See below") << false;
    QTest::newRow("page breaks the reference lacks")
        << manual(28, "\n") << manual(28, "\f") << true;
}

void QualityCausesTest::scoreNormalises() {
    QFETCH(std::string, reference);
    QFETCH(std::string, text);
    QFETCH(bool, sameCharacters);
    const corpus::ScoreRules rules{false, {"page", 1}};
    const corpus::TextScore s = corpus::scoreText(reference, text, rules);
    QVERIFY(s.characters);
    if (sameCharacters) {
        QCOMPARE(s.characters->value, 1.0);
    }
    QCOMPARE(s.words.f1, 1.0);
    QCOMPARE(s.agreement.value, 1.0);
    const corpus::TextScore raw = corpus::scoreText(reference, text, {true, {"page", 1}});
    QVERIFY(raw.characters);
    QVERIFY2(raw.characters->value < 1 || raw.words.f1 < 1, "--raw normalises nothing");
}

void QualityCausesTest::scoreOddTexts_data() {
    QTest::addColumn<std::string>("reference");
    QTest::addColumn<std::string>("text");
    QTest::addColumn<double>("characters");
    QTest::addColumn<double>("f1");
    QTest::newRow("only control characters")
        << std::string("abc def") << std::string("\x01\x02\x1b\x7f", 4) << 0.0 << 0.0;
    QTest::newRow("NUL bytes count as characters")
        << std::string("a\0b c", 5) << std::string("a\0b c", 5) << 1.0 << 1.0;
    QTest::newRow("an empty text") << std::string("abc") << std::string() << 0.0 << 0.0;
    QTest::newRow("both empty") << std::string() << std::string() << 1.0 << 1.0;
    QTest::newRow("bytes that are no UTF-8 read as U+FFFD")
        << std::string("caf\xef\xbf\xbd") << std::string("caf\xe9") << 1.0 << 1.0;
    QTest::newRow("code points beyond the first plane")
        << std::string("x\xf0\x9f\x98\x80y") << std::string("x\xf0\x9f\x98\x80z") << 2.0 * 2 / 6
        << 0.0;
    QTest::newRow("blanks only") << std::string("a") << std::string(" \n\f\t ") << 0.0 << 0.0;
}

void QualityCausesTest::scoreOddTexts() {
    QFETCH(std::string, reference);
    QFETCH(std::string, text);
    QFETCH(double, characters);
    QFETCH(double, f1);
    const corpus::TextScore s = corpus::scoreText(reference, text);
    QVERIFY(s.characters);
    QCOMPARE(s.characters->value, characters);
    QCOMPARE(s.words.f1, f1);
}

QTEST_GUILESS_MAIN(QualityCausesTest)
#include "tst_quality_causes.moc"
