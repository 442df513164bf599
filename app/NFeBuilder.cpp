/*
 * Turns the database rows stored under one order number into a filled electronic invoice, and
 * books a failure when the rows are missing or an exception stops the work. The entry function
 * empties the component's invoice list, adds one invoice and hands it to a builder, which walks
 * the tables in a fixed order through a single shared query object. Later steps depend on earlier
 * ones: the direction, the issuer's tax regime, the invoice number and the batches must be known
 * before references, items and instalments are built. Helpers look up municipality codes in text
 * files, simplify product text and derive the numeric code from the invoice number.
 */
#include "app/NFeBuilder.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <vector>

#include "app/CommandReplies.h"
#include "app/FailureBooking.h"
#include "app/ProcessMessages.h"
#include "foundation/FiscalCodes.h"
#include "foundation/ItemTaxCodes.h"
#include "foundation/PaymentCodes.h"
#include "foundation/VrelUtil_Strings.h"
#include "foundation/vogAuxiliar.h"
#include "nfe_component/VrelNFe.h"
#include "nfe_component/VrelNFeNotasFiscais.h"
#include "nfe_model/vogConversaoNFe.h"
#include "platform/Convert.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "platform/db/SQLQuery.h"

namespace vrel {

namespace {

// Typed reads of one column of the current row; NULL reads as empty text, 0
// or date 0.
class TRow {
public:
    // Holds a reference to the query and copies nothing, so a TRow shows whatever row the query
    // stands on at the moment of the call. After the query moves or is reopened, the same TRow
    // reads the new row.
    explicit TRow(TSQLQuery& query) : q_(query) {}
    std::string Text(std::string_view column) const { return q_.FieldByName(column).AsString(); }
    std::string Trimmed(std::string_view column) const {
        const TField& field = q_.FieldByName(column);
        const TSQLValue& value = field.Value();
        // Text is trimmed straight from the stored value; the other kinds are first turned into
        // text by the field.
        return value.Kind == svText ? Trim(value.Text) : Trim(field.AsString());
    }
    // The 64-bit column value is narrowed here, so columns that can exceed an int must be read
    // with Int64, as the volume count in Transport is.
    int Int(std::string_view column) const { return static_cast<int>(q_.FieldByName(column).AsInteger()); }
    std::int64_t Int64(std::string_view column) const { return q_.FieldByName(column).AsInteger(); }
    Currency Money(std::string_view column) const { return q_.FieldByName(column).AsCurrency(); }
    TDateTime Date(std::string_view column) const { return q_.FieldByName(column).AsDateTime(); }
    double Float(std::string_view column) const { return q_.FieldByName(column).AsFloat(); }
    bool IsNull(std::string_view column) const { return q_.FieldByName(column).IsNull(); }
    // A numeric column as its shortest decimal text ("0", "10", "60").
    std::string Decimal(std::string_view column) const {
        // Tax situation codes may arrive as integer, floating point or text depending on the
        // column type. All three must end as the same text, because the code tables compare
        // strings: integer 60, float 60.0 and text " 60 " all give "60".
        const TSQLValue& v = q_.FieldByName(column).Value();
        if (v.Kind == svInteger) return std::to_string(v.Integer);
        if (v.Kind == svFloat) {
            // The shortest form of a double needs at most 24 characters, so 32 leave room and the
            // result's error code needs no check. to_chars also ignores the locale, so the decimal
            // separator is a point.
            char buffer[32];
            const auto result = std::to_chars(buffer, buffer + sizeof buffer, v.Float);
            return std::string(buffer, result.ptr);
        }
        return Trim(v.Text);
    }

private:
    TSQLQuery& q_;
};

// An unknown code gives the enumeration's first value (for the ICMS
// situation that is "00", so a CST of 0 read as "0" is situation 00).
template <typename F>
auto Code(F convert, const std::string& text) {
    bool ok = false;
    const auto value = convert(ok, text);
    return ok ? value : static_cast<decltype(value)>(0);
}

// The marker "#-#" separates parts of a stored text: "a#-#b" becomes "a; b".
std::string HashDashToSemicolon(const std::string& text) { return ReplaceAll(text, "#-#", "; "); }

// Rewrites 55 to 1058 and passes other values through, 0 included. Address applies it to issuer
// and recipient; Place takes its country code as stored.
int CountryCode(int value) { return value == 55 ? 1058 : value; }

// A number kept in a text column (CEP, country code): empty or NULL is 0,
// which the writer leaves out; any other text must be a number.
int NumberOrZero(const std::string& trimmed) { return trimmed.empty() ? 0 : StrToInt(trimmed); }

// Serves one build of one invoice. Its single query_ is reopened for each table, so a step must
// finish with its rows, or copy what it needs, before the next step opens. The connection, the
// component and the environment are held by reference and must outlive the builder.
class TBuilder {
public:
    TBuilder(TVrelNFe& nfe, TSQLConnection& connection, int databaseType, std::string numord,
             const TNFeBuilderEnvironment& environment)
        : component_(nfe), connection_(connection), databaseType_(databaseType), numord_(std::move(numord)),
          quoted_(QuotedStr(numord_)), env_(environment), query_(connection) {}

    // Fills the invoice; the failure code (1 no invoice row, 2 no item) or 0.
    int Build(TNFe& nfe, int environmentCode) {
        Open(query_, "select * from dadosnotanfe where numord = " + quoted_);
        if (query_.Eof()) return 1;
        const TRow row(query_);
        Header(nfe, row, environmentCode);
        Issuer(nfe, row);
        Recipient(nfe, row);
        Totals(nfe, row);
        // These three values are copied out now because Places reopens query_, after which row no
        // longer reads the invoice header. Instalments and AuthorisedParties need them much later.
        const int cuf = row.Int("cuf");
        const int tpemis = row.Int("tpemis");
        const Currency vnf = row.Money("vnf");
        Places(nfe);
        References(nfe);
        ReadBatches();
        Open(query_, "select * from dadositemnfe where numord = " + quoted_ + " order by nitem");
        if (query_.Eof()) return 2;
        for (; !query_.Eof(); query_.Next()) {
            ProcessMessages();
            Item(nfe, TRow(query_));
        }
        Transport(nfe);
        Payments(nfe);
        Instalments(nfe, vnf);
        Observations(nfe);
        AuthorisedParties(nfe, cuf, tpemis);
        return 0;
    }

private:
    // Reuses one query object: the previous result is closed before the new text is set. Rows read
    // through the same query are gone after this call.
    static void Open(TSQLQuery& query, const std::string& sql) {
        query.Close();
        query.SetSQL(sql);
        query.Open();
    }

    // The batches of every item, read before the items: a connection that runs
    // one statement at a time (SQL Server without multiple active result
    // sets) cannot read them while the item rows are open.
    void ReadBatches() {
        // The rows are grouped by ritem, which Item later matches against nitem. An item may own
        // several batches, and they keep the order in which the database returned them.
        Open(query_, "select ritem, nlote, qlote, dfab, dval from dadoslotenfe where numord = " + quoted_);
        for (; !query_.Eof(); query_.Next()) {
            ProcessMessages();
            const TRow row(query_);
            batches_[row.Int("ritem")].push_back(
                TBatch{row.Text("nlote"), row.Money("qlote"), row.Date("dfab"), row.Date("dval")});
        }
    }

    // A code the row lacks comes from the state's municipality file, read
    // once per name and state in a build (issuer, recipient and places often
    // share a town).
    int Municipality(int code, const std::string& name, const std::string& uf) const {
        if (code > 0) return code;
        // The line break between name and state keeps different pairs apart: without a separator,
        // "AB" with "C" and "A" with "BC" would share one key.
        const std::string key = name + '\n' + uf;
        const auto known = municipalities_.find(key);
        if (known != municipalities_.end()) return known->second;
        const int found = MunicipalityCodeFromFile(env_.programFolder, name, uf);
        // A result of 0 is cached as well, so a missing file or an unknown town is looked up once
        // per build. An exception from the lookup skips this line and ends the build.
        municipalities_.emplace(key, found);
        return found;
    }

    // Fills the identification group and also sets the emission form on the component itself, so
    // the component's configuration and the invoice both follow the row's tpemis. The environment
    // is taken from the argument and not from the row.
    void Header(TNFe& nfe, const TRow& row, int environmentCode) {
        component_.Configuracoes().Geral().SetFormaEmissao(
            Code(CodeToTipoEmissao, std::to_string(row.Int("tpemis"))));
        TIde& ide = nfe.Ide;
        ide.natOp = row.Trimmed("natop");
        ide.nNF = row.Int("nnf");
        // The code is computed from the number alone, so building the same invoice again gives the
        // same cNF.
        ide.cNF = DeriveNumericCode(ide.nNF);
        ide.modelo = row.Int("mod");
        ide.serie = row.Int("serie");
        ide.dEmi = row.Date("demi");
        ide.dSaiEnt = row.Date("dsaient");
        ide.hSaiEnt = row.Date("hsaient");
        ide.tpAmb = Code(CodeToTipoAmbiente, std::to_string(environmentCode));
        ide.tpImp = Code(CodeToTipoImpressao, "1");
        ide.idDest = Code(CodeToDestinoOperacao, std::to_string(row.Int("iddest")));
        ide.indFinal = Code(CodeToConsumidorFinal, std::to_string(row.Int("indfinal")));
        ide.indPres = Code(CodeToPresencaComprador, std::to_string(row.Int("indpres")));
        // Zero means an inbound invoice and any other number an outbound one. A NULL column reads
        // as 0 and therefore counts as inbound.
        ide.tpNF = row.Int("tpnf") != 0 ? tnSaida : tnEntrada;
        const std::string tpemis = row.Trimmed("tpemis");
        ide.tpEmis = Code(CodeToTipoEmissao, tpemis);
        // The justification and the time of entering contingency go with every emission type
        // except "1"; for "1" both fields stay as the model created them.
        if (tpemis != "1") {
            ide.xJust = row.Text("xjust");
            ide.dhCont = row.Date("dhcont");
        }
        ide.finNFe = Code(CodeToFinalidadeNFe, row.Trimmed("finnfe"));
        ide.verProc = "Zorv: " + env_.versionText;
        ide.cUF = row.Int("cuf");
        ide.cMunFG = row.Int("cmunfg");
        if (env_.technician.enabled) {
            nfe.infRespTec.CNPJ = env_.technician.cnpj;
            nfe.infRespTec.xContato = env_.technician.contact;
            nfe.infRespTec.email = env_.technician.email;
            nfe.infRespTec.fone = env_.technician.phone;
            nfe.infRespTec.idCSRT = 0;
            nfe.infRespTec.hashCSRT.clear();
        }
        // Kept for ReferencesStatement, which chooses its joined tables by direction.
        outbound_ = ide.tpNF == tnSaida;
    }

    void Issuer(TNFe& nfe, const TRow& row) const {
        TEmit& emit = nfe.Emit;
        emit.CNPJCPF = row.Trimmed("cnpj");
        emit.IE = row.Trimmed("ie");
        emit.IM = row.Trimmed("im");
        emit.CNAE = row.Trimmed("cnae");
        emit.xNome = row.Trimmed("xnome");
        emit.xFant = row.Trimmed("xfan");
        emit.IEST = row.Trimmed("iest");
        const std::string crt = row.Trimmed("crt");
        // Only "1" and "2" are told apart; everything else, an empty column included, is the
        // normal regime. ItemIcms takes the CSOSN path for "1" alone, so "2" is taxed through the
        // CST codes like the normal regime.
        emit.CRT = crt == "1" ? crtSimplesNacional : crt == "2" ? crtSimplesExcessoReceita : crtRegimeNormal;
        TenderEmit& a = emit.EnderEmit;
        a.fone = row.Trimmed("fone");
        // Unlike the recipient's CEP, this one has no allowance for empty text: it goes straight
        // to StrToInt and must be a number.
        a.CEP = StrToInt(row.Trimmed("cep"));
        Address(a, row, "");
    }

    // The address columns issuer and recipient share; the recipient's carry the suffix "d".
    template <typename TAddress>
    void Address(TAddress& a, const TRow& row, const std::string& suffix) const {
        a.xLgr = row.Trimmed("xlgr" + suffix);
        a.xBairro = row.Trimmed("xbairro" + suffix);
        a.xMun = row.Trimmed("xmun" + suffix);
        a.UF = row.Trimmed("uf" + suffix);
        a.xPais = row.Trimmed("xpais" + suffix);
        // A blank number or complement leaves the field as the model created it instead of
        // overwriting it with empty text.
        if (!row.Trimmed("nro" + suffix).empty()) a.nro = row.Trimmed("nro" + suffix);
        if (!row.Trimmed("xcpl" + suffix).empty()) a.xCpl = row.Trimmed("xcpl" + suffix);
        // Must follow the assignments of xMun and UF, since both are the search key when the row
        // has no code.
        a.cMun = Municipality(row.Int("cmun" + suffix), a.xMun, a.UF);
        a.cPais = CountryCode(row.Int("cpais" + suffix));
    }

    void Recipient(TNFe& nfe, const TRow& row) const {
        TDest& dest = nfe.Dest;
        dest.CNPJCPF = row.Trimmed("cnpjd");
        dest.idEstrangeiro = row.Trimmed("idestrangeiro");
        dest.IE = row.Trimmed("ied");
        dest.xNome = row.Trimmed("xnomed");
        dest.Email = row.Trimmed("email");
        dest.indIEDest = Code(CodeToindIEDest, std::to_string(row.Int("indiedest")));
        if (!row.Trimmed("isuf").empty()) dest.ISUF = row.Trimmed("isuf");
        TenderDest& a = dest.EnderDest;
        a.CEP = NumberOrZero(row.Trimmed("cepd"));
        Address(a, row, "d");
        const std::string phone = row.Trimmed("foned");
        // Text of five characters or fewer is not taken as a phone number, and longer text is cut
        // to 14 characters.
        if (phone.size() > 5) a.fone = phone.substr(0, 14);
        // "EX" in the state column marks a recipient abroad; only then are the state and place of
        // embarkation filled.
        if (UpperCase(row.Trimmed("ufd")) == "EX") {
            nfe.exporta.UFSaidaPais = row.Trimmed("ufembarq");
            nfe.exporta.xLocExporta = row.Trimmed("xlocembarq");
        }
    }

    static void Totals(TNFe& nfe, const TRow& row) {
        TICMSTot& t = nfe.Total.ICMSTot;
        t.vBC = row.Money("vbc");
        t.vICMS = row.Money("vicms");
        t.vFCPUFDest = row.Money("vFCPUFDest");
        t.vICMSUFDest = row.Money("vICMSUFDest");
        t.vICMSUFRemet = row.Money("vICMSUFRemet");
        t.vBCST = row.Money("vbcst");
        t.vST = row.Money("vst");
        t.vProd = row.Money("vprod");
        t.vFrete = row.Money("vfrete");
        t.vSeg = row.Money("vseg");
        t.vDesc = row.Money("vdesc");
        t.vII = row.Money("vii");
        t.vIPI = row.Money("vipi");
        t.vPIS = row.Money("vpis");
        t.vCOFINS = row.Money("vcofins");
        t.vOutro = row.Money("voutro");
        t.vNF = row.Money("vnf");
        t.vICMSDeson = row.Money("vicmsdeson");
        t.vFCP = row.Money("vfcp");
        t.vFCPST = row.Money("vfcpst");
        t.vFCPSTRet = row.Money("vfcpstret");
        t.vIPIDevol = row.Money("vipidevol");
        // The approximate tax total is set to zero here, and Item does the same for each item, so
        // the two levels agree.
        t.vTotTrib = Currency();
        const std::string xml = row.Text("infcpl_xml");
        // The text in infcpl_xml takes precedence; infcpl is used when the former is NULL or only
        // blanks. The test looks at trimmed text, but the text passed on is untrimmed.
        nfe.InfAdic.infCpl = HashDashToSemicolon(Trim(xml).empty() ? row.Text("infcpl") : xml);
        nfe.InfAdic.infAdFisco = HashDashToSemicolon(row.Text("infadfisco"));
    }

    template <typename TPlace>
    void Place(TPlace& place, const TRow& row, bool pickup) const {
        place.xNome = row.Trimmed("xnome");
        place.xPais = row.Trimmed("xpais");
        place.Email = row.Trimmed("email");
        place.IE = row.Trimmed("ie");
        place.xLgr = row.Trimmed("xlgr");
        place.xBairro = row.Trimmed("xbairro");
        place.xMun = row.Trimmed("xmun");
        place.UF = row.Trimmed("uf");
        // A pickup place's number is padded to 14 digits, so one that lost its leading zero in the
        // table regains it. A delivery place's number stays as stored, so an 11-digit one keeps
        // its length.
        place.CNPJCPF = pickup ? ZeroFillLeft(row.Trimmed("cnpj"), 14) : row.Trimmed("cnpj");
        place.CEP = NumberOrZero(row.Trimmed("cep"));
        place.cPais = NumberOrZero(row.Trimmed("cpais"));
        place.fone = row.Text("fone");
        place.nro = row.Trimmed("nro").empty() ? std::string("SEM NUMERO") : row.Trimmed("nro");
        if (!row.Trimmed("xcpl").empty()) place.xCpl = row.Trimmed("xcpl");
        place.cMun = Municipality(row.Int("cmun"), place.xMun, place.UF);
    }

    void Places(TNFe& nfe) {
        Open(query_, "select * from dadoslocalnfe where numord = " + quoted_);
        for (; !query_.Eof(); query_.Next()) {
            ProcessMessages();
            const TRow row(query_);
            const std::string kind = row.Trimmed("tipolocal");
            // "E" is the delivery place and "R" the pickup place; rows of another kind are
            // ignored. The invoice holds one of each, so if a kind occurs twice, the row read last
            // overwrites the fields of the earlier one.
            if (kind == "E") Place(nfe.Entrega, row, false);
            if (kind == "R") Place(nfe.Retirada, row, true);
        }
    }

    // Builds three selects joined by UNION. The first takes rows whose RefNfe is filled and the
    // second those where it is empty, each joining the table that fits the invoice's direction;
    // the third finds coupon rows by numordnfsaida instead of numordnfcomplementar.
    std::string ReferencesStatement() const {
        const bool oracle = databaseType_ == 1;
        // All three selects must return the same columns in the same order for UNION to accept
        // them, so they share this text.
        const std::string columns =
            "select c.chavedeacessonfe, r.RefNfe,  r.nECF, nCOO, r.cUF, r.AAMM, r.CNPJ, r.IE, r.Serie, r.nNF, "
            "r.ModECF from referencianfcomplementar r left join ";
        // Oracle stores an empty string as NULL, and comparing with '' is then never true. Its
        // variant therefore tests the trimmed length, with Nvl turning the NULL length into 0.
        const std::string filled = oracle ? "Nvl(Length(Trim(r.RefNfe)),0) > 0" : "r.RefNfe != " + QuotedStr("");
        const std::string empty = oracle ? "Nvl(Length(Trim(r.RefNfe)),0) = 0" : "r.RefNfe = " + QuotedStr("");
        const std::string coupon = oracle ? "trim(r.RefNfe) = " + QuotedStr("RefECF") : "r.RefNfe = " + QuotedStr("RefECF");
        const std::string part1 =
            columns +
            (outbound_ ? "complementonfentra c on c.numord = r.numordnfentra" : "complementonfsaida c on c.numord = r.numordnfsaida") +
            " where r.numordnfcomplementar = " + quoted_ + " and " + filled;
        const std::string part2 =
            columns +
            (outbound_ ? "complementonfsaida c on c.numord = r.numordnfsaida" : "complementonfentra c on c.numord = r.numordnfentra") +
            " where r.numordnfcomplementar = " + quoted_ + " and " + empty;
        const std::string part3 = columns + "complementonfsaida c on c.numord = r.numordnfentra where r.numordnfsaida = " +
                                  quoted_ + " and " + coupon;
        // UNION, unlike UNION ALL, drops identical rows, so a coupon that both the first and the
        // third select return with equal columns is referenced once.
        return part1 + " UNION " + part2 + " UNION " + part3;
    }

    void References(TNFe& nfe) {
        Open(query_, ReferencesStatement());
        for (; !query_.Eof(); query_.Next()) {
            const TRow row(query_);
            TNFrefCollectionItem& ref = *nfe.Ide.NFref.New();
            const std::string key = row.Trimmed("chavedeacessonfe");
            const std::string kind = row.Trimmed("RefNfe");
            // Only a key of exactly 44 characters is taken. The left join gives NULL where no
            // related invoice exists, which fails this test. The kind "RefCTe" sends the key to
            // the CT-e field; any other kind sends it to the NF-e field.
            if (key.size() == 44) (kind == "RefCTe" ? ref.refCTe : ref.refNFe) = key;
            if (kind == "RefECF") {
                ref.RefECF.modelo = Code(CodeToECFModRef, row.Trimmed("ModECF"));
                ref.RefECF.nECF = row.Trimmed("nECF");
                ref.RefECF.nCOO = row.Trimmed("nCOO");
            } else if (kind == "RefNFP") {
                ref.RefNFP.cUF = 0;
                ref.RefNFP.AAMM.clear();
                ref.RefNFP.CNPJCPF.clear();
                ref.RefNFP.IE.clear();
                ref.RefNFP.modelo = "04";
                ref.RefNFP.serie = 1;
                ref.RefNFP.nNF = 0;
            } else if (kind == "RefNF") {
                ref.RefNF.cUF = StrToInt(row.Trimmed("cUF"));
                ref.RefNF.AAMM = row.Trimmed("AAMM");
                ref.RefNF.CNPJ = row.Trimmed("CNPJ");
                const std::string model = row.Trimmed("ModECF");
                // Model "03" is written as 1, while other models keep their numeric value, so "02"
                // gives 2. Text that is not a number is not accepted here, nor in the state,
                // series and number of this group.
                ref.RefNF.modelo = model == "03" ? 1 : StrToInt(model);
                ref.RefNF.serie = StrToInt(row.Trimmed("Serie"));
                ref.RefNF.nNF = StrToInt(row.Trimmed("nNF"));
            }
        }
    }

    // The helpers from here to SimpleCredit each copy one group of columns, and ItemIcms combines
    // them by tax situation. They are static because they depend only on the row and the target.
    static void Normal(TICMS& icms, const TRow& row) {
        icms.modBC = dbiMargemValorAgregado;
        icms.vBC = row.Money("vbc");
        icms.pICMS = row.Money("picms");
        icms.vICMS = row.Money("vicms");
    }
    static void Reduced(TICMS& icms, const TRow& row) {
        Normal(icms, row);
        icms.pRedBC = row.Money("predbc");
    }
    static void Substitution(TICMS& icms, const TRow& row) {
        // Only 6 selects the operation value as the base for substitution; every other value, NULL
        // included, falls back to the added-value margin.
        icms.modBCST = row.Int("modbcst") == 6 ? dbisValordaOperacao : dbisMargemValorAgregado;
        icms.pMVAST = row.Money("pmvast");
        icms.pRedBCST = row.Money("predbcst");
        icms.vBCST = row.Money("vbcst");
        icms.pICMSST = row.Money("picmsst");
        icms.vICMSST = row.Money("vicmsst");
    }
    static void Relief(TICMS& icms, const TRow& row) {
        // Amount and reason are written together, and only for a positive amount. Otherwise both
        // fields keep their value, which the cases 40, 41 and 50 of ItemIcms rely on because they
        // set a reason of their own first.
        if (row.Money("vicmsdeson") > Currency()) {
            icms.vICMSDeson = row.Money("vicmsdeson");
            icms.motDesICMS = Code(CodeToMotivoDesoneracaoICMS, row.Text("motdesicms"));
        }
    }
    // Shared by both regimes: the CST cases pass true and CSOSN 500 passes false, which leaves pST
    // untouched.
    static void Retained(TICMS& icms, const TRow& row, bool withPST) {
        icms.vBCSTRet = row.Money("vbcstret");
        icms.vICMSSTRet = row.Money("vicmsstret");
        if (withPST) icms.pST = row.Money("pst");
        icms.pRedBCEfet = row.Money("predbcefet");
        icms.vBCEfet = row.Money("vbcefet");
        icms.pICMSEfet = row.Money("picmsefet");
        icms.vICMSEfet = row.Money("vicmsefet");
        icms.vBCFCPSTRet = row.Money("vbcfcpstret");
        icms.pFCPSTRet = row.Money("pfcpstret");
        icms.vFCPSTRet = row.Money("vfcpstret");
        icms.vICMSSubstituto = row.Money("vicmssubstituto");
        icms.vBCSTDest = Currency();
        icms.vICMSSTDest = Currency();
    }
    static void SimpleCredit(TICMS& icms, const TRow& row) {
        icms.pCredSN = row.Money("pcredsn");
        icms.vCredICMSSN = row.Money("vcredicmssn");
    }

    // Sets the fields common to both regimes first, then branches by crt to the CST or the CSOSN
    // cases. The issuer must already be filled, as its CRT arrives as the argument. An item with
    // neither code gets no ICMS data at all.
    static void ItemIcms(TICMS& icms, const TRow& row, TvogCRT crt) {
        if (row.IsNull("CST") && row.IsNull("CSOSN")) return;
        std::string cst = row.Decimal("CST");
        // Situation 60 becomes "60rep" for an item that has both an ANP product code and a
        // positive pGLP. For example, CST 60 with cprodanp 210203001 and pGLP 100 is looked up as
        // "60rep", while the same row with pGLP 0 stays "60".
        if (cst == "60" && row.Int("cprodanp") > 0 && row.Money("pGLP") > Currency()) cst = "60rep";
        icms.CST = Code(CodeToCSTIcms, cst);
        icms.orig = Code(CodeToOrigemMercadoria, row.Text("orig"));
        icms.vBCFCP = row.Money("vbcfcp");
        icms.pFCP = row.Money("pfcp");
        icms.vFCP = row.Money("vfcp");
        icms.vBCFCPST = row.Money("vbcfcpst");
        icms.pFCPST = row.Money("pfcpst");
        icms.vFCPST = row.Money("vfcpst");
        icms.vBCFCPSTRet = row.Money("vbcfcpstret");
        icms.pFCPSTRet = row.Money("pfcpstret");
        icms.vFCPSTRet = row.Money("vfcpstret");
        if (crt != crtSimplesNacional) {
            switch (icms.CST) {
                case cst00: Normal(icms, row); break;
                case cst10: Normal(icms, row); Substitution(icms, row); break;
                case cst20: Reduced(icms, row); Relief(icms, row); break;
                case cst30: Substitution(icms, row); Relief(icms, row); break;
                case cst40:
                    icms.vICMS = row.Money("vicms");
                    icms.motDesICMS = Code(CodeToMotivoDesoneracaoICMS, row.Text("motdesicms"));
                    Relief(icms, row);
                    break;
                case cst41:
                case cst50:
                    icms.vICMS = row.Money("vicms");
                    // Relief must come after this line: with a positive vicmsdeson it replaces the
                    // default reason by the row's own, and with zero the default stands.
                    icms.motDesICMS = mdiOutros;
                    Relief(icms, row);
                    break;
                case cst51:
                    icms.modBC = Code(CodeToDeterminacaoBaseIcms, row.Text("modbc"));
                    // In deferral the base and rate come from the columns ending in "dif", while
                    // the reduction and the plain ICMS amount are set to zero. The operation's
                    // tax, the deferred share and the deferral rate travel in their own fields.
                    icms.pRedBC = Currency();
                    icms.vICMS = Currency();
                    icms.vBC = row.Money("vbcdif");
                    icms.pICMS = row.Money("picmsdif");
                    icms.vICMSOp = row.Money("vicmsop");
                    icms.vICMSDif = row.Money("vicmsdif");
                    icms.pDif = row.Money("pdif");
                    break;
                case cst60:
                case cstRep41:
                case cstRep60: Retained(icms, row, true); break;
                case cst70: Reduced(icms, row); Substitution(icms, row); Relief(icms, row); break;
                case cst90:
                case cstPart10:
                case cstPart90:
                    Reduced(icms, row);
                    Substitution(icms, row);
                    // Situation 90 shares the calculation with the two partition situations, but
                    // UFST and pBCOp are reset for the partition ones only.
                    if (icms.CST != cst90) {
                        icms.UFST.clear();
                        icms.pBCOp = Currency();
                    }
                    Relief(icms, row);
                    break;
                // Situations without a case carry just the code, the origin and the FCP fields set
                // above.
                default: break;
            }
            return;
        }
        // Reached only for the crtSimplesNacional regime. Codes without a case below add nothing
        // beyond the common fields.
        icms.CSOSN = Code(CodeToCSOSNIcms, row.Decimal("CSOSN"));
        switch (icms.CSOSN) {
            case csosn101: SimpleCredit(icms, row); break;
            case csosn201: Substitution(icms, row); SimpleCredit(icms, row); break;
            case csosn202:
            case csosn203: Substitution(icms, row); break;
            case csosn500: Retained(icms, row, false); break;
            case csosn900: Reduced(icms, row); Substitution(icms, row); SimpleCredit(icms, row); break;
            default: break;
        }
    }

    // Fills IPI, PIS, COFINS, the destination state's ICMS share and, for imports, the import tax.
    // It does not depend on the issuer's regime, unlike ItemIcms.
    static void ItemOtherTaxes(TImposto& tax, const TRow& row) {
        const std::string cfop = row.Trimmed("cfop");
        // CFOPs beginning with 3 are purchases from abroad. The flag changes the IPI situation
        // below and decides whether the import tax group is filled.
        const bool import = !cfop.empty() && cfop[0] == '3';
        std::string c = row.Trimmed("cstipi");
        if (c.empty()) c = "99";
        // Codes from 50 upward describe outgoing goods, so an import gets an entry code instead:
        // "50" becomes "00" and higher ones such as "53" or "99" become "05". An empty code counts
        // as "99" and thus also gives "05" on an import.
        if (import && c >= "50")
            tax.IPI.CST = Code(CodeToCstIpi, std::string(c == "50" ? "00" : "05"));
        else
            tax.IPI.CST = Code(CodeToCstIpi, ZeroFillLeft(c, 2));
        tax.IPI.CNPJProd = ZeroFillLeft("0", 14);
        tax.IPI.cEnq = row.Trimmed("cenqipi").empty() ? std::string("999") : row.Trimmed("cenqipi");
        // This tests the row's code and not the converted one: an import with "50" is sent as "00"
        // and still gets its amounts, and so does one with "99" sent as "05". Text that is not a
        // number gives -1 and leaves the amounts out.
        const int ipi = StrToIntDef(c, -1);
        if (ipi == 0 || ipi == 49 || ipi == 50 || ipi == 99) {
            tax.IPI.vBC = row.Money("vbcipi");
            tax.IPI.pIPI = row.Money("pipi");
            tax.IPI.vIPI = row.Money("vipi");
        }
        // The tables expect two digits, so a numeric column's "1" is padded to "01".
        tax.PIS.CST = Code(CodeToCstPis, ZeroFillLeft(row.Trimmed("cstpis"), 2));
        tax.PIS.vBC = row.Money("vbcpis");
        tax.PIS.pPIS = row.Money("ppis");
        tax.PIS.vPIS = row.Money("vpis");
        tax.COFINS.CST = Code(CodeToCstCofins, ZeroFillLeft(row.Trimmed("cstcofins"), 2));
        tax.COFINS.vBC = row.Money("vbcofins");
        tax.COFINS.pCOFINS = row.Money("pcofins");
        tax.COFINS.vCOFINS = row.Money("vcofins");
        TICMSUFDest& u = tax.ICMSUFDest;
        u.vBCUFDest = row.Money("vBCUFDest");
        u.pFCPUFDest = row.Money("pFCPUFDest");
        u.pICMSUFDest = row.Money("pICMSUFDest");
        u.pICMSInter = row.Money("pICMSInter");
        u.pICMSInterPart = row.Money("pICMSInterPart");
        u.vFCPUFDest = row.Money("vFCPUFDest");
        u.vICMSUFDest = row.Money("vICMSUFDest");
        u.vICMSUFRemet = row.Money("vICMSUFRemet");
        u.vBCFCPUFDest = row.Money("vbcfcpufdest");
        if (import) {
            tax.II.vBc = row.Money("vbcimp");
            tax.II.vDespAdu = row.Money("vdespadu");
            tax.II.vII = row.Money("vii");
            tax.II.vIOF = row.Money("viof");
        }
    }

    // Adds one item from the current row of query_. It must not reopen query_, because Build is
    // still looping over the item rows with it; this is why the batches come from the map.
    void Item(TNFe& nfe, const TRow& row) {
        TDetCollectionItem& det = *nfe.Det.New();
        TProd& p = det.Prod;
        p.nItem = row.Int("nitem");
        p.cProd = row.Trimmed("cprod");
        p.uCom = row.Trimmed("ucom");
        p.uTrib = row.Trimmed("utrib");
        p.nFCI = row.Trimmed("nfci");
        p.CFOP = row.Trimmed("cfop");
        // The commercial barcode serves for both fields first, and the next line replaces the
        // taxable one if the row has its own. Swapping the two lines would lose ceantrib.
        if (!row.Trimmed("cean").empty()) p.cEAN = p.cEANTrib = row.Trimmed("cean");
        if (!row.Trimmed("ceantrib").empty()) p.cEANTrib = row.Trimmed("ceantrib");
        p.xProd = ReplaceAll(row.Trimmed("xprod"), "  ", " ");
        for (const auto& [column, field] : {std::pair{"NCM", &p.NCM}, std::pair{"CEST", &p.CEST}}) {
            const std::string value = row.Trimmed(column);
            // "0" counts as absent, as it does for cbenef below, so a numeric placeholder does not
            // reach the invoice.
            if (!value.empty() && value != "0") *field = value;
        }
        p.qCom = row.Money("qcom");
        p.vProd = row.Money("vprod");
        p.qTrib = row.Money("qtrib");
        p.vFrete = row.Money("vfrete");
        p.vSeg = row.Money("vseg");
        p.vDesc = row.Money("vdesc");
        p.vOutro = row.Money("voutro");
        p.vUnCom = row.Float("vuncom");
        p.vUnTrib = row.Float("vuntrib");
        p.indEscala = Code(CodeToIndEscala, row.Text("indescala"));
        p.CNPJFab = row.Text("cnpjfab");
        const std::string benefit = row.Trimmed("cbenef");
        if (!benefit.empty() && benefit != "0") p.cBenef = row.Text("cbenef");
        if (!row.Trimmed("xped").empty()) {
            p.xPed = row.Trimmed("xped");
            p.nItemPed = row.Text("nitemped");
        }
        if (!row.Trimmed("xnemp").empty()) {
            // The purchase group belongs to the whole invoice, not to the item. Each item with a
            // commitment number overwrites it, so the last such item decides.
            nfe.compra.xNEmp = row.Trimmed("xnemp");
            nfe.compra.xPed = row.Trimmed("xped");
        }
        if (!row.Trimmed("infadprod").empty())
            det.infAdProd = HashDashToSemicolon(Trim(NormalizeProductText(row.Text("infadprod"))));
        if (row.Int("cprodanp") > 0) {
            p.comb.cProdANP = row.Int("cprodanp");
            p.comb.descANP = row.Trimmed("descanp");
            p.comb.UFcons = row.Trimmed("ufcons");
            p.comb.pGLP = row.Money("pGLP");
            p.comb.pGNn = row.Money("pGNN");
            p.comb.pGNi = row.Money("pGNI");
            p.comb.vPart = row.Money("vPart");
        }
        if (!row.Trimmed("ndi").empty()) {
            // A row describes at most one import declaration with one addition, so both lists get
            // a single entry, and none when ndi is blank.
            TDICollectionItem& di = *p.DI.New();
            di.nDi = row.Trimmed("ndi");
            di.xLocDesemb = row.Trimmed("xlocdesemb");
            di.UFDesemb = row.Trimmed("ufdesemb");
            di.cExportador = row.Trimmed("cexportador");
            di.dDi = row.Date("ddi");
            di.dDesemb = row.Date("ddesemb");
            di.tpViaTransp = Code(CodeToTipoViaTransp, std::to_string(row.Int("tpViaTransp")));
            di.vAFRMM = row.Money("vAFRMM");
            TAdiCollectionItem& adi = *di.adi.New();
            adi.nAdicao = row.Int("nadicao");
            adi.nSeqAdi = row.Int("nseqadic");
            adi.cFabricante = row.Trimmed("cfabricante");
            adi.vDescDI = row.Money("vdescdi");
        }
        // find is used instead of operator[] so that items without batches do not add empty
        // entries to the map.
        const auto batches = batches_.find(p.nItem);
        if (batches != batches_.end()) {
            for (const TBatch& b : batches->second) {
                TRastroCollectionItem& r = *p.rastro.New();
                r.nLote = b.nLote;
                r.qLote = b.qLote;
                r.dFab = b.dFab;
                r.dVal = b.dVal;
            }
        }
        det.Imposto.vTotTrib = Currency();
        det.pDevol = row.Money("pdevol");
        det.vIPIDevol = row.Money("vipidevol");
        ItemIcms(det.Imposto.ICMS, row, nfe.Emit.CRT);
        ItemOtherTaxes(det.Imposto, row);
    }

    // Each row can describe a volume, but the carrier and the freight mode are taken from the
    // first row alone. Without rows the transport group stays as the model created it.
    void Transport(TNFe& nfe) {
        Open(query_, "select * from dadostransportenfe where numord = " + quoted_);
        bool first = true;
        for (; !query_.Eof(); query_.Next()) {
            ProcessMessages();
            const TRow row(query_);
            if (first) {
                nfe.Transp.modFrete = Code(CodeToModalidadeFrete, row.Text("modFrete"));
                TTransporta& t = nfe.Transp.Transporta;
                // Joins the two columns without a separator, which gives a valid number as long as
                // only one of them is filled.
                t.CNPJCPF = row.Trimmed("cnpj") + row.Trimmed("cpf");
                t.xNome = row.Trimmed("xnome");
                t.IE = row.Trimmed("ie");
                t.xEnder = row.Trimmed("xender");
                t.xMun = row.Trimmed("xmun");
                t.UF = row.Trimmed("uf");
                first = false;
            }
            const std::string number = row.Trimmed("nVol");
            // A row counts as no volume only if number, brand, kind, both weights and quantity are
            // all blank or zero; "0" as a number is blank too. The check stands after the carrier
            // block, so a first row without a volume still supplies the carrier.
            const bool emptyVolume = (number.empty() || number == "0") && row.Trimmed("marca").empty() &&
                                     row.Trimmed("esp").empty() && row.Money("pesob") == Currency() &&
                                     row.Money("pesol") == Currency() && row.Int64("qVol") == 0;
            if (emptyVolume) continue;
            TVolCollectionItem& vol = *nfe.Transp.Vol.New();
            vol.esp = row.Trimmed("esp");
            vol.marca = row.Trimmed("marca");
            vol.nVol = number;
            // Oracle's NUMBER(10) holds counts past a 32-bit int.
            vol.qVol = row.Int64("qVol");
            vol.pesoL = Currency(row.Float("pesol"));
            vol.pesoB = row.Money("pesob");
            if (!row.Trimmed("nlacre").empty()) vol.Lacres.New()->nLacre = row.Trimmed("nlacre");
        }
    }

    // Each row becomes one payment entry. Codes go through Code, so one the table does not know
    // takes the enumeration's first value instead of stopping the build.
    void Payments(TNFe& nfe) {
        Open(query_, "select tpag, vPag, tpintegra, cnpj, tband, caut, indpag from dadospagamentonfe where numord = " +
                         quoted_);
        for (; !query_.Eof(); query_.Next()) {
            ProcessMessages();
            const TRow row(query_);
            TpagCollectionItem& pag = *nfe.pag.New();
            pag.tPag = Code(CodeToFormaPagamento, row.Text("tpag"));
            pag.vPag = row.Money("vpag");
            pag.tpIntegra = Code(CodeTotpIntegra, std::to_string(row.Int("tpintegra")));
            pag.CNPJ = row.Text("cnpj");
            pag.tBand = Code(CodeToBandeiraCartao, row.Text("tband"));
            pag.cAut = row.Text("caut");
            pag.indPag = Code(CodeToIndicadorPagamento, row.Text("indpag"));
        }
    }

    // Without instalment rows the billing group stays untouched. Otherwise the bill carries the
    // invoice's number, and its original and net values both equal the invoice total passed in,
    // with a discount of zero.
    void Instalments(TNFe& nfe, Currency vnf) {
        Open(query_, "select ndup, dvenc, vliq from dadoscobrancanfe where numord = " + quoted_ + " order by dvenc");
        if (query_.Eof()) return;
        nfe.Cobr.Fat.nFat = std::to_string(nfe.Ide.nNF);
        nfe.Cobr.Fat.vOrig = vnf;
        nfe.Cobr.Fat.vDesc = Currency();
        nfe.Cobr.Fat.vLiq = vnf;
        for (; !query_.Eof(); query_.Next()) {
            ProcessMessages();
            const TRow row(query_);
            TDupCollectionItem& dup = *nfe.Cobr.Dup.New();
            if (row.Trimmed("ndup").empty()) continue;
            dup.nDup = row.Trimmed("ndup");
            dup.dVenc = row.Date("dvenc");
            dup.vDup = row.Money("vliq");
        }
    }

    void Observations(TNFe& nfe) {
        Open(query_, "select xcampo, xtexto from dadosobservacao where numord = " + quoted_);
        for (; !query_.Eof(); query_.Next()) {
            ProcessMessages();
            const TRow row(query_);
            TobsContCollectionItem& obs = *nfe.InfAdic.obsCont.New();
            obs.xCampo = row.Trimmed("xcampo");
            obs.xTexto = row.Trimmed("xtexto");
        }
    }

    void AuthorisedParties(TNFe& nfe, int cuf, int tpemis) {
        // On this path the function returns before the table is read, so parties listed there are
        // added only for other states or for emission type 7.
        if (cuf == 29 && tpemis != 7) {
            // State 29 requires its tax office among the parties that may download the XML.
            nfe.autXML.New()->CNPJCPF = "13937073000156";
            return;
        }
        Open(query_, "select cpf_cnpj from dadosautorizacaoxml where numord = " + quoted_);
        for (; !query_.Eof(); query_.Next()) {
            ProcessMessages();
            nfe.autXML.New()->CNPJCPF = TRow(query_).Text("cpf_cnpj");
        }
        query_.Close();
    }

    TVrelNFe& component_;
    TSQLConnection& connection_;
    int databaseType_;
    std::string numord_;
    // Initialised from numord_, so it must stay declared after it: members are constructed in
    // declaration order.
    std::string quoted_;
    const TNFeBuilderEnvironment& env_;
    TSQLQuery query_;
    struct TBatch {
        std::string nLote;
        Currency qLote;
        TDateTime dFab, dVal;
    };
    std::map<int, std::vector<TBatch>> batches_;
    mutable std::map<std::string, int> municipalities_;
    bool outbound_ = true;
};

struct TBuildFailureTexts {
    const char* history;
    const char* prefix;
    const char* situation;
    bool contingencyMemo;
};

// Chooses what a failure is booked with. The prefix is joined to a number by the caller, so
// "criarenviarnfe" without an invoice row gives "N01". Any command name other than the two tested
// gets the last set, which also directs messages to the contingency memo.
TBuildFailureTexts FailureTextsFor(const std::string& commandName) {
    if (commandName == "criarenviarnfe") return {"Erro ao enviar NFe.", "N", "B", false};
    if (commandName == "enviardpecnfe") return {"Erro ao enviar NFe [DPEC].", "D", "B", false};
    return {"Erro ao enviar NFe [FSDA].", "T", "G", true};
}

// The municipality name and line compared with accents and case folded the
// way every search of the program folds them, surrounding blanks ignored.
std::string FoldName(const std::string& text) { return Trim(FoldForSearch(text)); }

// The name part of a municipality line: what follows the seven-digit code,
// without the blanks and separators between them.
std::string LineName(const std::string& line) {
    if (line.size() <= 7) return {};
    std::size_t at = 7;
    while (at < line.size() && std::string_view(" \t;,|-").find(line[at]) != std::string_view::npos) ++at;
    std::string name = line.substr(at);
    // The file is read in binary mode, so a Windows line ending leaves its '\r' at the end of each
    // line.
    while (!name.empty() && (name.back() == '\r' || name.back() == ' ' || name.back() == '\t' || name.back() == ';'))
        name.pop_back();
    return name;
}

}  // namespace

// Returns true only when the invoice is completely filled. Whatever the invoice list held before
// is discarded first, so on failure the list holds one blank or partly filled invoice.
bool BuildNFeFromDatabase(TVrelNFe& nfe, TSQLConnection& connection, int databaseType, int environmentCode,
                          const std::string& numord, const std::string& direction, const std::string& logFile,
                          const std::string& branchSetting, const std::string& user, const std::string& commandName,
                          const TNFeBuilderEnvironment& environment) {
    // Stands in for a memo the environment does not supply, so the code below can write without
    // testing for null. It must be declared before memo, which may refer to it.
    TMemo scratch;
    const TBuildFailureTexts texts = FailureTextsFor(commandName);
    TMemo& memo = texts.contingencyMemo ? (environment.mContingencia ? *environment.mContingencia : scratch)
                                        : (environment.mCriacao ? *environment.mCriacao : scratch);
    // Books the failure and returns false in every case, so callers can return its result
    // directly. The environment's own booking function, if set, is tried first;
    // TranslateSchemaMessage runs only when that is absent or returns false.
    const auto fail = [&](const char* number, const std::string& message) {
        const std::string code = std::string(texts.prefix) + number;
        if (environment.bookedBesideTheRow &&
            environment.bookedBesideTheRow(texts.situation, code, ". " + message, message, texts.history, memo))
            return false;
        TranslateSchemaMessage(connection, databaseType, numord, direction, branchSetting, user, logFile,
                               texts.situation, code, LogLine(false, "Numord: " + numord + ". " + message),
                               message, texts.history, memo);
        return false;
    };
    try {
        TNotasFiscais& notas = nfe.NotasFiscais();
        notas.Clear();
        NotaFiscal& nota = *notas.Add();
        // Without an order number there is nothing to book the failure under, so it is only
        // logged, and to the creation memo whatever the command.
        if (numord.empty()) {
            (environment.mCriacao ? *environment.mCriacao : scratch).Lines.Add(LogLine(false, "Numord vazio."));
            return false;
        }
        TBuilder builder(nfe, connection, databaseType, numord, environment);
        switch (builder.Build(nota.NFe(), environmentCode)) {
            case 1: return fail("01", "Erro ao enviar NFe. Mensagem: Registro não encontrado na tabela [dadosnotanfe].");
            case 2:
                return fail("02", "Erro ao enviar NFe. Mensagem: Nenhum registro encontrado na tabela [dadositemnfe].");
            default: return true;
        }
    } catch (const Exception& e) {
        return fail("03", "Erro ao enviar NFe. Mensagem: " + ReplaceAll(e.Message(), "\r\n", " "));
    }
}

// Scans the state's file for the town's folded name and returns its code, or 0 when the file
// cannot be opened, the name is blank or nothing matches. The scan goes on after a hit, because
// only the full file shows whether the name is unique.
int MunicipalityCodeFromFile(const std::string& programFolder, const std::string& name,
                             const std::string& abbreviation) {
    const std::string file = IncludeTrailingPathDelimiter(programFolder) + "MunIBGE/MunIBGE-UF" +
                             std::to_string(UfAbbrevToCode(abbreviation)) + ".txt";
    std::ifstream in(file, std::ios::binary);
    if (!in) return 0;
    const std::string wanted = FoldName(name);
    if (wanted.empty()) return 0;
    int found = 0;
    std::string line;
    // The counter bounds the work on an unexpectedly large file: at most 100000 lines are
    // examined.
    for (int count = 0; std::getline(in, line) && count < 100000; ++count) {
        if (FoldName(LineName(line)) != wanted) continue;
        // The code is parsed only after the name has matched, so malformed codes on other lines do
        // no harm.
        const int code = StrToInt(Trim(line.substr(0, 7)));
        // A repeated line with the same code is no conflict. Only a second, different code makes
        // the name ambiguous, and then an exception is raised instead of one being picked.
        if (code == 0 || code == found) continue;
        if (found != 0)
            throw EAmbiguousMunicipality("Município " + name + "/" + abbreviation + " ambíguo em " + file + ": " +
                                         std::to_string(found) + " e " + std::to_string(code));
        found = code;
    }
    return found;
}

// Replaces accented letters by plain ones, "/" by "_" and a comma by a blank, then reduces double
// blanks. "Aço, 1/2" becomes "Aco 1_2": the comma's blank and the one after it merge.
std::string NormalizeProductText(const std::string& text) {
    // The two tables are matched by position, so a letter added to one needs its replacement at
    // the same place in the other. The first is UTF-32 so that each letter takes one element.
    static const std::u32string from = U"ÁÀÃÄÂÉÈËÊÍÌÏÎÓÒÕÖÔÚÙÜÛÇáàãäâéèëêíìïîóòõöôúùüûç/";
    static const std::string to = "AAAAAEEEEIIIIOOOOOUUUUCaaaaaeeeeiiiiooooouuuuc_";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        // Two-byte UTF-8 letters of Latin-1 and "/" are the only ones replaced.
        if (lead == 0xC3 && i + 1 < text.size()) {
            // After the lead byte 0xC3 the low six bits of the next byte count up from U+00C0: "Ç"
            // is C3 87, 0x87 & 0x3F is 7, and 0xC0 + 7 is U+00C7. A letter missing from the table,
            // such as "ñ", falls through and its two bytes are copied one by one.
            const char32_t cp = 0xC0 + (static_cast<unsigned char>(text[i + 1]) & 0x3F);
            const std::size_t at = from.find(cp);
            if (at != std::u32string::npos) {
                out += to[at];
                i += 2;
                continue;
            }
        }
        out += text[i] == '/' ? '_' : text[i] == ',' ? ' ' : text[i];
        ++i;
    }
    return ReplaceAll(out, "  ", " ");
}

// Repeats the number ten times and then puts nine weighted sums modulo 11 in front, each computed
// over the text as it stands after the previous round. For 1 the start is "1111111111"; the
// weights 2 to 10 add up to 54, and 54 % 11 = 10 is prepended. The next round reads
// 1,0,1,1,1,1,1,1,1, sums to 51 and prepends 7.
int DeriveNumericCode(int invoiceNumber) {
    std::string s;
    const std::string n = std::to_string(invoiceNumber);
    for (int i = 0; i < 10; ++i) s += n;
    for (int round = 0; round < 9; ++round) {
        int sum = 0;
        for (int k = 0; k < 9 && k < static_cast<int>(s.size()); ++k) sum += (s[static_cast<std::size_t>(k)] - '0') * (k + 2);
        // A remainder of 10 adds two characters, so the text grows by one or two per round.
        s = std::to_string(sum % 11) + s;
    }
    // Nine rounds prepend at least nine characters, so these eight come entirely from the
    // remainders and not from the repeated number. Leading zeros vanish in the conversion, and the
    // result can have fewer than eight digits; invoice number 0 gives 0.
    return StrToInt(s.substr(0, 8));
}

}  // namespace vrel
