#include "library/Binding.h"

#include "library/Folivox.h"

#include <array>
#include <cinttypes>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <dlfcn.h>
#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

// The harness exists to survive the library it tests, so a hardware fault
// inside GetFolivox or GetPDFPageCount must become an ordinary exception
// instead of ending the process. The only way back from a synchronous fault
// is to leave the signal handler with siglongjmp, straight across the
// library's frames. Those frames never get to unwind: whatever the library
// held (locks, heap, half-written state) stays as it was. That is the price
// of keeping the window alive, and the report tells the user the library
// misbehaved, so its state after a fault is no longer to be trusted. Two
// things this cannot mend: threads the library started go on running on
// whatever they shared with the abandoned frames, and a fault inside the
// allocator leaves its lock held, so reporting it (which allocates) hangs.
//
// Our handlers are installed only while an entry point runs and the previous
// actions are put back afterwards, so outside a call every signal keeps the
// disposition it had (the default, a crash reporter, a sanitizer's). They run
// on an alternate stack of our own, so that a stack overflow in the library,
// which leaves no room on the normal stack, is caught as well.

namespace folivox {
namespace {

constexpr std::array kCaughtSignals{SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// Sanitizer-instrumented handlers and dladdr need far more than
// MINSIGSTKSZ; the memory is taken once and kept for the process.
constexpr std::size_t kAltStackSize = 1024 * 1024;

// What the handler saw; read only after siglongjmp has brought us back.
struct FaultInfo {
    int signo;
    int code;
    void* address;     // si_addr
    void* instruction; // the faulting instruction, or null if unknown
    void* stackPointer;
};

// One call at a time: the handlers and this state are process-wide.
std::mutex callMutex;
sigjmp_buf faultJump;
volatile sig_atomic_t callActive = 0;
pthread_t callThread;
FaultInfo fault;
std::array<struct sigaction, kCaughtSignals.size()> previousActions;

void* alternateStack() {
    static void* const stack = [] {
        void* memory = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        return memory == MAP_FAILED ? nullptr : memory;
    }();
    return stack;
}

// The faulting instruction and the stack pointer at the fault, from the
// machine context the kernel hands the handler; null where unknown.
struct Registers {
    void* instruction = nullptr;
    void* stack = nullptr;
};

Registers registersOf(const void* context) {
    Registers r;
    if (context == nullptr) {
        return r;
    }
    const auto& mc = static_cast<const ucontext_t*>(context)->uc_mcontext;
#if defined(__x86_64__)
    r.instruction = reinterpret_cast<void*>(mc.gregs[REG_RIP]);
    r.stack = reinterpret_cast<void*>(mc.gregs[REG_RSP]);
#elif defined(__i386__)
    r.instruction = reinterpret_cast<void*>(mc.gregs[REG_EIP]);
    r.stack = reinterpret_cast<void*>(mc.gregs[REG_ESP]);
#elif defined(__aarch64__)
    r.instruction = reinterpret_cast<void*>(mc.pc);
    r.stack = reinterpret_cast<void*>(mc.sp);
#else
    (void)mc;
#endif
    return r;
}

int indexOf(int signo) {
    for (std::size_t i = 0; i < kCaughtSignals.size(); ++i) {
        if (kCaughtSignals[i] == signo) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

extern "C" void onFault(int signo, siginfo_t* info, void* context) {
    const bool sentByKernel = info != nullptr && info->si_code > 0;
    if (callActive == 0 || !pthread_equal(pthread_self(), callThread) || !sentByKernel) {
        // Not ours: a thread of the library's own, a window between
        // installing and arming, or a signal another process sent (kill -SEGV
        // is no fault of the code running). Hand the signal back to whoever
        // had it; a synchronous fault re-executes and reaches that handler.
        const int index = indexOf(signo);
        if (index >= 0) {
            sigaction(signo, &previousActions[static_cast<std::size_t>(index)], nullptr);
        }
        if (info == nullptr || info->si_code <= 0) {
            raise(signo);
        }
        return;
    }
    callActive = 0;
    fault.signo = signo;
    fault.code = info != nullptr ? info->si_code : 0;
    fault.address = info != nullptr ? info->si_addr : nullptr;
    const Registers registers = registersOf(context);
    fault.instruction = registers.instruction;
    fault.stackPointer = registers.stack;
    siglongjmp(faultJump, 1);
}

// Installs the handlers and the alternate stack for the lifetime of one call
// and puts everything back as it was, whichever way the call ends.
class FaultGuard {
public:
    FaultGuard() {
        stack_t ours{};
        ours.ss_sp = alternateStack();
        ours.ss_size = kAltStackSize;
        ours.ss_flags = 0;
        haveStack_ = ours.ss_sp != nullptr && sigaltstack(&ours, &previousStack_) == 0;

        struct sigaction action {};
        action.sa_sigaction = onFault;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < kCaughtSignals.size(); ++i) {
            sigaction(kCaughtSignals[i], &action, &previousActions[i]);
        }
    }

    ~FaultGuard() {
        callActive = 0;
        for (std::size_t i = 0; i < kCaughtSignals.size(); ++i) {
            sigaction(kCaughtSignals[i], &previousActions[i], nullptr);
        }
        if (haveStack_) {
            sigaltstack(&previousStack_, nullptr);
        }
    }

    FaultGuard(const FaultGuard&) = delete;
    FaultGuard& operator=(const FaultGuard&) = delete;

private:
    stack_t previousStack_{};
    bool haveStack_ = false;
};

std::string hex(const void* pointer) {
    char buffer[2 + 16 + 1];
    std::snprintf(buffer, sizeof buffer, "0x%016" PRIxPTR,
                  reinterpret_cast<std::uintptr_t>(pointer));
    return buffer;
}

// The module is looked up from the faulting instruction: a bad address is
// often no module's at all (null, freed heap), while the code that used it
// tells the user which library misbehaved.
std::string moduleOf(const void* instruction) {
    Dl_info info{};
    if (instruction != nullptr && dladdr(instruction, &info) != 0 && info.dli_fname != nullptr &&
        info.dli_fname[0] != '\0') {
        const char* name = std::strrchr(info.dli_fname, '/');
        return std::string("in module '") + (name != nullptr ? name + 1 : info.dli_fname) + "'";
    }
    return "in an unknown module";
}

// A fault within a page or so of the stack pointer is the stack running
// into its guard page, not a stray pointer.
bool isStackOverflow(const FaultInfo& info) {
    if (info.signo != SIGSEGV || info.stackPointer == nullptr) {
        return false;
    }
    const auto address = reinterpret_cast<std::uintptr_t>(info.address);
    const auto sp = reinterpret_cast<std::uintptr_t>(info.stackPointer);
    constexpr std::uintptr_t kReach = 64 * 1024;
    return address + kReach >= sp && address <= sp + kReach;
}

std::string describe(const FaultInfo& info) {
    const std::string module = moduleOf(info.instruction);
    const std::string instruction = info.instruction != nullptr
                                        ? " (faulting instruction at " + hex(info.instruction) + ")"
                                        : std::string();
    switch (info.signo) {
    case SIGSEGV:
        if (isStackOverflow(info)) {
            return "Stack overflow at address " + hex(info.address) + " " + module + instruction;
        }
        return "Access violation at address " + hex(info.address) + " " + module + instruction;
    case SIGBUS:
        return "Bus error at address " + hex(info.address) + " " + module + instruction;
    case SIGFPE: {
        const char* what = "Arithmetic fault";
        switch (info.code) {
        case FPE_INTDIV:
            what = "Division by zero";
            break;
        case FPE_INTOVF:
            what = "Integer overflow";
            break;
        case FPE_FLTDIV:
            what = "Floating-point division by zero";
            break;
        default:
            break;
        }
        const void* at = info.instruction != nullptr ? info.instruction : info.address;
        return std::string(what) + " at address " + hex(at) + " " + module;
    }
    case SIGILL: {
        const void* at = info.instruction != nullptr ? info.instruction : info.address;
        return "Illegal instruction at address " + hex(at) + " " + module;
    }
    default:
        return "Signal " + std::to_string(info.signo) + " " + module;
    }
}

// Runs one entry point with faults and exceptions turned into LibraryError.
// `call` must leave nothing with a destructor on its own frames while the
// library runs: a fault skips them.
template <typename Result, typename Call> Result guarded(Call call) {
    const std::lock_guard lock(callMutex);
    FaultGuard guard;
    callThread = pthread_self();
    // Mask saved and restored (second argument 1): the signal that got us
    // here is blocked inside the handler, and must not stay blocked for the
    // next call.
    if (sigsetjmp(faultJump, 1) != 0) {
        throw LibraryError(describe(fault));
    }
    callActive = 1;
    try {
        Result result = call();
        callActive = 0;
        return result;
    } catch (const std::exception& e) {
        callActive = 0;
        throw LibraryError(e.what());
    } catch (...) {
        callActive = 0;
        throw LibraryError("Unknown exception in the library");
    }
}

} // namespace

std::string extractText(const ExtractionRequest& request) {
    return extractTextOrNull(request).value_or(std::string());
}

std::optional<std::string> extractTextOrNull(const ExtractionRequest& request) {
    return guarded<std::optional<std::string>>([&request]() -> std::optional<std::string> {
        const char* text =
            GetFolivox(request.pdfPath.c_str(), static_cast<std::int32_t>(request.option),
                       request.hashAsResult, request.fastWay, request.targetPath.c_str(),
                       request.noLeadingSpaces, request.pagePrefix.c_str(), request.withPositions,
                       request.pageNumber, request.sandclock, request.noMultipleSpaces,
                       request.timeLimitSeconds, request.wordList);
        // Measured while still guarded, so an unreadable result is reported
        // like any other fault; the copy itself then reads the same bytes.
        if (text == nullptr) {
            return std::nullopt;
        }
        const std::size_t length = std::strlen(text);
        return std::string(text, length);
    });
}

std::int32_t pageCount(const std::string& pdfPath) {
    return guarded<std::int32_t>([&pdfPath] { return GetPDFPageCount(pdfPath.c_str()); });
}

} // namespace folivox
