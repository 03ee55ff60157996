// The runner and its workers talk through frames over pipes: whatever the
// bytes arrive as (one at a time, several frames at once, cut off, garbled),
// the reader hands out exactly the frames sent, waits for the rest of one
// cut short, and calls a stream broken rather than guess.

#include "corpus/worker/Protocol.h"

#include <QtTest>

#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace protocol = corpus::protocol;

class WorkerProtocolTest : public QObject {
    Q_OBJECT
private slots:
    void messagesRoundTrip();
    void framesSplitAtEveryByte();
    void oversizedFrames_data();
    void oversizedFrames();
    void garbledPayloads_data();
    void garbledPayloads();
    void channelClosedMidFrame_data();
    void channelClosedMidFrame();
    void framesThroughAPipe();
};

namespace {

protocol::Result fullResult() {
    protocol::Result r;
    r.id = std::numeric_limits<std::uint64_t>::max();
    r.pdfSha256 = std::string(64, 'e');
    r.outcome = protocol::Outcome::Sanitizer;
    r.pagesKnown = true;
    r.pages = -3;
    r.call = "GetFolivox";
    r.length = 300ull << 20;
    r.sha256 = std::string(64, 'a');
    r.errorText = true;
    r.seconds = -0.125;
    r.peakKb = -1;
    r.message = std::string("with\0NUL and \xff", 14);
    r.returned = "status line";
    r.delivered = true;
    r.signal = "SIGSEGV";
    r.address = "0xdeadbeef";
    r.module = "/lib/libFolivox.so";
    r.kind = "heap-buffer-overflow";
    return r;
}

protocol::Job fullJob() {
    protocol::Job j;
    j.id = 7;
    j.textPath = "/run/text/a.pdf.txt";
    j.request.pdfPath = "/corpus/a.pdf";
    j.request.option = folivox::ExtractionOption::Clipboard;
    j.request.hashAsResult = 1;
    j.request.fastWay = 2;
    j.request.targetPath = "/tmp/out.txt";
    j.request.noLeadingSpaces = 3;
    j.request.pagePrefix = "--- page ";
    j.request.withPositions = 4;
    j.request.pageNumber = -1;
    j.request.sandclock = 5;
    j.request.noMultipleSpaces = 6;
    j.request.timeLimitSeconds = std::numeric_limits<std::int32_t>::min();
    j.request.wordList = 7;
    return j;
}

// Every frame of `stream`, fed `step` bytes at a time, and whether the
// reader called the stream broken.
struct Read {
    std::vector<std::string> payloads;
    bool broken = false;
    std::size_t pending = 0; // bytes fed after the last whole frame
};

Read feed(const std::string& stream, std::size_t step) {
    protocol::FrameReader reader;
    Read read;
    std::size_t lastEnd = 0;
    std::size_t fed = 0;
    for (std::size_t at = 0; at < stream.size(); at += step) {
        const std::size_t n = std::min(step, stream.size() - at);
        reader.append(stream.data() + at, n);
        fed += n;
        while (auto payload = reader.next()) {
            lastEnd += 4 + payload->size();
            read.payloads.push_back(std::move(*payload));
        }
    }
    read.broken = reader.broken();
    read.pending = fed - lastEnd;
    return read;
}

std::string lengthPrefix(std::uint32_t length) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) {
        s[static_cast<std::size_t>(i)] = static_cast<char>((length >> (8 * i)) & 0xff);
    }
    return s;
}

} // namespace

// Each field comes back as it went, at the edges of its type; an encoder
// and a decoder reading a field with different widths would shift every
// field after it.
void WorkerProtocolTest::messagesRoundTrip() {
    const protocol::Result r = fullResult();
    const std::string frame = protocol::encode(r);
    QCOMPARE(frame.substr(0, 4), lengthPrefix(static_cast<std::uint32_t>(frame.size() - 4)));
    const auto back = protocol::decodeResult(std::string_view(frame).substr(4));
    QVERIFY(back.has_value());
    QCOMPARE(back->id, r.id);
    QCOMPARE(back->pdfSha256, r.pdfSha256);
    QCOMPARE(back->outcome, r.outcome);
    QCOMPARE(back->pagesKnown, r.pagesKnown);
    QCOMPARE(back->pages, r.pages);
    QCOMPARE(back->call, r.call);
    QCOMPARE(back->length, r.length);
    QCOMPARE(back->sha256, r.sha256);
    QCOMPARE(back->errorText, r.errorText);
    QCOMPARE(back->seconds, r.seconds);
    QVERIFY(std::signbit(back->seconds));
    QCOMPARE(back->peakKb, r.peakKb);
    QCOMPARE(back->message, r.message);
    QCOMPARE(back->returned, r.returned);
    QCOMPARE(back->delivered, r.delivered);
    QCOMPARE(back->signal, r.signal);
    QCOMPARE(back->address, r.address);
    QCOMPARE(back->module, r.module);
    QCOMPARE(back->kind, r.kind);

    const protocol::Job j = fullJob();
    const auto job = protocol::decodeJob(std::string_view(protocol::encode(j)).substr(4));
    QVERIFY(job.has_value());
    QCOMPARE(job->id, j.id);
    QCOMPARE(job->textPath, j.textPath);
    QVERIFY(job->request == j.request);

    protocol::Hello h;
    h.libraryPath = "/opt/lib/libFolivox.so";
    h.sanitizers = "libasan.so.8, libubsan.so.1";
    h.leakCheck = true;
    const auto hello = protocol::decodeHello(std::string_view(protocol::encode(h)).substr(4));
    QVERIFY(hello.has_value());
    QCOMPARE(hello->libraryPath, h.libraryPath);
    QCOMPARE(hello->sanitizers, h.sanitizers);
    QCOMPARE(hello->leakCheck, true);
}

// Three frames back to back (one of them empty), cut at every byte and
// fed in pieces of every size up to the whole: the same three frames come
// out, none early, and nothing is left over or called broken.
void WorkerProtocolTest::framesSplitAtEveryByte() {
    protocol::Stage s;
    s.id = 42;
    s.pages = 3;
    s.pdfSha256 = std::string(64, 'c');
    const std::vector<std::string> frames{protocol::encode(fullResult()), lengthPrefix(0),
                                          protocol::encode(s)};
    std::string stream;
    for (const std::string& f : frames) {
        stream += f;
    }
    for (std::size_t step = 1; step <= stream.size(); ++step) {
        const Read read = feed(stream, step);
        QVERIFY2(read.payloads.size() == frames.size(), qPrintable(QString::number(step)));
        for (std::size_t k = 0; k < frames.size(); ++k) {
            QCOMPARE(read.payloads[k], frames[k].substr(4));
        }
        QVERIFY(!read.broken);
        QCOMPARE(read.pending, std::size_t{0});
    }
    // Cut before its end at every byte, a frame is not handed out: the
    // reader waits for the rest.
    const std::string& one = frames[0];
    for (std::size_t cut = 0; cut < one.size(); ++cut) {
        const Read read = feed(one.substr(0, cut), 1);
        QVERIFY2(read.payloads.empty(), qPrintable(QString::number(cut)));
        QVERIFY(!read.broken);
    }
    const auto stage = protocol::decodeStage(feed(stream, 5).payloads[2]);
    QVERIFY(stage.has_value());
    QCOMPARE(stage->id, s.id);
}

void WorkerProtocolTest::oversizedFrames_data() {
    QTest::addColumn<quint32>("length");
    QTest::addColumn<bool>("broken");
    QTest::newRow("the limit itself") << quint32(protocol::kMaxFrame) << false;
    QTest::newRow("one past the limit") << quint32(protocol::kMaxFrame + 1) << true;
    QTest::newRow("the largest length") << quint32(0xffffffffu) << true;
}

// A length past the limit breaks the stream for good, at once, before any
// of its bytes are waited for; whatever follows (even a sound frame) is not
// read as a frame. One at the limit is waited for like any other.
void WorkerProtocolTest::oversizedFrames() {
    QFETCH(quint32, length);
    QFETCH(bool, broken);
    protocol::FrameReader reader;
    const std::string prefix = lengthPrefix(length);
    reader.append(prefix.data(), prefix.size());
    QVERIFY(!reader.next());
    QCOMPARE(reader.broken(), broken);
    const std::string hello = protocol::encode(protocol::Hello{});
    reader.append(hello.data(), hello.size());
    QVERIFY(!reader.next());
    QCOMPARE(reader.broken(), broken);
    if (!broken) {
        const std::string rest(length - hello.size(), 'x');
        reader.append(rest.data(), rest.size());
        const auto payload = reader.next();
        QVERIFY(payload.has_value());
        QCOMPARE(payload->size(), std::size_t{length});
        QCOMPARE(payload->substr(0, hello.size()), hello);
    }
}

void WorkerProtocolTest::garbledPayloads_data() {
    QTest::addColumn<QByteArray>("payload");
    const std::string result = protocol::encode(fullResult()).substr(4);
    const auto bytes = [](const std::string& s) {
        return QByteArray::fromStdString(s);
    };
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("another kind") << bytes(protocol::encode(protocol::Stage{}).substr(4));
    QTest::newRow("an unknown kind") << bytes("\x09" + result.substr(1));
    QTest::newRow("a byte left over") << bytes(result + "x");
    // The outcome follows the id (8 bytes) and the PDF's SHA-256.
    const std::size_t outcomeAt = 1 + 8 + 4 + 64;
    std::string unknownOutcome = result;
    unknownOutcome[outcomeAt] = char(static_cast<std::uint8_t>(protocol::Outcome::Sanitizer) + 1);
    QTest::newRow("an unknown outcome") << bytes(unknownOutcome);
    // A text's length far beyond the payload: refused, not allocated.
    std::string longText = result;
    longText.replace(1 + 8, 4, lengthPrefix(0xfffffff0u));
    QTest::newRow("a text longer than the payload") << bytes(longText);
    std::string shortText = result;
    shortText.replace(1 + 8, 4, lengthPrefix(63));
    QTest::newRow("a text shorter than sent") << bytes(shortText);
    for (std::size_t cut = 0; cut < result.size(); cut += 7) {
        QTest::addRow("cut to %zu bytes", cut) << bytes(result.substr(0, cut));
    }
    QTest::newRow("cut by one byte") << bytes(result.substr(0, result.size() - 1));
}

// A payload that is not a whole Result of this side's making decodes to
// nothing, never to a Result with some fields made up.
void WorkerProtocolTest::garbledPayloads() {
    QFETCH(QByteArray, payload);
    const std::string_view view(payload.constData(), static_cast<std::size_t>(payload.size()));
    QVERIFY(!protocol::decodeResult(view).has_value());
    if (payload.isEmpty()) {
        QVERIFY(!protocol::kindOf(view).has_value());
    }
}

void WorkerProtocolTest::channelClosedMidFrame_data() {
    QTest::addColumn<int>("sent");
    const int frame = static_cast<int>(protocol::encode(fullResult()).size());
    QTest::newRow("nothing") << 0;
    QTest::newRow("part of the length") << 2;
    QTest::newRow("the length alone") << 4;
    QTest::newRow("all but one byte") << frame - 1;
}

// The other side gone part of the way through a frame: the blocking read
// ends with nothing (the worker then leaves), whole frames before the cut
// still come out, and it does not wait for bytes that cannot come.
void WorkerProtocolTest::channelClosedMidFrame() {
    QFETCH(int, sent);
    const std::string whole = protocol::encode(protocol::Hello{"/lib/a.so", "", false});
    const std::string frame = protocol::encode(fullResult());
    int fds[2];
    QCOMPARE(::pipe2(fds, O_CLOEXEC), 0);
    QVERIFY(protocol::writeAll(fds[1], whole + frame.substr(0, static_cast<std::size_t>(sent))));
    ::close(fds[1]);
    protocol::FrameReader reader;
    const auto first = protocol::readFrame(fds[0], reader);
    QVERIFY(first.has_value());
    QVERIFY(protocol::decodeHello(*first).has_value());
    QVERIFY(!protocol::readFrame(fds[0], reader).has_value());
    QVERIFY(!reader.broken());
    // Asked again, still nothing: the end is not a frame.
    QVERIFY(!protocol::readFrame(fds[0], reader).has_value());
    ::close(fds[0]);
}

// Frames a writer sends a byte at a time, as a pipe may deliver them, and
// an oversized length after them, through the blocking read: each frame
// once, then the end, without reading on after the broken length.
void WorkerProtocolTest::framesThroughAPipe() {
    std::vector<std::string> frames;
    for (std::uint64_t id = 1; id <= 3; ++id) {
        protocol::Result r = fullResult();
        r.id = id;
        frames.push_back(protocol::encode(r));
    }
    int fds[2];
    QCOMPARE(::pipe2(fds, O_CLOEXEC), 0);
    std::string stream;
    for (const std::string& f : frames) {
        stream += f;
    }
    stream += lengthPrefix(protocol::kMaxFrame + 1);
    std::jthread writer([&] {
        for (char c : stream) {
            if (!protocol::writeAll(fds[1], std::string_view(&c, 1))) {
                break;
            }
        }
        // Held open: the reader must stop at the broken length, not at
        // the end of the stream.
    });
    protocol::FrameReader reader;
    for (std::uint64_t id = 1; id <= 3; ++id) {
        const auto payload = protocol::readFrame(fds[0], reader);
        QVERIFY(payload.has_value());
        const auto r = protocol::decodeResult(*payload);
        QVERIFY(r.has_value());
        QCOMPARE(r->id, id);
    }
    writer.join();
    // Every byte is in the pipe now. A reader that went on reading would
    // wait for ever; closing the pipe after a while lets it go, and the test
    // fail rather than hang.
    auto last = std::async(std::launch::async, [&] { return protocol::readFrame(fds[0], reader); });
    const bool returned = last.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    ::close(fds[1]);
    QVERIFY2(returned, "read on past a broken length");
    QVERIFY(!last.get().has_value());
    QVERIFY(reader.broken());
    ::close(fds[0]);
}

QTEST_GUILESS_MAIN(WorkerProtocolTest)
#include "tst_worker_protocol.moc"
