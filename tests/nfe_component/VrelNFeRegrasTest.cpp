// The NF-e component's rules: status-code sets and the invoice getters,
// access-key consistency, layouts and schema names, the contingency key and
// the NFC-e QR-code text (both against Python), and the services-table
// lookups that this build does not have yet.
#include <gtest/gtest.h>

#include <string>

#include "NFeComponentSupport.h"
#include "nfe_model/VrelDFeException.h"
#include "platform/DateTime.h"
#include "platform/FileSystem.h"

namespace vrel {
namespace {

using test::ComponenteNFe;

TEST(VrelNFeRegras, StatusSetsAndInvoiceGetters) {
    ComponenteNFe c;
    NotaFiscal& nota = *c.Notas().Add();
    struct Caso {
        int cStat;
        bool confirmada, cancelada;
    } casos[] = {{0, false, false},   {100, true, false},  {101, false, true}, {110, true, false},
                 {135, false, true},  {150, true, false},  {151, false, true}, {155, false, true},
                 {301, true, false},  {302, true, false},  {303, true, false}, {204, false, false}};
    // One invoice serves every row, so the getters must read procNFe as it stands at each call and
    // keep no earlier answer. The confirmed set also takes in 110, 301, 302 and 303, while 0 and
    // 204 belong to neither set, so "not confirmed" does not mean "cancelled".
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.cStat);
        EXPECT_EQ(TVrelNFe::CstatConfirmada(caso.cStat), caso.confirmada);
        EXPECT_EQ(TVrelNFe::CstatProcessado(caso.cStat), caso.confirmada);
        EXPECT_EQ(TVrelNFe::CstatCancelada(caso.cStat), caso.cancelada);
        nota.NFe().procNFe.cStat = caso.cStat;
        nota.NFe().procNFe.xMotivo = "motivo " + std::to_string(caso.cStat);
        EXPECT_EQ(nota.cStat(), caso.cStat);
        EXPECT_EQ(nota.Confirmada(), caso.confirmada);
        EXPECT_EQ(nota.Processada(), caso.confirmada);
        EXPECT_EQ(nota.Cancelada(), caso.cancelada);
        EXPECT_EQ(nota.Msg(), "motivo " + std::to_string(caso.cStat));
    }
}

// The environment and emission form are set before Add and must show up in the new invoice. The
// model is switched afterwards and checked on a second invoice, which must come out as 65 where
// the first was 55.
TEST(VrelNFeRegras, NewInvoiceDefaults) {
    ComponenteNFe c;
    c.nfe->Configuracoes().WebServices().SetAmbiente(taHomologacao);
    c.nfe->Configuracoes().Geral().SetFormaEmissao(teContingencia);
    const TNFe& nfe = c.Notas().Add()->NFe();
    EXPECT_EQ(nfe.Ide.modelo, 55);
    EXPECT_DOUBLE_EQ(nfe.infNFe.Versao(), 4.0);
    EXPECT_EQ(nfe.Ide.verProc, "VrelNFe");
    EXPECT_EQ(nfe.Ide.tpAmb, taHomologacao);
    EXPECT_EQ(nfe.Ide.tpEmis, teContingencia);
    EXPECT_EQ(nfe.Ide.tpNF, tnSaida);
    EXPECT_EQ(nfe.Ide.indPag, ipVista);
    EXPECT_EQ(nfe.Emit.EnderEmit.cPais, 1058);
    EXPECT_EQ(nfe.Emit.EnderEmit.xPais, "BRASIL");
    EXPECT_EQ(nfe.Emit.EnderEmit.nro, "SEM NUMERO");
    EXPECT_EQ(nfe.Dest.EnderDest.cPais, 1058);
    c.nfe->Configuracoes().Geral().SetModeloDF(moNFCe);
    EXPECT_EQ(c.Notas().Add()->NFe().Ide.modelo, 65);
}

TEST(VrelNFeRegras, ConferirChaveAcessoComparesEveryPart) {
    ComponenteNFe c;
    NotaFiscal& nota = *c.Notas().Add();
    TNFe& nfe = nota.NFe();
    // The ID is "NFe" plus 44 digits that match these fields: 35, 1808 (year and month),
    // 34128745000152, 55, 001, 000047649, 1, 55280694 and the check digit 2. Series and number are
    // zero-padded in the key, so changing a field here means changing its slice of the ID as well.
    const auto preencher = [&] {
        nfe.Ide.cUF = 35;
        nfe.Ide.dEmi = EncodeDate(2018, 8, 20);
        nfe.Emit.CNPJCPF = "34128745000152";
        nfe.Ide.modelo = 55;
        nfe.Ide.serie = 1;
        nfe.Ide.nNF = 47649;
        nfe.Ide.tpEmis = teNormal;
        nfe.Ide.cNF = 55280694;
        nfe.infNFe.ID = "NFe35180834128745000152550010000476491552806942";
    };
    preencher();
    EXPECT_TRUE(nota.ConferirChaveAcesso());
    struct Caso {
        const char* parte;
        void (*mudar)(TNFe&);
    } casos[] = {
        {"state", [](TNFe& n) { n.Ide.cUF = 41; }},
        {"year", [](TNFe& n) { n.Ide.dEmi = EncodeDate(2019, 8, 20); }},
        {"month", [](TNFe& n) { n.Ide.dEmi = EncodeDate(2018, 9, 20); }},
        {"issuer", [](TNFe& n) { n.Emit.CNPJCPF = "34128745000153"; }},
        {"model", [](TNFe& n) { n.Ide.modelo = 65; }},
        {"series", [](TNFe& n) { n.Ide.serie = 2; }},
        {"number", [](TNFe& n) { n.Ide.nNF = 47650; }},
        {"emission type", [](TNFe& n) { n.Ide.tpEmis = teContingencia; }},
        {"numeric code", [](TNFe& n) { n.Ide.cNF = 55280695; }},
    };
    // Refilling before each change leaves exactly one field at odds with the key. Without it, the
    // first mismatch would stay in place and every later row would pass whatever its own field
    // did.
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.parte);
        preencher();
        caso.mudar(nfe);
        EXPECT_FALSE(nota.ConferirChaveAcesso());
    }
    // The check digit is not compared; the day is not in the key.
    preencher();
    // The last digit goes from 2 to 0 and the day from 20 to 1. August 2018 still gives 1808, so
    // the key must still be accepted.
    nfe.infNFe.ID = "NFe35180834128745000152550010000476491552806940";
    nfe.Ide.dEmi = EncodeDate(2018, 8, 1);
    EXPECT_TRUE(nota.ConferirChaveAcesso());
}

TEST(VrelNFeRegras, LayoutsAndSchemas) {
    struct CasoAut {
        TvogVersaoDF versao;
        TvogModeloDF modelo;
        int uf;
        bool esperado;
    } autorizacao[] = {{ve200, moNFe, 35, false}, {ve300, moNFe, 35, false}, {ve310, moNFe, 35, true},
                       {ve310, moNFCe, 13, false}, {ve310, moNFCe, 35, true}, {ve310, moNFe, 13, true},
                       {ve400, moNFCe, 13, true},  {ve400, moNFe, 43, true}};
    // Layouts 2.00 and 3.00 give false. In 3.10 the answer depends on model and state together:
    // model 65 is refused for state 13 but accepted for 35, and model 55 is accepted for 13. In
    // 4.00 that exception is gone.
    for (const auto& caso : autorizacao) {
        SCOPED_TRACE(std::to_string(caso.versao) + "/" + std::to_string(caso.modelo) + "/" + std::to_string(caso.uf));
        EXPECT_EQ(TVrelNFe::EhAutorizacao(caso.versao, caso.modelo, caso.uf), caso.esperado);
    }

    // The blanks around the code are deliberate: the event type must be recognised with spaces
    // inside its tag.
    const auto evento = [](const char* codigo) {
        return std::string("<envEvento><evento><infEvento Id=\"x\"><tpEvento> ") + codigo +
               " </tpEvento></infEvento></evento></envEvento>";
    };
    struct CasoSchema {
        std::string xml;
        TSchemaNFe esperado;
    } schemas[] = {
        {"<NFe><infNFe Id=\"NFe1\"/></NFe>", schNfe},
        {"<cancNFe><infCanc/></cancNFe>", schcancNFe},
        {"<inutNFe><infInut/></inutNFe>", schInutNFe},
        {"<qualquer/>", schNfe},
        {evento("110111"), schEnvEventoCancNFe},
        {evento("210200"), schEnvConfRecebto},
        {evento("210210"), schEnvConfRecebto},
        {evento("210220"), schEnvConfRecebto},
        {evento("210240"), schEnvConfRecebto},
        {evento("110140"), schEnvEPEC},
        {evento("110110"), schEnvCCe},
        {evento("999999"), schEnvCCe},
    };
    // Two rows pin the fallbacks: an unknown root element gives schNfe, and an unknown event code
    // such as 999999 gives schEnvCCe, not an error. The four 2102xx codes share a single schema.
    for (const auto& caso : schemas) {
        SCOPED_TRACE(caso.xml);
        EXPECT_EQ(TVrelNFe::IdentificaSchema(caso.xml), caso.esperado);
    }
}

TEST(VrelNFeRegras, SchemaFilesOfTheOfficialPackage) {
    VREL_REQUIRE_PATH(test::SchemasDir() / "PL_009_V4");
    ComponenteNFe c;
    const std::string pasta = c.nfe->Configuracoes().Arquivos().PathSchemas();
    EXPECT_EQ(c.nfe->GerarNomeArqSchema(LayNfeAutorizacao, 4.0), pasta + "nfe_v4.00.xsd");
    EXPECT_EQ(c.nfe->GerarNomeArqSchema(LayNfeStatusServico, 4.0), pasta + "consStatServ_v4.00.xsd");
    // The lookup is given the service name in lower case, and an unknown name yields an empty
    // string, not an exception.
    EXPECT_EQ(c.nfe->NomeSchemaDoServico("nfeconsultaprotocolo"), "consSitNFe");
    EXPECT_EQ(c.nfe->NomeSchemaDoServico("ServicoDesconhecido"), "");

    // The model goes into the file name for this event, e110140NFe for 55 and e110140NFCe for 65,
    // while e110110 carries no model. The version is written with two decimals, and version 0
    // gives an empty name.
    const std::string epec = c.nfe->GerarNomeArqSchemaEvento(schEnvEPEC, 1.0);
    EXPECT_EQ(epec, pasta + "e110140NFe_v1.00.xsd");
    EXPECT_TRUE(FileExists(epec));
    EXPECT_EQ(c.nfe->GerarNomeArqSchemaEvento(schEnvCCe, 1.0), pasta + "e110110_v1.00.xsd");
    EXPECT_TRUE(FileExists(c.nfe->GerarNomeArqSchemaEvento(schEnvCCe, 1.0)));
    EXPECT_EQ(c.nfe->GerarNomeArqSchemaEvento(schEnvEPEC, 0), "");
    c.nfe->Configuracoes().Geral().SetModeloDF(moNFCe);
    EXPECT_EQ(c.nfe->GerarNomeArqSchemaEvento(schEnvEPEC, 1.0), pasta + "e110140NFCe_v1.00.xsd");
}

TEST(VrelNFeRegras, ContingencyChoosesTheSharedAuthorityOfTheTable) {
    VREL_REQUIRE_PATH(test::SchemasDir() / "PL_009_V4");
    ComponenteNFe c;
    // This test writes no file at that path, and the addresses below are expected all the same.
    c.nfe->Configuracoes().Arquivos().SetIniServicos((c.pasta / "nenhum.ini").string());
    c.nfe->Configuracoes().WebServices().SetUF("SP");
    struct Caso {
        TvogTipoEmissao forma;
        std::string url;
    };
    const Caso casos[] = {
        {teNormal, "https://homologacao.nfe.fazenda.sp.gov.br/ws/nfeautorizacao4.asmx"},
        {teSVCAN, "https://hom.sefazvirtual.fazenda.gov.br/NFeAutorizacao4/NFeAutorizacao4.asmx"},
        {teSVCRS, "https://nfe-homologacao.svrs.rs.gov.br/ws/NfeAutorizacao/NFeAutorizacao4.asmx"},
    };
    for (const Caso& caso : casos) {
        c.nfe->Configuracoes().Geral().SetFormaEmissao(caso.forma);
        double versao = 0;
        // The outputs start with values that cannot be right, so a call that left one untouched
        // would fail. The service and action names must come back empty, not merely unchanged.
        std::string url = "x", servico = "y", acao = "z";
        c.nfe->LerServicoDeParams(LayNfeAutorizacao, versao, url, servico, acao);
        EXPECT_EQ(url, caso.url);
        EXPECT_DOUBLE_EQ(versao, 4.0);
        EXPECT_TRUE(servico.empty() && acao.empty());
    }
    EXPECT_EQ(c.nfe->LerVersaoDeParams(LayNfeAutorizacao), "4.00");
    // The state is an argument here: 43 must win over the SP set in the configuration.
    EXPECT_EQ(c.nfe->GetURLConsultaNFCe(43, taHomologacao, 4.0), "www.sefaz.rs.gov.br/nfce/consulta");
}

// Contingency key of the model against the same rule computed in Python.
std::string ChaveContingenciaPython(const std::string& uf2, const std::string& tp, const std::string& doc14,
                                    long long centavos, bool icms, bool st, int dia) {
    // The body has 35 digits: state 2, emission 1, document 14, cents 14, two flags (1 for yes, 2
    // for no) and day 2. Each is multiplied by the weight in its position; zip stops at the
    // shorter string, so body and weights must stay equally long. The sum modulo 11 gives the
    // check digit, 0 for remainders 0 and 1, otherwise 11 minus the remainder. For the first key
    // below the sum is 460, the remainder 9 and the digit 2.
    const std::string programa =
        "import sys\n"
        "uf,tp,doc,cent,icms,st,dia=sys.argv[1:]\n"
        "corpo=uf+tp+doc+str(int(cent)).zfill(14)[-14:]+('1' if icms=='1' else '2')+('1' if st=='1' else '2')+"
        "dia.zfill(2)\n"
        "pesos='43298765432987654329876543298765432'\n"
        "s=sum(int(a)*int(b) for a,b in zip(corpo,pesos))\n"
        "r=s%11\n"
        "print(corpo+str(0 if r<2 else 11-r),end='')\n";
    return test::RunCommand("/usr/bin/python3 -c " + test::ShellQuote(programa) + " " + uf2 + " " + tp + " " + doc14 +
                            " " + std::to_string(centavos) + " " + (icms ? "1" : "0") + " " + (st ? "1" : "0") + " " +
                            std::to_string(dia))
        .output;
}

TEST(VrelNFeRegras, ContingencyKeyAgainstPython) {
    VREL_REQUIRE_PROGRAM("/usr/bin/python3");
    ComponenteNFe c;
    TNFe nfe;
    nfe.Ide.tpNF = tnSaida;
    // The two municipalities lie in different states, so the key's first two digits show which one
    // was used: 35 from the recipient for an outgoing invoice, 41 from the issuer for an incoming
    // one.
    nfe.Dest.EnderDest.cMun = 3550308;
    nfe.Dest.EnderDest.UF = "SP";
    nfe.Emit.EnderEmit.cMun = 4106902;
    nfe.Ide.tpEmis = teFSDA;
    // The blanks must be trimmed and the eleven digits padded to fourteen, giving 00052998224725.
    nfe.Dest.CNPJCPF = " 52998224725 ";
    // Half a cent must round up: 1234.565 becomes 123457. Rounding to the even cent would give
    // 123456 and another key.
    nfe.Total.ICMSTot.vNF = Currency(1234.565);
    nfe.Total.ICMSTot.vICMS = Currency(10);
    nfe.Ide.dEmi = EncodeDate(2018, 8, 7);
    std::string chave = c.nfe->GerarChaveContingencia(nfe);
    EXPECT_EQ(chave.size(), 36u);
    EXPECT_EQ(chave, ChaveContingenciaPython("35", "5", "00052998224725", 123457, true, false, 7));

    // Incoming invoice: the issuer's municipality; normal emission: "0".
    nfe.Ide.tpNF = tnEntrada;
    nfe.Ide.tpEmis = teNormal;
    nfe.Total.ICMSTot.vST = Currency(1);
    EXPECT_EQ(c.nfe->GerarChaveContingencia(nfe),
              ChaveContingenciaPython("41", "0", "00052998224725", 123457, true, true, 7));

    // Foreign recipient: "99" and fourteen zeros.
    nfe.Dest.EnderDest.UF = "EX";
    // The invoice is still incoming and still has its document number, so "EX" must override both
    // the issuer's state and the recipient's digits.
    nfe.Ide.tpEmis = teSVCRS;
    chave = c.nfe->GerarChaveContingencia(nfe);
    EXPECT_EQ(chave.substr(0, 2), "99");
    EXPECT_EQ(chave.substr(3, 14), std::string(14, '0'));
    EXPECT_EQ(chave, ChaveContingenciaPython("99", "7", std::string(14, '0'), 123457, true, true, 7));
}

TEST(VrelNFeRegras, QRCodeVersionByLayout) {
    struct Caso {
        TvogVersaoQrCode pedido;
        TvogVersaoDF layout;
        TvogVersaoQrCode esperado;
    } casos[] = {{veqr200, ve310, veqr000}, {veqr100, ve200, veqr000}, {veqr000, ve400, veqr100},
                 {veqr100, ve400, veqr100}, {veqr200, ve400, veqr200}};
    // Below layout 4.00 the result is veqr000 whatever was asked for. In 4.00 a request for
    // veqr000 is raised to veqr100 and the others are kept.
    for (const auto& caso : casos) EXPECT_EQ(TVrelNFe::AjustarVersaoQRCode(caso.pedido, caso.layout), caso.esperado);
}

// An empty csc makes the token come from the key, and an empty destinatario leaves cDest out of
// the version 1 text.
struct CasoQR {
    const char* nome;
    TvogVersaoQrCode versao;
    std::string base;
    int cUF;
    std::string chave;
    std::string csc;
    std::string destinatario;
};

// The QR-code text computed by Python with hashlib.
std::string QRCodePython(const CasoQR& caso, const std::string& dhEmi, const std::string& digest) {
    // The token enters the SHA-1 input but not the printed text. Without a CSC it is built from
    // key digits 7 to 14, "20", the key's year and the identifier from its third character:
    // 336576772018 in version 2, where the identifier is "12", and 3365767720180012 in version 1,
    // where it is "000012". A 9 at key index 34 marks the offline form, which adds day, total and
    // digest. Date and digest are hex of their characters, in lower case for states 35, 41 and 50.
    const std::string programa =
        "import sys,hashlib,binascii\n"
        "ver,base,cuf,chave,idc,csc,dest,dh,dig=sys.argv[1:]\n"
        "hx=lambda s: binascii.hexlify(s.encode()).decode().upper()\n"
        "dhx,digx=hx(dh),hx(dig)\n"
        "if cuf in ('35','41','50'): dhx,digx=dhx.lower(),digx.lower()\n"
        "n=int(idc)\n"
        "tid=str(n) if ver=='2' else str(n).zfill(6)\n"
        "tok=csc if csc!='-' else chave[6:14]+'20'+chave[2:4]+tid[2:6]\n"
        "if ver=='2':\n"
        "  p=chave+'|2|2|'\n"
        "  if chave[34]=='9': p+=dh[8:10]+'|150.00|'+digx+'|'\n"
        "  h=hashlib.sha1((p+tid+tok).encode()).hexdigest().upper()\n"
        "  print(base+('' if '?p=' in base else '?p=')+p+tid+'|'+h,end='')\n"
        "else:\n"
        "  p='chNFe='+chave+'&nVersao=100&tpAmb=2'+('&cDest='+dest if dest!='-' else '')+'&dhEmi='+dhx+"
        "'&vNF=150.00&vICMS=12.34&digVal='+digx+'&cIdToken='\n"
        "  h=hashlib.sha1((p+tid+tok).encode()).hexdigest().upper()\n"
        "  print(base+('&' if '?' in base else '?')+p+tid+'&cHashQRCode='+h,end='')\n";
    // Empty values travel as "-", because an unquoted empty argument would vanish in the shell and
    // shift those after it. The identifier 12 is fixed here and must agree with the IdCSC set in
    // the test.
    return test::RunCommand("/usr/bin/python3 -c " + test::ShellQuote(programa) + " " +
                            (caso.versao == veqr200 ? "2" : "1") + " " + test::ShellQuote(caso.base) + " " +
                            std::to_string(caso.cUF) + " " + caso.chave + " 12 " +
                            (caso.csc.empty() ? "-" : caso.csc) + " " +
                            (caso.destinatario.empty() ? "-" : caso.destinatario) + " " + test::ShellQuote(dhEmi) +
                            " " + test::ShellQuote(digest))
        .output;
}

TEST(VrelNFeRegras, QRCodeTextAgainstPython) {
    VREL_REQUIRE_PROGRAM("/usr/bin/python3");
    // The two keys differ only in the emission digit at index 34, 1 against 9, which selects the
    // short or the long version 2 text.
    const std::string online = "29181033657677000156650010001654391001654399";
    const std::string offline = "29181033657677000156650010001654399001654399";
    const CasoQR casos[] = {
        {"v2 online", veqr200, "https://x.example/qrcode", 29, online, "CSC-123", ""},
        {"v2 offline", veqr200, "https://x.example/qrcode?p=", 29, offline, "CSC-123", ""},
        {"v2 without CSC", veqr200, "https://x.example/qrcode", 29, online, "", ""},
        {"v1 with query", veqr100, "https://x.example/qr?a=1", 35, online, "CSC-123", "52998224725"},
        {"v1 plain, no CSC", veqr100, "https://x.example/qr", 43, offline, "", ""},
    };
    const TDateTime emissao = EncodeDate(2018, 10, 5) + EncodeTime(14, 30, 15, 0);
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        TDadosQRCode dados;
        dados.VersaoQRCode = caso.versao;
        dados.CUF = caso.cUF;
        dados.TipoAmbiente = taHomologacao;
        dados.ChaveNFe = caso.chave;
        dados.Destinatario = caso.destinatario;
        dados.DataHoraEmissao = emissao;
        // The Python program has 150.00 and 12.34 written into it, so these totals can only change
        // together with it.
        dados.ValorTotalNF = 150;
        dados.ValorTotalICMS = 12.34;
        dados.DigestValue = "aGVsbG8gd29ybGQ=";
        dados.IdCSC = "000012";
        dados.CSC = caso.csc;
        const std::string texto = MontarURLQRCode(caso.base, dados);
        // The expected date text comes from the component's own helpers, so the comparison covers
        // how the date is placed and encoded, not whether the zone offset is right.
        const std::string dhEmi = DateTimeWithZone(TimeZoneOffsetForState(UfAbbrevByCode(caso.cUF), emissao), emissao);
        EXPECT_EQ(texto, QRCodePython(caso, dhEmi, dados.DigestValue));
        // One base address already ends in "?p=" and must not get a second one. Equal first and
        // last positions prove that, since the comparison above has already shown it to be
        // present.
        if (caso.versao == veqr200) {
            EXPECT_EQ(texto.find("?p="), texto.rfind("?p="));
        }
    }
}

}  // namespace
}  // namespace vrel
