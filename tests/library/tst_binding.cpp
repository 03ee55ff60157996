// The binding against the recording stand-in: what reaches the library, what
// comes back, and that faults inside the library leave the process running.

#include "FolivoxStandin.h"
#include "library/Binding.h"
#include "library/Folivox.h"

#include <QtTest>

#include <array>
#include <climits>
#include <csignal>
#include <cstring>
#include <string>

#include <dlfcn.h>

using folivox::ExtractionOption;
using folivox::ExtractionRequest;
using folivox::LibraryError;

// QtTest carries data columns in QVariant, so both types must be known to the meta-type system
// before addColumn and QFETCH can use them.
Q_DECLARE_METATYPE(ExtractionRequest)
Q_DECLARE_METATYPE(std::string)

namespace {

// The array's size also sets the size of every array of saved actions below, and index i means the
// same signal in all of them.
constexpr std::array kFaultSignals{SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// A snapshot of the signal state that a library call must leave as it found it: one action per
// fault signal, plus the calling thread's alternate stack.
struct Disposition {
    std::array<struct sigaction, kFaultSignals.size()> actions{};
    stack_t altStack{};
};

// Passing null as the new setting makes sigaction and sigaltstack report the present state without
// changing it.
Disposition currentDisposition() {
    Disposition d;
    for (std::size_t i = 0; i < kFaultSignals.size(); ++i) {
        sigaction(kFaultSignals[i], nullptr, &d.actions[i]);
    }
    sigaltstack(nullptr, &d.altStack);
    return d;
}

// The two handler members may share storage, and SA_SIGINFO tells which one is valid. Both become
// a plain pointer so that they can be compared.
void* handlerOf(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) != 0 ? reinterpret_cast<void*>(action.sa_sigaction)
                                               : reinterpret_cast<void*>(action.sa_handler);
}

// A failing QCOMPARE returns from this helper only: the calling test is marked as failed but runs
// on.
void verifySameDisposition(const Disposition& before, const Disposition& after) {
    for (std::size_t i = 0; i < kFaultSignals.size(); ++i) {
        QCOMPARE(handlerOf(after.actions[i]), handlerOf(before.actions[i]));
        QCOMPARE(after.actions[i].sa_flags, before.actions[i].sa_flags);
    }
    QCOMPARE(after.altStack.ss_sp, before.altStack.ss_sp);
    QCOMPARE(after.altStack.ss_size, before.altStack.ss_size);
    QCOMPARE(after.altStack.ss_flags, before.altStack.ss_flags);
}

// With a null set, sigprocmask ignores SIG_BLOCK and just reports the current mask.
bool isBlocked(int signo) {
    sigset_t mask;
    sigprocmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, signo) == 1;
}

// Never meant to run. Only its address matters, as a value to recognise in a snapshot.
extern "C" void markerHandler(int) {}

ExtractionRequest distinctRequest() {
    // Every number differs, so two values passed in each other's place show.
    ExtractionRequest r;
    r.pdfPath = "/data/in.pdf";
    r.option = ExtractionOption::Clipboard;
    // From here the plain numbers are the fields' positions in GetFolivox's parameter list:
    // hashAsResult is the third parameter, so 3, and wordList the thirteenth, so 13. A wrong
    // number in a failure thus names the parameter it belongs to.
    r.hashAsResult = 3;
    r.fastWay = 4;
    r.targetPath = "/data/out.txt";
    r.noLeadingSpaces = 6;
    r.pagePrefix = "== page ==";
    r.withPositions = 8;
    r.pageNumber = 9;
    r.sandclock = 10;
    r.noMultipleSpaces = 11;
    r.timeLimitSeconds = 12;
    r.wordList = 13;
    return r;
}

} // namespace

class BindingTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    // QtTest runs this before every data row, not just once per test function.
    void init();

    void passesAllValuesInOrder_data();
    void passesAllValuesInOrder();

    void returnsCopyOfResult_data();
    void returnsCopyOfResult();
    void resultCopiedBeforeBufferReused();

    void pageCountPassesPathAndValue_data();
    void pageCountPassesPathAndValue();

    void faultBecomesLibraryError_data();
    void faultBecomesLibraryError();
    void dispositionUntouchedOutsideCall();
};

void BindingTest::initTestCase() {
    // The test means nothing if the loader bound some other libFolivox.so.
    Dl_info info{};
    // dladdr finds the loaded file that holds the function's address, and returns 0 if there is
    // none.
    QVERIFY(dladdr(reinterpret_cast<void*>(&GetFolivox), &info) != 0);
    QVERIFY2(std::strstr(info.dli_fname, "standin/recording/libFolivox.so") != nullptr,
             info.dli_fname);
}

void BindingTest::init() {
    // The tests compare call counts with 1, which holds only if counting starts again for each
    // row.
    FolivoxStandin_reset();
}

void BindingTest::passesAllValuesInOrder_data() {
    QTest::addColumn<ExtractionRequest>("request");

    QTest::newRow("defaults") << ExtractionRequest{};
    QTest::newRow("distinct values") << distinctRequest();

    ExtractionRequest flags = distinctRequest();
    flags.option = ExtractionOption::TextFile;
    // Flags that share the value 1 cannot reveal a swap; the row before covers that. This one
    // checks the ordinary "on" value together with large numbers.
    flags.hashAsResult = flags.fastWay = flags.noLeadingSpaces = flags.withPositions = 1;
    flags.sandclock = flags.noMultipleSpaces = flags.wordList = 1;
    flags.pageNumber = 99999;
    flags.timeLimitSeconds = 1800;
    QTest::newRow("all flags set") << flags;

    ExtractionRequest extremes = distinctRequest();
    extremes.option = ExtractionOption::ReturnedString;
    // The ends of the range would show any narrowing or clamping on the way, and the -1 below
    // would show a flag being reduced to 0 or 1.
    extremes.pageNumber = INT32_MIN;
    extremes.timeLimitSeconds = INT32_MAX;
    extremes.hashAsResult = -1;
    QTest::newRow("32-bit extremes") << extremes;

    ExtractionRequest empty = distinctRequest();
    // Empty texts must arrive as pointers to an empty string, not as null pointers.
    empty.pdfPath.clear();
    empty.targetPath.clear();
    empty.pagePrefix.clear();
    QTest::newRow("empty texts") << empty;

    ExtractionRequest bytes = distinctRequest();
    // The literal is split because a hex escape takes in every hex digit that follows: unsplit,
    // the "e" would be read as part of \xdf.
    bytes.pdfPath = "/tmp/gr\xfc\xdf"
                    "e.pdf";                                // Latin-1
    bytes.targetPath = "/tmp/\xc3\xa4\xc3\xb6\xc3\xbc.txt"; // UTF-8
    bytes.pagePrefix = " \t tabs and spaces \t ";
    QTest::newRow("8-bit and blank bytes") << bytes;
}

void BindingTest::passesAllValuesInOrder() {
    QFETCH(ExtractionRequest, request);

    folivox::extractText(request);

    // One call in total and one extract call together rule out a retry or a call to the other
    // entry point.
    QCOMPARE(FolivoxStandin_callCount(), 1);
    QCOMPARE(FolivoxStandin_extractCallCount(), 1);
    const FolivoxStandinExtractCall* call = FolivoxStandin_extractCall(-1);
    // This must come before the first use of the pointer, as a failing QVERIFY leaves the test
    // here.
    QVERIFY(call != nullptr);
    // Separate flags tell a null pointer from an empty text, which the "empty texts" row depends
    // on.
    QCOMPARE(call->pdfPathWasNull, 0);
    QCOMPARE(call->targetPathWasNull, 0);
    QCOMPARE(call->pagePrefixWasNull, 0);
    QCOMPARE(std::string(call->pdfPath), request.pdfPath);
    QCOMPARE(call->option, static_cast<std::int32_t>(request.option));
    QCOMPARE(call->hashAsResult, request.hashAsResult);
    QCOMPARE(call->fastWay, request.fastWay);
    QCOMPARE(std::string(call->targetPath), request.targetPath);
    QCOMPARE(call->noLeadingSpaces, request.noLeadingSpaces);
    QCOMPARE(std::string(call->pagePrefix), request.pagePrefix);
    QCOMPARE(call->withPositions, request.withPositions);
    QCOMPARE(call->pageNumber, request.pageNumber);
    QCOMPARE(call->sandclock, request.sandclock);
    QCOMPARE(call->noMultipleSpaces, request.noMultipleSpaces);
    QCOMPARE(call->timeLimitSeconds, request.timeLimitSeconds);
    QCOMPARE(call->wordList, request.wordList);
}

void BindingTest::returnsCopyOfResult_data() {
    QTest::addColumn<bool>("nullResult");
    QTest::addColumn<std::string>("answer");
    QTest::addColumn<std::string>("expected");

    using namespace std::string_literals;
    QTest::newRow("text") << false << "Hello, page one."s
                          << "Hello, page one."s;
    QTest::newRow("empty text") << false << ""s
                                << ""s;
    QTest::newRow("null pointer") << true << ""s
                                  << ""s;
    QTest::newRow("stops at first NUL") << false << "before\0after"s
                                        << "before"s;
    QTest::newRow("8-bit bytes and line breaks") << false << "\xe4\xf6\xfc\r\n\xc3\xa9\n"s
                                                 << "\xe4\xf6\xfc\r\n\xc3\xa9\n"s;
    // 1 << 20 is 1,048,576 bytes, enough to show a result cut off by a fixed-size buffer of
    // ordinary size.
    QTest::newRow("large text") << false << std::string(1 << 20, 'x') << std::string(1 << 20, 'x');
}

void BindingTest::returnsCopyOfResult() {
    QFETCH(bool, nullResult);
    QFETCH(std::string, answer);
    QFETCH(std::string, expected);

    if (nullResult) {
        FolivoxStandin_setNullResult();
    } else {
        // The size goes along with the data, so that a NUL inside the answer does not shorten it
        // here.
        FolivoxStandin_setResultBytes(answer.data(), answer.size());
    }
    QCOMPARE(folivox::extractText(distinctRequest()), expected);
}

void BindingTest::resultCopiedBeforeBufferReused() {
    FolivoxStandin_setResultText("first answer");
    const std::string first = folivox::extractText(distinctRequest());
    // Taken between the two calls, so that it can be compared with the address of the second
    // answer.
    const char* firstBuffer = FolivoxStandin_lastResult();

    FolivoxStandin_setResultText("second");
    const std::string second = folivox::extractText(distinctRequest());

    // The stand-in wrote the second answer over the first one in place.
    QCOMPARE(FolivoxStandin_lastResult(), firstBuffer);
    QCOMPARE(std::string(firstBuffer), std::string("second"));
    // A result that merely pointed into the library's buffer would read "second" by now.
    QCOMPARE(first, std::string("first answer"));
    QCOMPARE(second, std::string("second"));
}

void BindingTest::pageCountPassesPathAndValue_data() {
    QTest::addColumn<std::string>("path");
    QTest::addColumn<std::int32_t>("count");

    QTest::newRow("ordinary") << std::string("/data/in.pdf") << std::int32_t{12};
    QTest::newRow("empty path, zero") << std::string() << std::int32_t{0};
    // Negative counts come back as plain values. The binding must not turn them into a
    // LibraryError.
    QTest::newRow("negative") << std::string("/data/broken.pdf") << std::int32_t{-1};
    QTest::newRow("minimum") << std::string("/tmp/\xe4.pdf") << std::int32_t{INT32_MIN};
    QTest::newRow("maximum") << std::string("/tmp/\xc3\xa4.pdf") << std::int32_t{INT32_MAX};
}

void BindingTest::pageCountPassesPathAndValue() {
    QFETCH(std::string, path);
    QFETCH(std::int32_t, count);

    FolivoxStandin_setPageCount(count);
    QCOMPARE(folivox::pageCount(path), count);

    QCOMPARE(FolivoxStandin_callCount(), 1);
    QCOMPARE(FolivoxStandin_pageCountCallCount(), 1);
    // The total, the page count calls and the extract calls are checked apart, so a detour through
    // GetFolivox would show.
    QCOMPARE(FolivoxStandin_extractCallCount(), 0);
    const FolivoxStandinPageCountCall* call = FolivoxStandin_pageCountCall(-1);
    QVERIFY(call != nullptr);
    QCOMPARE(call->pdfPathWasNull, 0);
    QCOMPARE(std::string(call->pdfPath), path);
}

void BindingTest::faultBecomesLibraryError_data() {
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("viaPageCount");
    QTest::addColumn<QString>("messagePattern");

    const QString inModule = QStringLiteral(" in module 'libFolivox\\.so'");
    const QString address = QStringLiteral("at address 0x[0-9a-f]{16}");
    // Only "segv" expects an exact address: 0x0{14}10 means fourteen zeros and then 10, sixteen
    // digits in all. The "stack overflow" pattern has no closing $, so the text after "faulting
    // instruction" is left open. The thrown message is escaped because it must match literally,
    // and neither exception pattern names an address or module.
    const struct {
        const char* name;
        int fault;
        QString pattern;
    } kinds[] = {
        {"segv", FOLIVOX_STANDIN_FAULT_SEGV,
         "^Access violation at address 0x0{14}10" + inModule +
             " \\(faulting instruction at 0x[0-9a-f]{16}\\)$"},
        {"fpe", FOLIVOX_STANDIN_FAULT_FPE, "^Division by zero " + address + inModule + "$"},
        {"stack overflow", FOLIVOX_STANDIN_FAULT_STACK,
         "^Stack overflow " + address + inModule + " \\(faulting instruction"},
        {"std exception", FOLIVOX_STANDIN_FAULT_THROW,
         "^" + QRegularExpression::escape(FOLIVOX_STANDIN_THROW_MESSAGE) + "$"},
        {"unknown exception", FOLIVOX_STANDIN_FAULT_THROW_UNKNOWN,
         "^Unknown exception in the library$"},
    };
    // Five kinds through two entry points make ten rows, since each entry point needs its own
    // protection.
    for (const auto& kind : kinds) {
        QTest::addRow("GetFolivox, %s", kind.name) << kind.fault << false << kind.pattern;
        QTest::addRow("GetPDFPageCount, %s", kind.name) << kind.fault << true << kind.pattern;
    }
}

void BindingTest::faultBecomesLibraryError() {
    QFETCH(int, fault);
    QFETCH(bool, viaPageCount);
    QFETCH(QString, messagePattern);

    // Without an alternate stack of the process's own (QtTest and the
    // sanitizers set one up), only the binding's can catch a stack overflow.
    stack_t processStack{};
    stack_t none{};
    none.ss_flags = SS_DISABLE;
    // One call both disables the alternate stack and saves the old one for the guard below.
    QCOMPARE(sigaltstack(&none, &processStack), 0);
    // The guard also runs when a failing check returns early, so later tests get the process's
    // stack back.
    const auto restoreStack = qScopeGuard([&] { sigaltstack(&processStack, nullptr); });

    // Taken after the stack was disabled, so the comparison below expects it to be disabled again
    // after the call.
    const Disposition before = currentDisposition();
    FolivoxStandin_setFault(fault);
    QString message;
    try {
        if (viaPageCount) {
            folivox::pageCount("/data/in.pdf");
        } else {
            folivox::extractText(distinctRequest());
        }
        // Reached only if the call returned normally; QFAIL then ends the test.
        QFAIL("the fault did not surface");
    } catch (const LibraryError& e) {
        // The text is copied because the exception is gone once the catch block ends.
        message = QString::fromUtf8(e.what());
    }
    QVERIFY2(QRegularExpression(messagePattern).match(message).hasMatch(), qPrintable(message));

    verifySameDisposition(before, currentDisposition());
    // A signal is normally blocked while its handler runs. Leaving the handler by a jump that does
    // not restore the mask would keep it blocked, and the next such fault would end the process.
    for (int signo : kFaultSignals) {
        QVERIFY(!isBlocked(signo));
    }

    // The library was called once, and the next call works as if nothing happened.
    QCOMPARE(FolivoxStandin_callCount(), 1);
    // The fault is switched off first, so that the two calls below show the normal path through
    // both entry points.
    FolivoxStandin_setFault(FOLIVOX_STANDIN_FAULT_NONE);
    FolivoxStandin_setResultText("after the fault");
    FolivoxStandin_setPageCount(7);
    QCOMPARE(folivox::extractText(distinctRequest()), std::string("after the fault"));
    QCOMPARE(folivox::pageCount("/data/in.pdf"), 7);
}

void BindingTest::dispositionUntouchedOutsideCall() {
    // A handler of the test's own stands for whatever the process had set up.
    struct sigaction marker {};
    // The flags stay zero, without SA_SIGINFO, so handlerOf reads this member.
    marker.sa_handler = markerHandler;
    sigemptyset(&marker.sa_mask);
    std::array<struct sigaction, kFaultSignals.size()> saved{};
    for (std::size_t i = 0; i < kFaultSignals.size(); ++i) {
        // Installs the marker and saves the previous action in one step.
        sigaction(kFaultSignals[i], &marker, &saved[i]);
    }
    const Disposition before = currentDisposition();

    folivox::extractText(distinctRequest());
    const Disposition afterNormalCall = currentDisposition();
    FolivoxStandin_setFault(FOLIVOX_STANDIN_FAULT_SEGV);
    QVERIFY_THROWS_EXCEPTION(LibraryError, folivox::pageCount("/data/in.pdf"));
    const Disposition afterFault = currentDisposition();

    // The saved handlers go back before the snapshots are compared, since a failing QCOMPARE in
    // this function would return with the markers still installed.
    for (std::size_t i = 0; i < kFaultSignals.size(); ++i) {
        sigaction(kFaultSignals[i], &saved[i], nullptr);
    }
    // Confirms that the markers really were in place; otherwise equal snapshots would prove
    // nothing about a handler of the process's own.
    for (const struct sigaction& action : before.actions) {
        QCOMPARE(handlerOf(action), reinterpret_cast<void*>(markerHandler));
    }
    verifySameDisposition(before, afterNormalCall);
    // The faulting call is checked apart from the normal one because it leaves the library by
    // another way.
    verifySameDisposition(before, afterFault);
}

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(BindingTest)
#include "tst_binding.moc"
