// The document distribution reply (retDistDFeInt): status, last and highest
// NSU, and the docZip documents, each unpacked (base64, then gzip or zlib)
// and read into a typed record: a document summary, an event summary, a
// full processed document or a processed event.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/EventCodes.h"
#include "foundation/FiscalCodes.h"
#include "foundation/PaymentCodes.h"
#include "foundation/VrelBase.h"
#include "foundation/vogLeitor.h"
#include "nfe_messages/LeitorNFe.h"
#include "platform/Currency.h"
#include "platform/DateTime.h"

namespace vrel {

// Largest unpacked document accepted: the layout's documents are far
// smaller, and a small reply must not be able to exhaust memory.
inline constexpr std::int64_t kDocZipMaxBytes = 16 * 1024 * 1024;
// Largest unpacked size of all the documents of one reply together: the
// number of docZip elements has no bound of its own.
inline constexpr std::int64_t kDistDFeMaxTotalBytes = 64 * 1024 * 1024;

struct TresDFe {
    std::string chDFe;
    std::string CNPJCPF;
    std::string xNome;
    std::string IE;
    TDateTime dhEmi = 0;
    TvogTipoNFe tpNF = tnEntrada;
    Currency vNF;
    std::string digVal;
    std::string nProt;
    TDateTime dhRecbto = 0;
    TSituacaoDFe cSitDFe = snAutorizado;
};

struct TresEvento {
    int cOrgao = 0;
    std::string CNPJCPF;
    std::string chDFe;
    TDateTime dhEvento = 0;
    TvogTpEvento tpEvento = teNaoMapeado;
    std::int8_t nSeqEvento = 0;
    std::string xEvento;
    std::string nProt;
    TDateTime dhRecbto = 0;
};

struct TDetEventoCTe {
    std::string chCTe;
    TvogteModal modal = mdRodoviario;
    TDateTime dhEmi = 0;
    std::string nProt;
    TDateTime dhRecbto = 0;
};

struct TDetEventoEmit {
    std::string CNPJ;
    std::string IE;
    std::string xNome;
};

struct TitensAverbadosCollectionItem {
    TDateTime dhEmbarque = 0;
    TDateTime dhAverbacao = 0;
    std::string nDue;
    int nItem = 0;
    int nItemDue = 0;
    int qItem = 0;
    int motAlteracao = 0;
};
class TitensAverbadosCollection : public TVrelObjectList<TitensAverbadosCollectionItem> {};

class TprocEvento_DetEvento {
public:
    std::string versao;
    std::string descEvento;
    std::string nProt;
    std::string xJust;
    std::string xCorrecao;
    std::string verAplic;
    int tpAutor = 0;
    TDetEventoCTe CTe;
    TDetEventoEmit emit;
    TitensAverbadosCollection itensAverbados;
};

struct TprocEvento_RetInfEvento {
    std::string Id;
    std::string verAplic;
    std::string xMotivo;
    std::string chDFe;
    std::string xEvento;
    std::string CNPJDest;
    std::string emailDest;
    std::string nProt;
    TvogTipoAmbiente tpAmb = taProducao;
    int cOrgao = 0;
    int cStat = 0;
    TvogTpEvento tpEvento = teNaoMapeado;
    int nSeqEvento = 0;
    int cOrgaoAutor = 0;
    TDateTime dhRegEvento = 0;
};

class TprocEvento {
public:
    std::string Id;
    std::string CNPJ;
    std::string chDFe;
    std::string verEvento;
    int cOrgao = 0;
    int nSeqEvento = 0;
    TvogTipoAmbiente tpAmb = taProducao;
    TDateTime dhEvento = 0;
    TvogTpEvento tpEvento = teNaoMapeado;
    TprocEvento_DetEvento detEvento;
    TprocEvento_RetInfEvento RetinfEvento;
};

class TdocZipCollectionItem {
public:
    std::string NSU;
    TSchemaDFe schema = schresNFe;
    // The base64 content as received.
    std::string InfZip;
    // The unpacked document (UTF-8), led by an XML declaration.
    std::string XML;
    // Not set by the reader.
    std::string NomeArq;
    TresDFe resDFe;
    TresEvento resEvento;
    TprocEvento procEvento;
};
class TdocZipCollection : public TVrelObjectList<TdocZipCollectionItem> {};

class TRetDistDFeInt {
public:
    // AtpDFe: the family word ("NFe").
    explicit TRetDistDFeInt(std::string AtpDFe);
    TRetDistDFeInt(const TRetDistDFeInt&) = delete;
    TRetDistDFeInt& operator=(const TRetDistDFeInt&) = delete;

    TLeitor& Leitor() { return FLeitor; }

    std::string versao;
    TvogTipoAmbiente tpAmb = taProducao;
    std::string verAplic;
    int cStat = 0;
    std::string xMotivo;
    TDateTime dhResp = 0;
    std::string ultNSU;
    std::string maxNSU;
    // The whole reply text.
    std::string XML;
    TdocZipCollection docZip;

    // False only when retDistDFeInt is missing. Any failure while reading
    // (unknown schema name, bad base64, corrupt or oversized compressed
    // data, documents that together unpack past kDistDFeMaxTotalBytes, a
    // value that does not convert) raises Exception with the same
    // message; the documents read before it stay in docZip.
    bool LerXml();
    // Loads the file's text into the reader, then LerXml.
    bool LerXMLFromFile(const std::string& CaminhoArquivo);

private:
    // Unpacks and reads one document; `restante` is what the reply may
    // still unpack, lowered by this document's size.
    void LerDocumento(TdocZipCollectionItem& item, std::int64_t& restante);
    void LerResumoDocumento(TLeitor& doc, TdocZipCollectionItem& item);
    void LerResumoEvento(TLeitor& doc, TdocZipCollectionItem& item);
    bool LerDocumentoCompleto(TLeitor& doc, TdocZipCollectionItem& item);
    void LerEventoProcessado(TLeitor& doc, TdocZipCollectionItem& item);

    TLeitorNFe FLeitor;
    std::string FtpDFe;
};

}  // namespace vrel
