// A request to end the program (SIGTERM, SIGINT) seen inside a blocked mail
// send: the signal handler only sets a flag, and the mail component's socket
// looks at it between the short slices of every wait. A send that nothing
// depends on gives up within a tenth of a second instead of waiting for its
// time-outs; the send then fails like a lost connection and the road books
// it by its usual rule.
//
// Two sends get a short grace first (kTerminationGraceMs): one whose message
// data is out (the server's reply to it says whether it was delivered), and
// any send while an invoice is part delivered (TFinishInvoiceFirst), so that
// its remaining addresses can still go out before the program ends.
#pragma once

namespace vrel {

class TVrelMail;

// How long a send that must not be cut short may still run after a request.
constexpr int kTerminationGraceMs = 4000;

// Safe to call from a signal handler.
void RequestTermination() noexcept;
bool TerminationRequested() noexcept;
// A request was made more than kTerminationGraceMs ago.
bool TerminationGraceOver() noexcept;
// Forgets a request (tests run several programs' lives in one process).
void ClearTerminationRequest() noexcept;

// While one lives, a termination request lets sends run for the grace.
class TFinishInvoiceFirst {
public:
    TFinishInvoiceFirst() noexcept;
    ~TFinishInvoiceFirst();
    TFinishInvoiceFirst(const TFinishInvoiceFirst&) = delete;
    TFinishInvoiceFirst& operator=(const TFinishInvoiceFirst&) = delete;
};

// From now on, the component's socket stops its current wait once
// termination is requested (after the grace where one applies).
void AbortMailOnTermination(TVrelMail& mail);

}  // namespace vrel
