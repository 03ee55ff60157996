/*
 * Checks byte for byte how text is trimmed, how whole numbers are read in two dialects, how a
 * failed conversion words its message, and how text passes between UTF-8 and the library's
 * encoding. Most tests are a pair of slots: QtTest runs the one named `_data` first, then the
 * other once per row, which fetches its columns by name. Texts travel through the tables as
 * QByteArray and reach the tested functions with their full length, so NUL and malformed bytes
 * survive the trip. The two tests that switch the process-wide locale collect their results first,
 * restore it, and compare afterwards.
 */
#include "text/Encoding.h"
#include "text/Trim.h"
#include "text/WholeNumber.h"

#include <QTest>

#include <clocale>
#include <string>

using text::NumberDialect;

// Makes the enum storable in a QVariant, which a column of a data table and QFETCH need. It has to
// stand outside any namespace and ahead of the first `addColumn<NumberDialect>`.
Q_DECLARE_METATYPE(text::NumberDialect)

namespace {

// Passes the size explicitly: built from the pointer alone, the string would end at the first NUL
// and the rows with embedded NULs would test something else.
std::string str(const QByteArray& b) {
    return std::string(b.constData(), b.size());
}

// Which dialects a row of the conversion table applies to.
enum class In { Both, DemoOnly, ConsoleOnly };

} // namespace

class TextTest : public QObject {
    Q_OBJECT

private slots:
    // The rule behind these rows: bytes with codes 0 to 32 go from both ends, and whatever stands
    // between the first and the last other byte stays, blanks included.
    void trimming_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("blanks only") << QByteArray("  \t\r\n ") << QByteArray();
        QTest::newRow("inner blanks stay") << QByteArray(" 1 000 ") << QByteArray("1 000");
        // Seven bytes go in: 1, 31, blank, x, blank, 127, blank. Three come out, because 127 is
        // above 32 and so ends the trimming on the right; the blank before it is then an inner
        // one.
        QTest::newRow("every code up to 32")
            << QByteArray("\x01\x1f x \x7f\x20", 7) << QByteArray("x \x7f", 3);
        // The length 3 is needed, since without it QByteArray would stop at the leading NUL and
        // the row would repeat the empty one.
        QTest::newRow("NUL is trimmed") << QByteArray("\0a\0", 3) << QByteArray("a");
        // Where `char` is signed, the bytes C3 and BC are negative, so a plain comparison with 32
        // would trim them away; this row catches that.
        QTest::newRow("non-ASCII kept") << QByteArray(" \xC3\xBC ") << QByteArray("\xC3\xBC");
    }
    void trimming() {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        const std::string in = str(input);
        QCOMPARE(QByteArray::fromStdString(std::string(text::trimmed(in))), expected);
    }

    void conversion_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<NumberDialect>("dialect");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("value");

        // One line of the table before it is spread over the dialects. `input` is a std::string so
        // that long runs can be built by count, and `value` is not looked at by conversion() where
        // `valid` is false.
        struct Row {
            const char* name;
            std::string input;
            In in;
            bool valid;
            int value;
        };
        // Decimal input must lie in the range of a 32-bit int, while prefixed input may fill all
        // 32 bits and is read as two's complement: $FFFFFFFF gives -1, and $100000000, which needs
        // a 33rd bit, fails. Leading zeros do not count as digits there. A minus negates
        // afterwards, so -$80000000 wraps to itself. The minimum is spelled -2147483647 - 1
        // because 2147483648 does not fit an int. Console alone refuses more than 255 characters:
        // 254 zeros and a 5 pass, 255 zeros and a 5 do not.
        const Row rows[] = {
            {"zero", "0", In::Both, true, 0},
            {"minus zero", "-0", In::Both, true, 0},
            {"plus sign", "+7", In::Both, true, 7},
            {"leading zeros", "007", In::Both, true, 7},
            {"max", "2147483647", In::Both, true, 2147483647},
            {"min", "-2147483648", In::Both, true, -2147483647 - 1},
            {"max plus one", "2147483648", In::Both, false, 0},
            {"min minus one", "-2147483649", In::Both, false, 0},
            {"many leading zeros", std::string(40, '0') + "12", In::Both, true, 12},
            {"$ hex", "$10", In::Both, true, 16},
            {"x hex", "x10", In::Both, true, 16},
            {"X hex", "X10", In::Both, true, 16},
            {"0x hex", "0x10", In::Both, true, 16},
            {"0X hex", "0X10", In::Both, true, 16},
            {"hex letters both cases", "$aBcD", In::Both, true, 0xABCD},
            {"hex all ones", "$FFFFFFFF", In::Both, true, -1},
            {"hex min", "$80000000", In::Both, true, -2147483647 - 1},
            {"negated hex", "-$10", In::Both, true, -16},
            {"negated 0x", "-0x10", In::Both, true, -16},
            {"plus hex", "+$10", In::Both, true, 16},
            {"negated hex min wraps", "-$80000000", In::Both, true, -2147483647 - 1},
            {"nine hex digits", "$100000000", In::Both, false, 0},
            {"nine digits with leading zero", "$000000010", In::Both, true, 16},
            {"empty", "", In::Both, false, 0},
            {"lone minus", "-", In::Both, false, 0},
            {"lone plus", "+", In::Both, false, 0},
            {"lone dollar", "$", In::Both, false, 0},
            {"lone 0x", "0x", In::Both, false, 0},
            {"two signs", "--1", In::Both, false, 0},
            {"sign after prefix", "$-10", In::Both, false, 0},
            {"inner blank", "1 000", In::Both, false, 0},
            {"decimal point", "1.5", In::Both, false, 0},
            {"exponent", "1e3", In::Both, false, 0},
            {"group separator", "1,000", In::Both, false, 0},
            {"letters", "abc", In::Both, false, 0},
            {"hex digit in decimal", "12a", In::Both, false, 0},
            {"bad hex digit", "$1G", In::Both, false, 0},
            {"prefix inside", "00x10", In::Both, false, 0},
            {"binary", "%101", In::ConsoleOnly, true, 5},
            {"binary refused", "%101", In::DemoOnly, false, 0},
            {"octal", "&17", In::ConsoleOnly, true, 15},
            {"octal refused", "&17", In::DemoOnly, false, 0},
            {"negated octal", "-&17", In::ConsoleOnly, true, -15},
            {"binary 32 bits", "%" + std::string(32, '1'), In::ConsoleOnly, true, -1},
            {"binary 33 bits", "%1" + std::string(32, '0'), In::ConsoleOnly, false, 0},
            {"binary leading zeros", "%" + std::string(40, '0') + "1", In::ConsoleOnly, true, 1},
            {"bad binary digit", "%102", In::ConsoleOnly, false, 0},
            {"octal all ones", "&37777777777", In::ConsoleOnly, true, -1},
            {"octal past 32 bits", "&40000000000", In::ConsoleOnly, false, 0},
            {"bad octal digit", "&18", In::ConsoleOnly, false, 0},
            {"lone percent", "%", In::ConsoleOnly, false, 0},
            {"255 characters", std::string(254, '0') + "5", In::Both, true, 5},
            {"300 zeros then 5", std::string(300, '0') + "5", In::DemoOnly, true, 5},
            {"300 zeros then 5 refused", std::string(300, '0') + "5", In::ConsoleOnly, false, 0},
            {"256 characters refused", std::string(255, '0') + "5", In::ConsoleOnly, false, 0},
        };
        for (const Row& row : rows) {
            for (NumberDialect d : {NumberDialect::Demo, NumberDialect::Console}) {
                // `Both` matches neither half and yields two rows; the other two values drop the
                // dialect they do not name. That lets one input appear twice with opposite
                // outcomes, as %101 does: 5 for Console, an error for Demo.
                if ((row.in == In::DemoOnly && d != NumberDialect::Demo) ||
                    (row.in == In::ConsoleOnly && d != NumberDialect::Console)) {
                    continue;
                }
                const char* which = d == NumberDialect::Demo ? "demo" : "console";
                // The dialect in front keeps the row names distinct and tells in a failure which
                // of the two broke. The values must follow in the order of the addColumn calls.
                QTest::addRow("%s: %s", which, row.name)
                    << QByteArray::fromStdString(row.input) << d << row.valid << row.value;
            }
        }
    }
    void conversion() {
        QFETCH(QByteArray, input);
        QFETCH(NumberDialect, dialect);
        QFETCH(bool, valid);
        QFETCH(int, value);
        const std::string in = str(input);
        if (valid) {
            QCOMPARE(text::toWholeNumber(in, dialect), value);
        } else {
            // Asks for this exception type, so a number returned and an exception of an unrelated
            // type both fail the row.
            QVERIFY_THROWS_EXCEPTION(text::ConversionError, text::toWholeNumber(in, dialect));
        }
    }

    void failureMessage_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<NumberDialect>("dialect");
        QTest::addColumn<QByteArray>("message");
        // Demo words the error in German with single quotes, Console in English with double
        // quotes; the umlaut is expected as its two UTF-8 bytes.
        QTest::newRow("demo letters") << QByteArray("abc") << NumberDialect::Demo
                                      << QByteArray("'abc' ist kein g\xC3\xBCltiger Integerwert");
        QTest::newRow("console letters") << QByteArray("abc") << NumberDialect::Console
                                         << QByteArray("\"abc\" is an invalid integer");
        QTest::newRow("demo empty") << QByteArray() << NumberDialect::Demo
                                    << QByteArray("'' ist kein g\xC3\xBCltiger Integerwert");
        QTest::newRow("console empty")
            << QByteArray() << NumberDialect::Console << QByteArray("\"\" is an invalid integer");
        // A number too large gets the same message as letters do: there is no separate wording for
        // the range.
        QTest::newRow("demo out of range")
            << QByteArray("2147483648") << NumberDialect::Demo
            << QByteArray("'2147483648' ist kein g\xC3\xBCltiger Integerwert");
        // The input is quoted as it came: neither the umlaut nor the control byte 1 is escaped or
        // replaced.
        QTest::newRow("console non-ASCII and controls")
            << QByteArray("\xC3\xBC\x01x") << NumberDialect::Console
            << QByteArray("\"\xC3\xBC\x01x\" is an invalid integer");
    }
    void failureMessage() {
        QFETCH(QByteArray, input);
        QFETCH(NumberDialect, dialect);
        QFETCH(QByteArray, message);
        try {
            text::toWholeNumber(str(input), dialect);
            // Reached when the conversion returned instead of throwing; without it such a row
            // would pass with nothing compared.
            QFAIL("no conversion error");
        } catch (const text::ConversionError& e) {
            QCOMPARE(QByteArray(e.what()), message);
        }
    }

    // Large and strange inputs fail quickly and whole, without reading past the text.
    void hostileInput_data() {
        QTest::addColumn<QByteArray>("input");
        // 1 << 20 is 1048576 digits, so an accumulator that did not check for overflow would run
        // over many times.
        QTest::newRow("a megabyte of digits") << QByteArray(1 << 20, '9');
        QTest::newRow("a megabyte of hex") << "$" + QByteArray(1 << 20, 'F');
        // The literal is split because "\034" would be read as one octal escape. The 5 counts 1,
        // 2, NUL, 3, 4; a conversion that stopped at the NUL would return 12 and hit the QFAIL.
        QTest::newRow("embedded NUL") << QByteArray("12\0"
                                                    "34",
                                                    5);
        QTest::newRow("bytes 128 to 255") << [] {
            QByteArray b;
            for (int c = 128; c < 256; ++c) {
                b += char(c);
            }
            return b;
        }();
    }
    void hostileInput() {
        QFETCH(QByteArray, input);
        for (NumberDialect d : {NumberDialect::Demo, NumberDialect::Console}) {
            // A view without a terminating NUL: the conversion must respect its length.
            const std::string_view view(input.constData(), static_cast<std::size_t>(input.size()));
            try {
                text::toWholeNumber(view, d);
                QFAIL("converted");
            } catch (const text::ConversionError& e) {
                // what() is a C string: it carries the text up to an embedded NUL.
                const qsizetype nul = input.indexOf('\0');
                // The message must hold the whole input, a megabyte of it too. For the row with
                // the NUL only "12" can be looked for.
                QVERIFY(QByteArray(e.what()).contains(nul < 0 ? input : input.left(nul)));
            }
        }
    }

    void encodingUtf8IsUnchanged() {
        // Split before the "e", a hex digit that the escape \x9F would otherwise swallow. Other
        // literals here are split for the same reason.
        const std::string s = "Gr\xC3\xBC\xC3\x9F"
                              "e \xE2\x82\xAC \xE6\x97\xA5";
        QCOMPARE(text::toLibraryText(s, text::Encoding::Utf8), s);
        QCOMPARE(text::fromLibraryText(s, text::Encoding::Utf8), s);
        // Bytes that form no UTF-8 character become '?', one each.
        QCOMPARE(text::fromLibraryText("a\xFF\xC3(b", text::Encoding::Utf8), std::string("a?"
                                                                                         "?(b"));
    }

    // What the library returns in UTF-8: valid text unchanged, every byte
    // that starts no character one '?', wherever it falls among the runs of
    // ASCII that are read a word at a time.
    void encodingUtf8Mending_data() {
        QTest::addColumn<QByteArray>("returned");
        QTest::addColumn<QByteArray>("mended");
        // Seventeen bytes, so that whatever is appended starts one byte past a word boundary and
        // the fast path for ASCII has to hand over in mid-word.
        const QByteArray words = "0123456789abcdefg"; // two words and one byte
        // For valid text both columns are equal, and encodingUtf8Mending() takes that equality as
        // its expectation for isValidUtf8. A row whose columns differ therefore also claims that
        // its input is invalid.
        auto same = [](const char* rowName, const QByteArray& b) {
            QTest::newRow(rowName) << b << b;
        };
        same("empty", "");
        same("ASCII over several words", words + words);
        same("two, three and four bytes", "\xC3\xBC \xE2\x82\xAC \xF0\x9F\x98\x80");
        // U+FFFE and U+FFFF are reserved as noncharacters but are well-formed in UTF-8, so they
        // must not be mended.
        same("noncharacters", "\xEF\xBF\xBE\xEF\xBF\xBF");
        same("U+10FFFF", "\xF4\x8F\xBF\xBF");
        same("NUL and controls", QByteArray("a\0\f\x1B", 4));
        QTest::newRow("bad byte after whole words")
            << words + "\xFF" + words << words + "?" + words;
        QTest::newRow("bad byte in the first word") << QByteArray("ab\x80z") << QByteArray("ab?z");
        // C3 announces a second byte that the input does not have; the decoder must notice the end
        // instead of reading on.
        QTest::newRow("last byte") << words + "\xC3" << words + "?";
        QTest::newRow("cut sequence before ASCII") << QByteArray("\xE2\x82(")
                                                   << QByteArray("??"
                                                                 "(");
        // C0 AF and E0 80 AF both spell '/' with more bytes than it needs, which UTF-8 forbids:
        // five bytes, five question marks.
        QTest::newRow("overlong") << QByteArray("\xC0\xAF\xE0\x80\xAF") << QByteArray("?????");
        // These bytes would decode to U+D800, a surrogate, which has no place in UTF-8.
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << QByteArray("???");
        // One past the last code point: it would be U+110000, while F4 8F BF BF in the row further
        // up is still valid.
        QTest::newRow("beyond U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << QByteArray("????");
        QTest::newRow("Latin-1") << QByteArray("Gr\xFC\xDF"
                                               "e")
                                 << QByteArray("Gr??e");
    }
    void encodingUtf8Mending() {
        QFETCH(QByteArray, returned);
        QFETCH(QByteArray, mended);
        const std::string in = str(returned);
        QCOMPARE(QByteArray::fromStdString(text::fromLibraryText(in, text::Encoding::Utf8)),
                 mended);
        QCOMPARE(text::isValidUtf8(in), returned == mended);
        QVERIFY(text::isUtf8(text::Encoding::Utf8));
    }

    // Here a character that Latin-1 lacks becomes a single '?', however many bytes it has in
    // UTF-8, unlike the mending above, which counts bytes. The three bytes of the euro sign give
    // one, and so do the four of the emoji.
    void encodingLatin1Locale_data() {
        QTest::addColumn<QByteArray>("utf8");
        QTest::addColumn<QByteArray>("latin1");
        QTest::newRow("ASCII") << QByteArray("C:/pdf/report 1.pdf")
                               << QByteArray("C:/pdf/report 1.pdf");
        QTest::newRow("umlauts") << QByteArray("Gr\xC3\xBC\xC3\x9F"
                                               "e")
                                 << QByteArray("Gr\xFC\xDF"
                                               "e");
        QTest::newRow("euro sign is not Latin-1")
            << QByteArray("5 \xE2\x82\xAC") << QByteArray("5 ?");
        QTest::newRow("one ? per character")
            << QByteArray("\xE6\x97\xA5\xE6\x9C\xAC") << QByteArray("??");
        QTest::newRow("emoji") << QByteArray("a\xF0\x9F\x98\x80"
                                             "b")
                               << QByteArray("a?b");
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void encodingLatin1Locale() {
        QFETCH(QByteArray, utf8);
        QFETCH(QByteArray, latin1);
        // Called with a null pointer, setlocale only reports the current setting. The result is
        // copied because a later call may overwrite the storage it points to.
        const std::string saved = std::setlocale(LC_ALL, nullptr);
        // A failed setlocale leaves the locale as it was, so returning from here needs no
        // restoring.
        if (!std::setlocale(LC_ALL, "de_DE.ISO-8859-1")) {
            QFAIL("locale de_DE.ISO-8859-1 is missing: ./dev test generates it");
        }
        const std::string encoded = text::toLibraryText(str(utf8), text::Encoding::Locale);
        const std::string decoded = text::fromLibraryText(str(latin1), text::Encoding::Locale);
        // Taken under the Latin-1 locale on purpose: the fixed UTF-8 encoding must not depend on
        // the locale in force.
        const std::string decodedUtf8 = text::toLibraryText(str(utf8), text::Encoding::Utf8);
        const bool localeIsUtf8 = text::isUtf8(text::Encoding::Locale);
        // Comes before the checks, because a failing one returns from the function and would leave
        // Latin-1 in force for the tests that follow.
        std::setlocale(LC_ALL, saved.c_str());
        QVERIFY(!localeIsUtf8);
        QCOMPARE(QByteArray::fromStdString(encoded), latin1);
        QCOMPARE(QByteArray::fromStdString(decodedUtf8), utf8);
        // A '?' that replaced a character cannot be turned back: "5 ?" decodes to itself and not
        // to the euro sign. Those rows are checked in the one direction.
        if (!latin1.contains('?')) {
            QCOMPARE(QByteArray::fromStdString(decoded), utf8);
        }
    }

    void encodingUtf8LocaleIsUnchanged() {
        const std::string saved = std::setlocale(LC_ALL, nullptr);
        QVERIFY(std::setlocale(LC_ALL, "C.UTF-8"));
        const std::string s = "Gr\xC3\xBC\xC3\x9F"
                              "e \xE2\x82\xAC";
        const std::string encoded = text::toLibraryText(s, text::Encoding::Locale);
        // The appended FF is valid nowhere in UTF-8, so it shows that text is mended for the
        // locale's encoding too when that is UTF-8, and not passed through raw.
        const std::string decoded = text::fromLibraryText(s + "\xFF", text::Encoding::Locale);
        const bool localeIsUtf8 = text::isUtf8(text::Encoding::Locale);
        std::setlocale(LC_ALL, saved.c_str());
        QCOMPARE(encoded, s);
        QCOMPARE(decoded, s + "?");
        QVERIFY(localeIsUtf8);
    }
};

// Creates no application object, as nothing here needs an event loop or a window. The include
// after it brings in the meta-object code for a Q_OBJECT class defined in a source file.
QTEST_APPLESS_MAIN(TextTest)
#include "tst_text.moc"
