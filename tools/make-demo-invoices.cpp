// Writes demonstration invoices for the e-mail road: processed NF-e files
// (nfeProc, layout 4.00, issued now, so their keys name the current month)
// in the invoice folder as the road looks for them, the cancellation and
// correction-letter event files in the event folder, and a copy of each
// invoice in a staging folder per kind, from which the database is seeded.
//
//   make-demo-invoices INVOICE_FOLDER EVENT_FOLDER STAGING_FOLDER COUNT [PFX PASSWORD]
//
// Each invoice is signed with the certificate of the PKCS#12 file and its
// protocol's digVal names the signature's digest, so the e-mail road finds
// it as the authority authorised it. Without a PFX a throwaway key and
// certificate are made with the openssl program in STAGING_FOLDER/certificado.
//
// Kinds (a staging sub-folder each): "normal" (COUNT invoices, one address
// each), "sem-email" (no address), "sem-xml" (its file left out of the
// invoice folder), "chave-ruim" (booked with a malformed key by the seeding
// script), "cancelada" (with its cancellation event), "devolucao" (an
// inbound return), "transportadora" (the carrier is the only recipient) and
// "carta" (an authorised invoice with a pending correction letter).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/EmailFileNames.h"
#include "nfe_model/vogNFe.h"
#include "nfe_model/vogNFeW.h"
#include "platform/Convert.h"
#include "platform/DateTime.h"
#include "platform/FormatDateTime.h"
#include "tools/CompleteNFe.h"
#include "tools/SignedInvoice.h"

namespace {

using namespace vrel;
namespace fs = std::filesystem;

// The complete one-item invoice, numbered and issued now, with the demo's
// names, three items and their totals, the recipient's address when asked
// for, an inbound return's nature and the carrier when asked for.
void FillInvoice(TNFe& nfe, int number, bool withAddress, bool inbound, bool carrier) {
    sample::FillCompleteNFe(nfe);
    TIde& ide = nfe.Ide;
    ide.cNF = 10000000 + number;
    ide.natOp = inbound ? "DEVOLUCAO DE MERCADORIA" : "VENDA DE MERCADORIA";
    ide.nNF = number;
    ide.dEmi = Now();
    ide.tpNF = inbound ? tnEntrada : tnSaida;
    ide.finNFe = inbound ? fnDevolucao : fnNormal;
    ide.verProc = "demo 1.0";
    nfe.Emit.xNome = "EMPRESA DEMONSTRACAO LTDA";
    nfe.Dest.xNome = "CLIENTE DEMONSTRACAO " + std::to_string(number);
    if (withAddress) nfe.Dest.Email = "cliente" + std::to_string(number) + "@example.invalid";

    // Three items, about the size of an ordinary invoice.
    sample::AddItem(nfe);
    sample::AddItem(nfe);
    for (int i = 0; i < nfe.Det.Count(); ++i) {
        TProd& p = nfe.Det[i].Prod;
        p.xProd = "PRODUTO DE DEMONSTRACAO " + std::to_string(p.nItem);
        p.CFOP = inbound ? "1202" : "5102";
    }
    sample::TotalizeItems(nfe);

    if (carrier) {
        nfe.Transp.modFrete = mfContaEmitente;
        nfe.Transp.Transporta.CNPJCPF = "11444777000242";
        nfe.Transp.Transporta.xNome = "TRANSPORTADORA DEMONSTRACAO";
        nfe.Transp.Transporta.UF = "SP";
    }
    nfe.pag[0].vPag = nfe.Total.ICMSTot.vNF;
}

// The number left-padded with zeros to the width.
std::string FormatFloatDigits(int value, int width) {
    std::string digits = std::to_string(value);
    return std::string(digits.size() < static_cast<std::size_t>(width) ? width - digits.size() : 0, '0') + digits;
}

void WriteText(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    const fs::path temporary = file.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) throw std::runtime_error("cannot write " + temporary.string());
    }
    fs::rename(temporary, file);
}

// The processed invoice: the writer's NF-e with its authorisation protocol.
std::string ProcessedInvoice(TNFe& nfe, int number, std::string& key) {
    nfe.procNFe.tpAmb = taHomologacao;
    nfe.procNFe.verAplic = "SP_NFE_PL009_V4";
    nfe.procNFe.dhRecbto = Now();
    nfe.procNFe.nProt = "13526" + FormatFloatDigits(number, 10);
    nfe.procNFe.digVal = "aGVsbG8gd29ybGQgaGVsbG8gd28=";  // replaced by the signature's digest
    nfe.procNFe.cStat = 100;
    nfe.procNFe.xMotivo = "Autorizado o uso da NF-e";
    TNFeW writer(&nfe);
    writer.GerarXml();  // draws the key
    key = writer.ChaveNFe;
    nfe.procNFe.chNFe = key;
    if (!writer.GerarXml()) throw std::runtime_error("the writer refused invoice " + std::to_string(number));
    return writer.Gerador().ArquivoFormatoXML;
}

// A single-quoted shell word.
std::string ShellWord(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A throwaway key and certificate of the demo company, as a PKCS#12 file in
// the folder protected by the password; the file's name.
std::string MakeCertificate(const fs::path& folder, const std::string& password) {
    fs::create_directories(folder);
    const std::string key = (folder / "demo.key").string(), crt = (folder / "demo.crt").string();
    const std::string pfx = (folder / "demo.pfx").string();
    const std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -subj '/CN=EMPRESA DEMONSTRACAO LTDA:11222333000181' -days 30 "
        "-keyout " + ShellWord(key) + " -out " + ShellWord(crt) + " >/dev/null 2>&1 && openssl pkcs12 -export -inkey " +
        ShellWord(key) + " -in " + ShellWord(crt) + " -out " + ShellWord(pfx) + " -passout pass:" + password +
        " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    fs::remove(key);
    fs::remove(crt);
    if (status != 0) throw std::runtime_error("openssl could not make the demo certificate");
    return pfx;
}

std::string EventDocument(const std::string& key, const char* code, const char* description,
                          const std::string& detail, int number) {
    const std::string when =
        FormatDateTime("yyyy-mm-dd", Now()) + "T" + FormatDateTime("hh:nn:ss", Now()) + "-03:00";
    const std::string id = "ID" + std::string(code) + key + "01";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><procEventoNFe versao=\"1.00\" "
           "xmlns=\"http://www.portalfiscal.inf.br/nfe\"><evento versao=\"1.00\"><infEvento Id=\"" +
           id + "\"><cOrgao>35</cOrgao><tpAmb>2</tpAmb><CNPJ>11222333000181</CNPJ><chNFe>" + key +
           "</chNFe><dhEvento>" + when + "</dhEvento><tpEvento>" + code +
           "</tpEvento><nSeqEvento>1</nSeqEvento><verEvento>1.00</verEvento><detEvento versao=\"1.00\">"
           "<descEvento>" + description + "</descEvento>" + detail +
           "</detEvento></infEvento></evento><retEvento versao=\"1.00\"><infEvento><tpAmb>2</tpAmb>"
           "<verAplic>SP_EVENTOS_PL_100</verAplic><cOrgao>35</cOrgao><cStat>135</cStat><xMotivo>Evento registrado e "
           "vinculado a NF-e</xMotivo><chNFe>" + key + "</chNFe><tpEvento>" + code +
           "</tpEvento><nSeqEvento>1</nSeqEvento><dhRegEvento>" + when + "</dhRegEvento><nProt>13527" +
           FormatFloatDigits(number, 10) + "</nProt></infEvento></retEvento></procEventoNFe>";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 && argc != 7) {
        std::fprintf(stderr,
                     "usage: make-demo-invoices INVOICE_FOLDER EVENT_FOLDER STAGING_FOLDER COUNT [PFX PASSWORD]\n");
        return 2;
    }
    try {
        const fs::path invoices = argv[1], events = argv[2], staging = argv[3];
        const int count = StrToIntDef(argv[4], -1);
        if (count < 0 || count > 100000) throw std::runtime_error("COUNT must be 0 to 100000");
        const std::string password = argc == 7 ? argv[6] : "demo1234";
        const std::string pfx = argc == 7 ? argv[5] : MakeCertificate(staging / "certificado", password);
        const std::unique_ptr<TDFeSSL> signer = sample::InvoiceSigner(pfx, password);
        const TFileLayout invoiceLayout{invoices.string(), true, false};
        const TFileLayout eventLayout{events.string(), true, false};
        struct Kind {
            const char* name;
            int copies;
            bool address, inbound, carrier, inFolder;
        };
        const Kind kinds[] = {{"normal", count, true, false, false, true},
                              {"sem-email", 1, false, false, false, true},
                              {"sem-xml", 1, true, false, false, false},
                              {"chave-ruim", 1, true, false, false, true},
                              {"cancelada", 1, true, false, false, true},
                              {"devolucao", 1, true, true, false, true},
                              {"transportadora", 1, false, false, true, true},
                              {"carta", 1, true, false, false, true}};
        int number = 1;
        for (const Kind& kind : kinds) {
            for (int i = 0; i < kind.copies; ++i, ++number) {
                TNFe nfe;
                FillInvoice(nfe, number, kind.address, kind.inbound, kind.carrier);
                std::string key;
                const std::string xml = sample::SignProcessedInvoice(*signer, ProcessedInvoice(nfe, number, key));
                std::string month;
                AccessKeyMonthFolder(key, month);
                WriteText(staging / kind.name / (key + "-nfe.xml"), xml);
                if (kind.inFolder) WriteText(InvoiceXmlFileName(invoiceLayout, key, month), xml);
                const std::string kindName = kind.name;
                if (kindName == "cancelada")
                    WriteText(EventFileName(eventLayout, month, kCancellationEventCode, key, "01"),
                              EventDocument(key, kCancellationEventCode, "Cancelamento",
                                            "<nProt>13526" + FormatFloatDigits(number, 10) +
                                                "</nProt><xJust>Pedido cancelado pelo cliente.</xJust>",
                                            number));
                if (kindName == "carta")
                    WriteText(EventFileName(eventLayout, month, kCorrectionLetterEventCode, key, "01"),
                              EventDocument(key, kCorrectionLetterEventCode, "Carta de Correcao",
                                            "<xCorrecao>Correcao do endereco do destinatario.</xCorrecao>", number));
                std::printf("%s %d %s\n", kind.name, number, key.c_str());
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make-demo-invoices: %s\n", e.what());
        return 1;
    }
    return 0;
}
