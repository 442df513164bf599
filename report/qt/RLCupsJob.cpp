/*
 * Talks to the print server over one HTTP connection per call: SubmitCupsJob queries the queue,
 * creates a job and streams the PDF into it, while the other two functions only ask about queues.
 * Connection and replies sit in owning pointers, so a throw at any step releases them. Refusals
 * before a job exists go straight to Refused; later ones first cancel the job, so that no
 * half-sent job stays in the queue. The CUPS last-error text is shared state that later calls
 * overwrite, so it is read right after the call it describes.
 */
#include "report/qt/RLCupsJob.h"

#include <cups/cups.h>

#include <cstdio>
#include <memory>

namespace vrel {

namespace {

struct THttpCloser {
    void operator()(http_t* http) const { httpClose(http); }
};
struct TIppDeleter {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using THttp = std::unique_ptr<http_t, THttpCloser>;
using TIpp = std::unique_ptr<ipp_t, TIppDeleter>;

// Throws in every case, which lets callers go on after a failed check without a return of their
// own.
[[noreturn]] void Refused(const TRLCupsJob& job, const std::string& reason) {
    throw ERLPrinterError("A impressora \"" + job.Printer + "\" não aceitou o trabalho \"" + job.Title + "\": " + reason);
}

// Gives null when no connection is made, so callers test the result. The same limit then applies
// to later reads and writes; httpSetTimeout takes seconds, so 30000 ms becomes 30.0.
THttp Connect(int timeoutMs) {
    THttp http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, timeoutMs, nullptr));
    if (http) httpSetTimeout(http.get(), timeoutMs / 1000.0, nullptr, nullptr);
    return http;
}

std::string PrinterUri(const std::string& printer) {
    char uri[HTTP_MAX_URI];
    // The call escapes the formatted path, so a space in a queue name becomes %20 instead of
    // breaking the URI.
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                     printer.c_str());
    return uri;
}

}  // namespace

int SubmitCupsJob(const TRLCupsJob& job) {
    THttp http = Connect(job.TimeoutMs);
    if (!http) Refused(job, "o servidor de impressão não responde");
    const std::string uri = PrinterUri(job.Printer);
    // the queue's state first: a stopped queue would keep the job for ever
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    // cupsDoRequest takes over the request and frees it, so only the reply gets an owner here.
    const TIpp reply(cupsDoRequest(http.get(), request, "/"));
    // Status codes up to this one are the successful ones, including replies that ignored or
    // replaced attributes; only higher values count as a refusal.
    if (!reply || cupsLastError() > IPP_STATUS_OK_CONFLICTING) Refused(job, cupsLastErrorString());
    // A reply without the attribute passes: only a state that is plainly stopped refuses the job.
    // The check on accepting jobs below works the same way.
    if (ipp_attribute_t* state = ippFindAttribute(reply.get(), "printer-state", IPP_TAG_ENUM);
        state && ippGetInteger(state, 0) == IPP_PSTATE_STOPPED)
        Refused(job, "a fila de impressão está parada");
    if (ipp_attribute_t* accepting = ippFindAttribute(reply.get(), "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
        accepting && !ippGetBoolean(accepting, 0))
        Refused(job, "a fila de impressão não está aceitando trabalhos");

    cups_option_t* options = nullptr;
    int count = 0;
    // cupsAddOption may move the array and returns the new count, so both are carried from call to
    // call. Zero or negative copies are sent as 1.
    count = cupsAddOption("copies", std::to_string(job.Copies > 0 ? job.Copies : 1).c_str(), count, &options);
    count = cupsAddOption("sides", job.Duplex ? "two-sided-long-edge" : "one-sided", count, &options);
    struct TOptionsFree {
        int& count;
        cups_option_t*& options;
        ~TOptionsFree() { cupsFreeOptions(count, options); }
    } freeOptions{count, options};

    const int id = cupsCreateJob(http.get(), job.Printer.c_str(), job.Title.c_str(), count, options);
    if (id <= 0) Refused(job, cupsLastErrorString());
    // The reason is copied into a string before this body runs, so the cancel request cannot
    // replace the server's error text. It does not return, since Refused throws.
    auto failed = [&](const std::string& reason) {
        cupsCancelJob2(http.get(), job.Printer.c_str(), id, 0);
        Refused(job, reason);
    };
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(job.FileName.c_str(), "rb"), &std::fclose);
    if (!file) failed("o arquivo do trabalho não pode ser lido");
    if (cupsStartDocument(http.get(), job.Printer.c_str(), id, job.Title.c_str(), CUPS_FORMAT_PDF, 1) !=
        HTTP_STATUS_CONTINUE)
        failed(cupsLastErrorString());
    char buffer[65536];
    std::size_t n = 0;
    // Sends blocks of up to 64 KiB: a file of 150000 bytes goes as 65536, 65536 and 18928.
    while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
        if (cupsWriteRequestData(http.get(), buffer, n) != HTTP_STATUS_CONTINUE) {
            cupsFinishDocument(http.get(), job.Printer.c_str());
            failed(cupsLastErrorString());
        }
    // The server's verdict on the whole document arrives only here, so a job number is returned
    // only after this check.
    if (cupsFinishDocument(http.get(), job.Printer.c_str()) > IPP_STATUS_OK_CONFLICTING)
        failed(cupsLastErrorString());
    return id;
}

std::vector<std::string> CupsPrinterNames(int timeoutMs, std::string& defaultName, std::string& reason) {
    defaultName.clear();
    reason.clear();
    const std::string server = std::string(cupsServer()) + ":" + std::to_string(ippPort());
    THttp http = Connect(timeoutMs);
    if (!http) {
        reason = "O servidor de impressão " + server + " não respondeu: " + cupsLastErrorString();
        return {};
    }
    // one request for the queues, one for the default: each bounded by the connection's time-out
    std::vector<std::string> names;
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-name");
    const TIpp reply(cupsDoRequest(http.get(), request, "/"));  // takes the request
    if (!reply || cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
        // The list is then empty and the reason too, which tells a server without queues from one
        // that failed.
        if (cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND)  // no queues at all
            reason = "O servidor de impressão " + server + " não listou as impressoras: " + cupsLastErrorString();
        return {};
    }
    for (ipp_attribute_t* a = ippFindAttribute(reply.get(), "printer-name", IPP_TAG_NAME); a;
         a = ippFindNextAttribute(reply.get(), "printer-name", IPP_TAG_NAME))
        names.emplace_back(ippGetString(a, 0, nullptr));
    const TIpp fallback(cupsDoRequest(http.get(), ippNewRequest(IPP_OP_CUPS_GET_DEFAULT), "/"));
    // A failed second request leaves the default name empty and still returns the queues already
    // read.
    if (fallback)
        if (ipp_attribute_t* a = ippFindAttribute(fallback.get(), "printer-name", IPP_TAG_NAME))
            defaultName = ippGetString(a, 0, nullptr);
    return names;
}

std::string CupsDeviceUri(const std::string& printer) {
    THttp http = Connect(5000);
    if (!http) return std::string();
    cups_dest_t* dest = cupsGetNamedDest(http.get(), printer.c_str(), nullptr);
    if (!dest) return std::string();
    const char* uri = cupsGetOption("device-uri", dest->num_options, dest->options);
    // The text belongs to the destination's options, so it is copied before cupsFreeDests releases
    // them.
    std::string out = uri ? uri : "";
    cupsFreeDests(1, dest);
    return out;
}

}  // namespace vrel
