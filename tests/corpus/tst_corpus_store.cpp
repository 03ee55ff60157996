// The run folder's store on its own: the JSON writer and reader (every byte
// kept, every malformed text refused with a reason), numbers that do not
// depend on the locale, records old and new.

#include "Probe.h"
#include "corpus/store/Json.h"
#include "corpus/store/Numbers.h"
#include "corpus/store/Records.h"
#include "corpus/store/Runs.h"

#include <QTemporaryDir>

#include <QtTest>

#include <cmath>

#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <unistd.h>

// Calls the store's functions directly, where the other corpus tests here go through the probe's
// command line. The first tests cover JSON text: what the writer produces, what the reader accepts
// or refuses, and how the two undo each other. The later ones build on that with single records as
// lines of JSON and with whole run folders, which HandRun writes and loadRun reads back. Each test
// makes its own data and temporary folder, so none depends on another having run. Refusals are
// checked by their reason as well, since callers pass that text on.
class CorpusStoreTest : public QObject {
    Q_OBJECT

private slots:
    void writerPlacesCommasAndIndent();
    void writerRoundTripsThroughReader();
    void stringsKeepEveryByte();
    void reader_data();
    void reader();
    void recordRoundTrips();
    void oldRecordLoads();
    void runState_data();
    void runState();
    void shardsMissingAreNamed();
    void runFolderDamage_data();
    void runFolderDamage();
    void requestsAreComparedAsValues();
};

namespace json = corpus::json;

void CorpusStoreTest::writerPlacesCommasAndIndent() {
    // Writes the same value twice, compact and indented, so the two expectations may differ in
    // white space only.
    const auto write = [](bool pretty) {
        std::string out;
        json::Writer w(out, pretty);
        // The values are chosen for their edges: 18446744073709551615 is the largest 64-bit
        // unsigned number and would be rounded as a double, NaN has no form in JSON and becomes
        // null, and so does an empty optional.
        w.beginObject()
            .member("name", "a\"b")
            .member("count", 3)
            .member("big", 18446744073709551615ull)
            .member("ratio", 0.1)
            .member("nan", std::nan(""))
            .member("none", std::optional<double>())
            .member("some", std::optional<long>(-7))
            .member("flag", true);
        // A key is written apart from its value here, and the comma and colon must still come out
        // right. Empty arrays and objects stay on one line even when indented.
        w.key("empty").beginArray().endArray();
        w.key("list").beginArray().value(1).beginObject().endObject().value("x").endArray();
        w.endObject();
        return out;
    };
    QCOMPARE(QByteArray::fromStdString(write(false)),
             QByteArray(R"({"name":"a\"b","count":3,"big":18446744073709551615,"ratio":0.1,)"
                        R"("nan":null,"none":null,"some":-7,"flag":true,"empty":[],)"
                        R"("list":[1,{},"x"]})"));
    QCOMPARE(QByteArray::fromStdString(write(true)), QByteArray("{\n"
                                                                "  \"name\": \"a\\\"b\",\n"
                                                                "  \"count\": 3,\n"
                                                                "  \"big\": 18446744073709551615,\n"
                                                                "  \"ratio\": 0.1,\n"
                                                                "  \"nan\": null,\n"
                                                                "  \"none\": null,\n"
                                                                "  \"some\": -7,\n"
                                                                "  \"flag\": true,\n"
                                                                "  \"empty\": [],\n"
                                                                "  \"list\": [\n"
                                                                "    1,\n"
                                                                "    {},\n"
                                                                "    \"x\"\n"
                                                                "  ]\n"
                                                                "}"));
}

void CorpusStoreTest::writerRoundTripsThroughReader() {
    const std::string text =
        R"({"a":[1,-2500,true,false,null],"b":"\u00e9\n\udcff","c":{},"d":[[]],"e":1e+300})";
    const auto value = json::parse(text);
    QVERIFY(value.has_value());
    for (bool pretty : {false, true}) {
        std::string out;
        // raw() writes an already parsed value through the writer, so this covers the writer and
        // not just serialize.
        json::Writer(out, pretty).raw(*value);
        const auto back = json::parse(out);
        QVERIFY(back.has_value());
        QCOMPARE(json::serialize(*back), json::serialize(*value));
    }
}

void CorpusStoreTest::stringsKeepEveryByte() {
    // Begins with the zero byte, so code that took the string for a C string would keep nothing of
    // it.
    std::string every;
    for (int b = 0; b < 256; ++b) {
        every += static_cast<char>(b);
    }
    // The cut, overlong and surrogate samples are byte sequences that UTF-8 forbids, as file names
    // on Linux may contain.
    const std::vector<std::string> samples{every,
                                           "plain",
                                           "quote \" backslash \\ slash /",
                                           "Grüße \xe2\x82\xac \xf0\x9f\x98\x80",
                                           "cut \xc3",
                                           "overlong \xc0\xaf",
                                           "surrogate \xed\xa0\x80",
                                           ""};
    for (const std::string& s : samples) {
        // Decoding replaces each malformed sequence by U+FFFD. Text that is the same after
        // decoding and encoding again was therefore valid UTF-8.
        const std::string text = json::quoted(s);
        // Valid UTF-8 on the way out, whatever went in.
        QVERIFY(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUtf8() ==
                QByteArray::fromStdString(text));
        const auto back = json::parse(text);
        QVERIFY(back.has_value());
        QCOMPARE(QByteArray::fromStdString(back->str), QByteArray::fromStdString(s));
    }
    // The shortest digits that give the same double back, not 0.10000000000000001.
    QCOMPARE(json::number(0.1), std::string("0.1"));
}

void CorpusStoreTest::reader_data() {
    QTest::addColumn<QByteArray>("text");
    // What was read, written back compactly; empty when the text is refused.
    QTest::addColumn<QByteArray>("value");
    // A part of the reason the text is refused.
    QTest::addColumn<QString>("error");

    // nested(3) is "[[[]]]": brackets alone, so the length of the text gives its depth.
    const auto nested = [](int depth) {
        return QByteArray(depth, '[') + QByteArray(depth, ']');
    };
    // White space goes, but a number keeps its spelling: -2.5e3 does not turn into -2500.
    QTest::newRow("every type") << QByteArray(" {\"a\": [1, -2.5e3, true, false, null],\n"
                                              "  \"b\": {}, \"c\": []} ")
                                << QByteArray(
                                       "{\"a\":[1,-2.5e3,true,false,null],\"b\":{},\"c\":[]}")
                                << QString();
    QTest::newRow("escapes") << QByteArray(R"("\u00e9\ud83d\ude00\n\/\"")")
                             << QByteArray("\"\xc3\xa9\xf0\x9f\x98\x80\\n/\\\"\"") << QString();
    QTest::newRow("escaped raw byte")
        << QByteArray(R"("a\udcffb")") << QByteArray(R"("a\udcffb")") << QString();
    QTest::newRow("pair whose low half is a byte's")
        << QByteArray(R"("\ud83d\udc80")") << QByteArray("\"\xf0\x9f\x92\x80\"") << QString();
    QTest::newRow("largest double") << QByteArray("1.7976931348623157e308")
                                    << QByteArray("1.7976931348623157e308") << QString();
    // Both ends of the 64-bit range, signed and unsigned. Passing through a double would change
    // the second to 18446744073709551616.
    QTest::newRow("integer beyond 53 bits")
        << QByteArray("[-9223372036854775808, 18446744073709551615]")
        << QByteArray("[-9223372036854775808,18446744073709551615]") << QString();
    // The smallest number a double can hold is accepted, while 1e-400 further down, which would
    // become 0, is refused.
    QTest::newRow("subnormal") << QByteArray("5e-324") << QByteArray("5e-324") << QString();
    // The limit itself is allowed, and one level more is refused below.
    QTest::newRow("as deep as allowed")
        << nested(corpus::json::kMaxDepth) << nested(corpus::json::kMaxDepth) << QString();

    QTest::newRow("empty") << QByteArray("") << QByteArray() << "byte 0: the text ends";
    // Offsets count bytes from 0: in {"a":} the closing brace is byte 5.
    QTest::newRow("missing value") << QByteArray("{\"a\":}") << QByteArray() << "byte 5: '}'";
    QTest::newRow("trailing comma") << QByteArray("[1,]") << QByteArray() << "byte 3: ']'";
    QTest::newRow("no colon") << QByteArray("{\"a\" 1}") << QByteArray() << "':' is due";
    QTest::newRow("bad escape") << QByteArray("\"\\x\"") << QByteArray() << "unknown escape \\x";
    QTest::newRow("bad hex") << QByteArray(R"("\u12g4")") << QByteArray() << "four hex digits";
    QTest::newRow("raw line feed")
        << QByteArray("\"a\nb\"") << QByteArray() << "control character \\x0a";
    QTest::newRow("unclosed") << QByteArray("{\"a\":1") << QByteArray() << "the text ends";
    QTest::newRow("two values") << QByteArray("1 2") << QByteArray() << "byte 2: more text";
    // What a writer stopped in the middle of a line leaves. The text has 28 bytes, so it ends at
    // byte 28, and the open string's quote is byte 24. Both are named, since the end alone would
    // not show which string was cut.
    QTest::newRow("cut record") << QByteArray("{\"document\":\"doc15.pdf\",\"sta") << QByteArray()
                                << "byte 28: the text ends inside the string begun at byte 24";
    QTest::newRow("bare word") << QByteArray("nul") << QByteArray() << "did you mean null";
    QTest::newRow("plus sign") << QByteArray("+1") << QByteArray() << "'+' where a value";
    // The offset is that of the number's first digit, after the bracket.
    QTest::newRow("too large") << QByteArray("[1e999]") << QByteArray()
                               << "byte 1: the number 1e999 is beyond the range of a double";
    QTest::newRow("too negative") << QByteArray("-1e309") << QByteArray() << "beyond the range";
    QTest::newRow("too small") << QByteArray("1e-400") << QByteArray() << "beyond the range";
    // Byte 9 is the backslash of the escape, not the start of its string at byte 7.
    QTest::newRow("lone high surrogate")
        << QByteArray(R"(["ok", "a\ud800"])") << QByteArray() << "byte 9: a lone high surrogate";
    QTest::newRow("high surrogate, then no low")
        << QByteArray(R"("\ud800\u0041")") << QByteArray() << "lone high surrogate \\ud800";
    QTest::newRow("lone low surrogate of no byte")
        << QByteArray(R"("\udc10")") << QByteArray() << "lone low surrogate \\udc10";
    // Valid JSON with 65 levels, refused for its depth alone.
    QTest::newRow("deeper than allowed, valid")
        << nested(corpus::json::kMaxDepth + 1) << QByteArray() << "nested deeper than 64 levels";
    // The limit has to act on the way down. A reader that recursed through all 100000 brackets
    // before complaining could run out of stack.
    QTest::newRow("deep, unclosed")
        << QByteArray(100000, '[') << QByteArray() << "nested deeper than";
}

void CorpusStoreTest::reader() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, value);
    QFETCH(QString, error);

    std::string why;
    const auto parsed = json::parse(text.toStdString(), &why);
    // An empty "value" marks a text to be refused. No valid JSON is written back as nothing, so
    // the two cases cannot be confused.
    if (value.isEmpty()) {
        QVERIFY(!parsed.has_value());
        QVERIFY2(QString::fromStdString(why).contains(error), why.c_str());
    } else {
        QVERIFY2(parsed.has_value(), why.c_str());
        QCOMPARE(QByteArray::fromStdString(json::serialize(*parsed)), value);
    }
}

namespace {

// Nothing comes back either when the line is no JSON or when it is JSON that makes no record, so a
// caller cannot tell the two apart.
std::optional<corpus::Record> readBack(const std::string& line) {
    const auto value = json::parse(line);
    return value ? corpus::recordFrom(*value) : std::nullopt;
}

} // namespace

void CorpusStoreTest::recordRoundTrips() {
    // Goes through the list of statuses itself, so a status added to it is tested without a change
    // here.
    for (corpus::Status status : corpus::kStatuses) {
        corpus::Record r;
        // A line feed and a byte that is no UTF-8, both possible in a file name. The line feed
        // must be escaped or it would split the record in two.
        r.document = "dir\nname \xff.pdf";
        r.path = "/abs/dir\nname \xff.pdf";
        r.size = 1234;
        r.pdfSha256 = std::string(64, 'a');
        // Nanoseconds since 1970 are far beyond 2^53, so reading this as a double would lose the
        // last digits.
        r.pdfMtimeNs = 1700000000123456789;
        r.status = status;
        r.pages = 3;
        r.seconds = 0.007121;
        r.peakKb = 11000;
        // More than 32 bits hold.
        r.outputBytes = 5'000'000'000ull;
        r.outputCut = true;
        r.output = "output/x.log";
        r.returned = "Text written to delivered/x.txt";
        // In these samples only an ok record has a text with its length and hash, and the others
        // have a message instead.
        r.length = status == corpus::Status::Ok ? 42 : 0;
        r.sha256 = status == corpus::Status::Ok ? std::string(64, 'b') : std::string();
        r.text = status == corpus::Status::Ok ? "delivered/x.txt" : "";
        r.message = status == corpus::Status::Ok ? "" : "what was seen";
        const std::string line = corpus::toJsonLine(r);
        QVERIFY(line.ends_with("}\n"));
        // One line feed, and that at the end: the results file is read line by line.
        QCOMPARE(std::count(line.begin(), line.end(), '\n'), 1);
        const auto back = readBack(line);
        QVERIFY2(back.has_value(), line.c_str());
        QCOMPARE(back->status, status);
        QCOMPARE(QByteArray::fromStdString(back->document), QByteArray::fromStdString(r.document));
        QCOMPARE(back->path, r.path);
        QCOMPARE(back->pdfSha256, r.pdfSha256);
        QCOMPARE(back->pdfMtimeNs, r.pdfMtimeNs);
        QCOMPARE(back->seconds, r.seconds);
        QCOMPARE(back->outputBytes, r.outputBytes);
        QCOMPARE(back->outputCut, true);
        QCOMPARE(back->output, r.output);
        QCOMPARE(back->returned, r.returned);
        QCOMPARE(back->text, r.text);
        QCOMPARE(back->sha256, r.sha256);
        QCOMPARE(back->message, r.message);
        // From Broken onwards in the order of the enum, the detail must contain the message; the
        // statuses before it may leave it out. The place of a new status in that order therefore
        // decides whether it is checked.
        if (status != corpus::Status::Ok) {
            QVERIFY(corpus::detailOf(*back).find("what was seen") != std::string::npos ||
                    status < corpus::Status::Broken);
        }
    }
}

void CorpusStoreTest::oldRecordLoads() {
    // As the first versions wrote it: none of the later fields.
    const auto r =
        readBack(R"({"document":"a.pdf","path":"corpus/a.pdf","size":10,"status":"ok","pages":1,)"
                 R"("seconds":0.5,"peak_kb":900,"length":3,"sha256":"abc","error_text":false,)"
                 R"("text":"text/a.pdf.txt"})");
    QVERIFY(r.has_value());
    QCOMPARE(r->status, corpus::Status::Ok);
    QCOMPARE(r->text, std::string("text/a.pdf.txt"));
    // Each missing field takes the empty value of its type, and none of them makes the record
    // unreadable.
    QCOMPARE(r->pdfSha256, std::string());
    QCOMPARE(r->pdfMtimeNs, std::int64_t{0});
    QCOMPARE(r->outputBytes, std::uint64_t{0});
    QCOMPARE(r->outputCut, false);
    QCOMPARE(r->output, std::string());
    QCOMPARE(r->returned, std::string());
    // A status word that is not known refuses the record. Taking it for some default could pass a
    // failure off as ok.
    QVERIFY(!readBack(R"({"document":"a.pdf","status":"melted"})").has_value());
}

// run.json says what the runner last wrote, the lock whether a runner is still there. The rows
// pair the two, and where they disagree the lock decides.
void CorpusStoreTest::runState_data() {
    QTest::addColumn<QJsonValue>("state"); // undefined: run.json of an older version
    QTest::addColumn<bool>("ended");
    QTest::addColumn<QString>("lock"); // "none", "free", "held", or "folder" (held, no run.lock)
    QTest::addColumn<QString>("expected");

    const QJsonValue old(QJsonValue::Undefined);
    QTest::newRow("finished") << QJsonValue("finished") << true << "none"
                              << "finished";
    QTest::newRow("interrupted") << QJsonValue("interrupted") << false << "free"
                                 << "interrupted";
    QTest::newRow("running") << QJsonValue("in progress") << false << "held"
                             << "in progress";
    // A runner that was killed cannot correct run.json, but its lock goes with the process. "in
    // progress" without a held lock thus means interrupted.
    QTest::newRow("runner died") << QJsonValue("in progress") << false << "free"
                                 << "interrupted";
    QTest::newRow("runner died, no lock file") << QJsonValue("in progress") << false << "none"
                                               << "interrupted";
    // The runner's lock on the folder itself, run.lock deleted under it.
    QTest::newRow("running, run.lock deleted") << QJsonValue("in progress") << false << "folder"
                                               << "in progress";
    // Continuing a finished run: run.json is not rewritten yet.
    QTest::newRow("continued, run.json not yet rewritten")
        << QJsonValue("finished") << true << "folder"
        << "in progress";
    // Without a state, whether an end time is recorded decides.
    QTest::newRow("older, ended") << old << true << "none"
                                  << "finished";
    QTest::newRow("older, not ended") << old << false << "none"
                                      << "interrupted";
}

void CorpusStoreTest::runState() {
    QFETCH(QJsonValue, state);
    QFETCH(bool, ended);
    QFETCH(QString, lock);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    HandRun run(dir.filePath("run"));
    // Removed first, so that an undefined state leaves run.json without the member, as an older
    // version wrote it.
    run.info().remove("state");
    if (!state.isUndefined()) {
        run.info().insert("state", state);
    }
    run.info().insert("end", ended ? QJsonValue("2026-01-01T00:01:00Z") : QJsonValue());
    // An unfinished run's "done" lags behind its records.
    run.info().insert("documents", ended ? 1 : 120);
    // The folder gets one record below, so 0 here is a count that lags by one and would show if it
    // were used.
    run.info().insert("done", ended ? 1 : 0);
    run.ok("a.pdf", "a");
    QVERIFY(run.write());
    int fd = -1;
    if (lock == "folder") {
        // A flock belongs to the open file and not to the process. The lock taken here therefore
        // also stands against loadRun's own attempt in the same process, which lets the test play
        // the runner.
        fd = ::open(QFile::encodeName(run.folder()).constData(), O_RDONLY | O_DIRECTORY);
        QVERIFY(fd >= 0 && ::flock(fd, LOCK_EX) == 0);
    } else if (lock != "none") {
        QVERIFY(writeFile(run.folder() + "/run.lock", ""));
        fd = ::open(QFile::encodeName(run.folder() + "/run.lock").constData(), O_RDWR);
        QVERIFY(fd >= 0);
        // With "free" the file is there and open but not locked, like the one a dead runner
        // leaves.
        QVERIFY(lock != "held" || ::flock(fd, LOCK_EX) == 0);
    }
    std::string error;
    const auto loaded = corpus::loadRun({run.folder().toStdString()}, error);
    // Closing releases the lock, so it must not happen before loadRun has looked. It comes before
    // the checks because a failed QVERIFY returns at once and would leave the descriptor open.
    if (fd >= 0) {
        ::close(fd);
    }
    QVERIFY2(loaded.has_value(), error.c_str());
    QCOMPARE(QString::fromStdString(std::string(corpus::stateName(loaded->state))), expected);
    QCOMPARE(loaded->complete(), expected == "finished");
    // The folder rows are left out because one of them, the continued run, has 1 document and not
    // 120. The older rows state no progress to compare.
    if (expected != "finished" && !state.isUndefined() && lock != "folder") {
        // Counted by the records, not by run.json's "done", which lags.
        QCOMPARE(loaded->stateText(), expected == "in progress"
                                          ? std::string("in progress, 1 of 120 documents done")
                                          : expected.toStdString() + " after 1 of 120 documents");
    }
}

void CorpusStoreTest::shardsMissingAreNamed() {
    QTemporaryDir dir;
    // Shards 1 and 3 of 4, each a run folder of its own. loadRun gets their parent folder and has
    // to join them.
    for (int k : {1, 3}) {
        HandRun shard(dir.filePath(QString("shards/%1").arg(k)));
        shard.info().insert("shard", QString("%1/4").arg(k));
        shard.ok(QString("doc%1.pdf").arg(k), "text");
        QVERIFY(shard.write());
    }
    std::string error;
    const auto run = corpus::loadRun({dir.filePath("shards").toStdString()}, error);
    QVERIFY2(run.has_value(), error.c_str());
    QCOMPARE(run->records.size(), std::size_t{2});
    QCOMPARE(run->missingShards, (std::vector<int>{2, 4}));
    QVERIFY(!run->complete());
    // Both shards present have finished, so the state is "finished", yet complete() is false while
    // others are missing.
    QCOMPARE(run->stateText(), std::string("finished; shards 2/4 and 4/4 missing"));

    // A shard of another count, and one shard twice, make no run.
    HandRun other(dir.filePath("shards/5"));
    // 2 is one of the missing numbers, so only the count of 5 can be what is refused.
    other.info().insert("shard", "2/5");
    QVERIFY(other.write());
    QVERIFY(!corpus::loadRun({dir.filePath("shards").toStdString()}, error));
    QVERIFY2(error.find("one of 4") != std::string::npos, error.c_str());
    // The same folder as before, so writing it replaces shard 2/5. In a new folder the wrong count
    // would still be there and could be reported first.
    HandRun twice(dir.filePath("shards/5"));
    twice.info().insert("shard", "3/4");
    QVERIFY(twice.write());
    // Emptied so that the next check cannot be met by the previous call's message.
    error.clear();
    QVERIFY(!corpus::loadRun({dir.filePath("shards").toStdString()}, error));
    QVERIFY2(error.find("are both shard 3/4") != std::string::npos, error.c_str());
}

// A folder whose records contradict its run.json is read by no command:
// each summary, comparison or report of it would be green over what is
// lost. What an interrupted runner leaves is no damage.
void CorpusStoreTest::runFolderDamage_data() {
    QTest::addColumn<QJsonObject>("info");   // run.json's members over a finished run's
    QTest::addColumn<QByteArray>("records"); // a: an ok record; anything else appended as is
    QTest::addColumn<QString>("damage");     // in the error; empty: the run loads

    const QJsonObject finished{{"documents", 2}, {"done", 2}};
    const QJsonObject interrupted{
        {"state", "interrupted"}, {"end", QJsonValue()}, {"documents", 3}, {"done", 1}};
    // Ends inside a key and without a line feed, as a record does whose writing was broken off.
    const QByteArray cut = R"({"document":"c.pdf","status":"ok","len)";
    QTest::newRow("whole") << finished << QByteArray("ab") << "";
    QTest::newRow("last record cut, finished")
        << finished << "ab" + cut << "its last record is cut short, though run.json says";
    // The same cut as in the row before, but this run does not claim to be finished: the one whole
    // record agrees with "done", and the cut one is left aside.
    QTest::newRow("last record cut, interrupted") << interrupted << "a" + cut << "";
    QTest::newRow("fewer records than documents, finished")
        << finished << QByteArray("a")
        << "run.json says the run finished its 2 documents, results.jsonl holds 1 record";
    // Judged against "done" and not against "documents": an interrupted run may lack 4 of its 6
    // documents, but not one of the 3 it says were done.
    QTest::newRow("fewer records than done")
        << QJsonObject{{"state", "interrupted"}, {"documents", 6}, {"done", 3}} << QByteArray("ab")
        << "run.json says 3 documents were done, results.jsonl holds 2 records";
    QTest::newRow("more records than documents")
        << QJsonObject{{"state", "interrupted"}, {"documents", 1}, {"done", 1}} << QByteArray("ab")
        << "run.json says the run has 1 documents, results.jsonl holds 2 records";
    // Two records for two documents, so the counts agree and only the repeated name gives the
    // damage away.
    QTest::newRow("a document twice")
        << finished << QByteArray("aa") << R"(results.jsonl records "a.pdf" twice)";
    // Here too the counts agree. A name with ".." would lead out of the folder it is joined to.
    QTest::newRow("a document name leaving its corpus")
        << finished << QByteArray("b") + R"({"document":"../../etc/x","status":"null"})" + "\n"
        << R"(records a document named "../../etc/x", which no corpus has)";
    // Null counts give nothing to hold the records against, so one record is accepted as it is.
    QTest::newRow("older run.json without counts")
        << QJsonObject{{"documents", QJsonValue()}, {"done", QJsonValue()}} << QByteArray("a")
        << "";
}

void CorpusStoreTest::runFolderDamage() {
    QFETCH(QJsonObject, info);
    QFETCH(QByteArray, records);
    QFETCH(QString, damage);

    QTemporaryDir dir;
    HandRun run(dir.filePath("run"));
    for (auto it = info.begin(); it != info.end(); ++it) {
        run.info().insert(it.key(), *it); // a null count is one run.json does not give
    }
    // Counts the leading letters turned into records. The first other character ends the loop, and
    // everything from there on is appended as raw text.
    int shown = 0;
    for (char c : records) {
        if (c == 'a') {
            // The text carries its position, so the two records of "aa" have different texts,
            // "text 0" and "text 1". The name alone must make them duplicates.
            run.ok("a.pdf", "text " + QByteArray::number(shown));
        } else if (c == 'b') {
            run.ok("b.pdf", "other");
        } else {
            break;
        }
        ++shown;
    }
    QVERIFY(run.write());
    const QByteArray rest = records.mid(shown);
    QFile results(run.folder() + "/results.jsonl");
    // Appended after write(), which makes the file, and with no line feed added, so a cut record
    // stays cut.
    QVERIFY(results.open(QIODevice::Append) && results.write(rest) == rest.size());
    results.close();

    std::string error;
    const auto loaded = corpus::loadRun({run.folder().toStdString()}, error);
    if (damage.isEmpty()) {
        QVERIFY2(loaded.has_value(), error.c_str());
        return;
    }
    QVERIFY(!loaded.has_value());
    const QString said = QString::fromStdString(error);
    // The message has to name the folder, say what contradicts what, and mention --restart as the
    // way on.
    QVERIFY2(said.contains(run.folder() + " is damaged: ") && said.contains(damage) &&
                 said.contains("--restart"),
             qPrintable(said));
}

void CorpusStoreTest::requestsAreComparedAsValues() {
    // Takes the parsed value without a check, so the texts below have to be valid JSON.
    const auto value = [](const char* text) {
        return *json::parse(text);
    };
    // The order of members, white space and 3 against 3.0 make no difference.
    QVERIFY(json::equal(value(R"({"option":3,"prefix":"page","fast":false})"),
                        value(R"({ "fast": false, "option": 3.0, "prefix": "page" })")));
    // A member that only one side has is a difference, even if its value is 0.
    QVERIFY(!json::equal(value(R"({"option":3,"fast":false})"),
                         value(R"({"option":3,"fast":false,"page":0})")));
    // A number is not equal to the string that spells it, and in the next line the order of an
    // array counts, unlike that of members.
    QVERIFY(!json::equal(value(R"({"option":3})"), value(R"({"option":"3"})")));
    QVERIFY(!json::equal(value("[1,2]"), value("[2,1]")));
    // 2^53 + 1 and 2^53 are the same number once turned into doubles, so integers have to be
    // compared as integers.
    QVERIFY(!json::equal(value("9007199254740993"), value("9007199254740992")));
}

QTEST_GUILESS_MAIN(CorpusStoreTest)
#include "tst_corpus_store.moc"
