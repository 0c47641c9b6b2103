// unwind.h: the one door through which the library calls R where R may jump
// (raise an error, signal a condition that a handler takes, or unwind for an
// interrupt), and the interrupt check that long loops make.
//
// A jump out of R skips C++ frames without running their destructors, so the
// holds of vector objects and the memory of standard containers would be
// lost. safely() runs its callable under R_UnwindProtect: a jump is stopped
// at the door, turned into Rcpp::LongjumpException, and resumed by the entry
// frame once every C++ object of the call is gone.
//
// What may run inside a door: R API calls, plain loops, PROTECT (R resets the
// protection stack when it jumps) and objects with trivial destructors. A
// C++ object with a destructor inside the door would itself be skipped by a
// jump; exceptions thrown inside are carried out of the door and rethrown.

#ifndef KAVRO_UNWIND_H
#define KAVRO_UNWIND_H

#include <Rcpp.h>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <string>
#include <type_traits>

namespace kavro {

// Runs f() under R's unwind protection and returns what it returns.
template <typename F>
auto safely(F&& f) -> std::invoke_result_t<F&> {
    using Result = std::invoke_result_t<F&>;
    using Slot = std::conditional_t<std::is_void_v<Result>, char, Result>;
    struct Call {
        std::remove_reference_t<F>* f;
        Slot value;
        std::exception_ptr error;
    } call{&f, Slot(), nullptr};

    Rcpp::unwindProtect(
        [](void* data) -> SEXP {
            Call* c = static_cast<Call*>(data);
            // No C++ exception may cross R's C frames on its way out.
            try {
                if constexpr (std::is_void_v<Result>) {
                    (*c->f)();
                } else {
                    c->value = (*c->f)();
                }
            } catch (...) {
                c->error = std::current_exception();
            }
            return R_NilValue;
        },
        &call);
    if (call.error) std::rethrow_exception(call.error);
    if constexpr (!std::is_void_v<Result>) return call.value;
}

// An error that R's check for interrupts raised: the check runs the event
// handlers and the limits of setTimeLimit(), which raise errors.
struct CheckError {
    bool raised = false;
    std::string message;
};

namespace detail {
inline SEXP check_interrupt_body(void*) {
    R_CheckUserInterrupt();
    return R_NilValue;
}
// Keeps the error's message, if it has one that is a string.
inline SEXP keep_error(SEXP condition, void* data) {
    auto* error = static_cast<CheckError*>(data);
    error->raised = true;
    SEXP names = Rf_getAttrib(condition, R_NamesSymbol);
    if (TYPEOF(condition) != VECSXP || TYPEOF(names) != STRSXP) return R_NilValue;
    for (R_xlen_t i = 0; i < XLENGTH(condition) && i < XLENGTH(names); ++i) {
        SEXP value = VECTOR_ELT(condition, i);
        if (std::strcmp(R_CHAR(STRING_ELT(names, i)), "message") == 0 && TYPEOF(value) == STRSXP &&
            XLENGTH(value) > 0 && STRING_ELT(value, 0) != NA_STRING) {
            try {
                error->message.assign(R_CHAR(STRING_ELT(value, 0)));
            } catch (...) {
                // No room for the message: the error is still raised.
            }
            break;
        }
    }
    return R_NilValue;
}
inline void check_interrupt(void* error) { R_tryCatchError(check_interrupt_body, nullptr, keep_error, error); }
} // namespace detail

// True when the user has interrupted (Ctrl-C), or R's check for it raised an
// error (a time limit reached), which is then in *error. It never jumps, so
// it may be called inside a door: R takes the interrupt in a top-level
// context of its own, and the caller leaves its loop and throws outside the
// door, which the entry frame hands to R.
inline bool interrupt_pending(CheckError* error) {
    return R_ToplevelExec(detail::check_interrupt, error) == FALSE || error->raised;
}

// How long a loop runs at least between two asks for pending interrupts.
// An ask runs R's event handlers, and those of a front end or package can
// cost far more than the work between them (Tcl's, once tcltk is loaded,
// takes tens of microseconds), so a call shorter than this asks none; a
// signal then waits at most this long, and R takes it as the call returns.
constexpr std::chrono::milliseconds kInterruptCheckEvery{10};

// Counts work done in a loop and, every `every` units of it, reads the
// clock: once kInterruptCheckEvery has passed since the first such reading
// (or the last ask), it asks R for pending interrupts. `every` is small
// enough that a loop reads the clock within a millisecond or so, and large
// enough that reading it costs nothing measurable.
class InterruptPoll {
public:
    explicit InterruptPoll(unsigned long every) : every_(every), left_(every) {}

    // Adds `work` units; true when an interrupt is pending.
    bool tick(unsigned long work = 1) {
        if (work < left_) {
            left_ -= work;
            return false;
        }
        return on_count_out();
    }

    bool interrupted() const { return interrupted_; }

    // To be called outside every door, once the loop has been left: an
    // interrupt is raised as R's, an error of R's check as an error.
    void rethrow() const {
        if (!interrupted_) return;
        if (error_.raised) {
            throw Rcpp::exception(error_.message.empty() ? "an error in R's check for interrupts" : error_.message.c_str());
        }
        throw Rcpp::internal::InterruptedException();
    }

private:
    using Clock = std::chrono::steady_clock;

    // Out of line, so that the loops that tick stay as tight as their work.
    __attribute__((noinline, cold)) bool on_count_out() {
        left_ = every_;
        if (!interrupted_ && ask_due()) interrupted_ = interrupt_pending(&error_);
        return interrupted_;
    }

    // Whether kInterruptCheckEvery has passed since the clock was started
    // (by the first call) or since the last ask.
    bool ask_due() {
        const Clock::time_point now = Clock::now();
        if (!clock_started_) {
            clock_started_ = true;
            last_ask_ = now;
            return false;
        }
        if (now - last_ask_ < kInterruptCheckEvery) return false;
        last_ask_ = now;
        return true;
    }

    unsigned long every_, left_;
    bool interrupted_ = false;
    CheckError error_;
    bool clock_started_ = false;
    Clock::time_point last_ask_;
};

// How much work passes between two readings of the clock: lookups (each of
// a few hundred nanoseconds at most) and strings copied.
constexpr unsigned long kPollLookups = 4096;
constexpr unsigned long kPollCopies = 65536;

// Runs f(begin, end) over [0, n) in chunks, asking poll after each whether an
// interrupt is pending; stops at the first that is.
template <typename F>
void in_chunks(R_xlen_t n, InterruptPoll& poll, F f) {
    for (R_xlen_t begin = 0; begin < n && !poll.interrupted();) {
        const R_xlen_t end = std::min<R_xlen_t>(n, begin + static_cast<R_xlen_t>(kPollCopies));
        f(begin, end);
        poll.tick(static_cast<unsigned long>(end - begin));
        begin = end;
    }
}

} // namespace kavro

#endif
