// A request to end the program (SIGTERM, SIGINT) seen inside a blocked mail
// send: the signal handler only sets a flag, and the mail component's socket
// looks at it between the short slices of every wait, so a send stuck on a
// silent server gives up within a tenth of a second instead of waiting for
// its time-outs. The send then fails like a lost connection and the road
// books it by its usual rule.
#pragma once

namespace vrel {

class TVrelMail;

// Safe to call from a signal handler.
void RequestTermination() noexcept;
bool TerminationRequested() noexcept;
// Forgets a request (tests run several programs' lives in one process).
void ClearTerminationRequest() noexcept;

// From now on, the component's socket stops its current wait once
// termination is requested.
void AbortMailOnTermination(TVrelMail& mail);

}  // namespace vrel
