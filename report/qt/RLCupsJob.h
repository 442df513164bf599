// Hands a finished PDF to a print queue of the system's print server (CUPS),
// with a time-out on every exchange, after checking that the queue exists,
// is not stopped and accepts jobs. Qt's own hand-over reports nothing when
// the server refuses a job; this one says why.
#pragma once

#include <string>
#include <vector>

#include "report/RLPrinters.h"

namespace vrel {

struct TRLCupsJob {
    std::string Printer;   // queue name
    std::string Title;     // UTF-8
    std::string FileName;  // the PDF
    int Copies = 1;
    bool Duplex = false;
    int TimeoutMs = 30000;
};

// The job number the server gave; raises ERLPrinterError with the server's
// reason when the queue is missing, stopped, refuses jobs or the exchange
// fails or times out.
int SubmitCupsJob(const TRLCupsJob& job);

// The queues of the print server, the default queue first marked in
// `defaultName`; every exchange bounded by `timeoutMs`. When the server
// cannot be reached or does not answer in time the list is empty and
// `reason` says why (empty on success).
std::vector<std::string> CupsPrinterNames(int timeoutMs, std::string& defaultName, std::string& reason);

// The device URI of a queue ("" when the server does not say).
std::string CupsDeviceUri(const std::string& printer);

}  // namespace vrel
