// The e-mail road mails an invoice file only as the tax authority
// authorised it: its XML signature verifies, the certificate that signed is
// the issuer's (its CNPJ root, or CPF) and, when the file carries the
// authorisation protocol, the signature's DigestValue is the protocol's
// digVal. A file changed after its authorisation (a total edited in a
// signed nfeProc) is refused like an invalid XML file, before anything is
// printed or mailed.
#pragma once

#include <string>

#include "app/NFeCommandProcessor.h"
#include "platform/db/SQLConnection.h"

namespace vrel {

class NotaFiscal;

// The invoice file does not match its authorisation; the reason names what
// failed (the signature, or the digest against the protocol's digVal).
class EInvoiceNotAuthorised : public EInvalidInvoiceFile {
public:
    EInvoiceNotAuthorised(std::string fileName, const std::string& reason);
};

// Raises EInvoiceNotAuthorised unless the invoice's signature verifies (as
// the bytes stand, or else once the blank text between elements is
// dropped: the indentation of a file pretty-printed after signing carries
// no data), was made with a certificate of the issuer (AssinanteNaoEmitente)
// and its DigestValue matches the protocol's digVal when the protocol has
// one. A file the verifier's XML parser cannot take (beyond its limits)
// raises EInvalidInvoiceFile saying so. The check needs no certificate of
// the company and does not depend on the signing back-ends the settings
// choose.
void CheckInvoiceAuthorisation(const NotaFiscal& nota, const std::string& fileName);

// Raises EInvoiceNotAuthorised unless the invoice file of an order whose
// row holds an authorisation protocol (15 or 17 digits) carries that
// protocol for the key (a processed nfeProc: FileHoldsProtocol), so the
// e-mail pass never mails a file that lost its protocol after the booking
// (put back from a backup, rewritten by another program) as the
// authorised invoice. A row without such a protocol, an invoice of a
// contingency form mailed before its authorisation (FS, DPEC, EPEC, FS-DA)
// and a file that is no well-formed invoice (the loading refuses it) are
// not checked here.
void CheckRowProtocolInFile(TSQLConnection& connection, const std::string& numord, const std::string& direction,
                            const std::string& key, const std::string& fileName);

}  // namespace vrel
