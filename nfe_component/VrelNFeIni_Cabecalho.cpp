// The document header of the invoice INI form: infNFe, identification,
// referenced documents, issuer, government issuer, recipient, pickup and
// delivery places and the parties authorised to download the XML.
#include "foundation/VrelUtil_Base.h"
#include "foundation/VrelUtil_Strings.h"
#include "foundation/vogAuxiliar.h"
#include "nfe_component/VrelNFeIni.h"
#include "platform/Convert.h"
#include "platform/Text.h"

namespace vrel {

namespace {

// ---- Reading --------------------------------------------------------------------------------------

void LerIde(const TLeituraIniNFe& l, const std::string& ambientePadrao, const std::string& formaEmissaoPadrao) {
    // If "Identificacao" exists, "ide" is not consulted, even for keys the former lacks. With
    // neither section, every field below takes its default. Ide.cUF is not set here, because its
    // last fallback needs the issuer's state, which LerEmitente reads.
    const TSecaoIniLida s = l.ini.Secao({"Identificacao", "ide"});
    TIde& ide = l.nfe.Ide;
    ide.cNF = s.Inteiro({"cNF", "Codigo"}, 0);
    ide.natOp = s.Texto({"natOp", "NaturezaOperacao"});
    // The default is itself a code text and goes through the same conversion as a written one.
    // This form of Codigo drops the conversion's success flag, so an unknown code gives whatever
    // the conversion returns, without an alert.
    ide.indPag = s.Codigo({"indPag", "FormaPag"}, "0", CodeToIndicadorPagamento);
    ide.modelo = s.Inteiro({"mod", "Modelo"}, 65);
    ide.serie = s.Inteiro({"Serie"}, 1);
    ide.nNF = s.Inteiro({"nNF", "Numero"}, 0);
    // An absent date gives 0, but a text that is no date raises an exception and stops the whole
    // load. The integers around it are lenient and fall back to their defaults.
    ide.dEmi = s.DataHora({"dhEmi", "dEmi", "Emissao"});
    ide.dSaiEnt = s.DataHora({"dhSaiEnt", "dSaiEnt", "Saida"});
    ide.hSaiEnt = s.DataHora({"hSaiEnt"});
    ide.tpNF = s.Codigo({"tpNF", "Tipo"}, "1", CodeToTipoNFe);
    ide.idDest = s.Codigo({"idDest"}, "1", CodeToDestinoOperacao);
    // Zero stands for "not given": LerEmitente tests for it later and puts the issuer's
    // municipality in its place.
    ide.cMunFG = s.Inteiro({"cMunFG"}, 0);
    // The environment here and the emission form below have no fixed default; the caller passes
    // the codes in, and LerArqIni takes them from the configuration.
    ide.tpAmb = s.Codigo({"tpAmb"}, ambientePadrao, CodeToTipoAmbiente);
    ide.tpImp = s.Codigo({"tpImp"}, "1", CodeToTipoImpressao);
    ide.tpEmis = s.Codigo({"tpEmis"}, formaEmissaoPadrao, CodeToTipoEmissao);
    ide.finNFe = s.Codigo({"finNFe", "Finalidade"}, "0", CodeToFinalidadeNFe);
    ide.indFinal = s.Codigo({"indFinal"}, "0", CodeToConsumidorFinal);
    ide.indPres = s.Codigo({"indPres"}, "0", CodeToPresencaComprador);
    ide.indIntermed = s.Codigo({"indIntermed"}, "", CodeToIndIntermed);
    ide.procEmi = s.Codigo({"procEmi"}, "0", CodeToProcessoEmissao);
    ide.verProc = s.Texto({"verProc"}, "VrelNFe");
    ide.dhCont = s.DataHora({"dhCont"});
    ide.xJust = s.Texto({"xJust"});
}

void LerReferencias(const TLeituraIniNFe& l) {
    // The list ends at the first number whose section shows no type, so the numbering must have no
    // gap: with NFRef001, NFRef002 and NFRef004, the last one is not read.
    for (int n = 1;; ++n) {
        const TSecaoIniLida s = l.ini.Secao("NFRef" + NumeroSecaoIni(n));
        std::string tipo;
        // Without "Tipo", the keys present decide, and the order of the tests matters. An NFP
        // section may hold both "IE" and "CNPJ", so "IE" is tested first; "CNPJ" alone means NF.
        // Testing "CNPJ" earlier would read such a section as NF and lose its "IE".
        if (s.Presente("Tipo"))
            tipo = UpperCase(s.Texto({"Tipo"}));
        else if (s.Presente("refNFe") || s.Presente("refNFeSig"))
            tipo = "NFE";
        else if (s.Presente("refCTe"))
            tipo = "CTE";
        else if (s.Presente("nECF"))
            tipo = "ECF";
        else if (s.Presente("IE"))
            tipo = "NFP";
        else if (s.Presente("CNPJ"))
            tipo = "NF";
        else
            break;
        // The entry is added only after the type is known, so the section that ends the loop
        // leaves no empty reference behind.
        TNFrefCollectionItem& ref = *l.nfe.Ide.NFref.New();
        // The type was put in upper case above, so the "NFe" and "CTe" that GravarReferencias
        // writes match these literals. SAT shares the fields of NFE.
        if (tipo == "NFE" || tipo == "SAT") {
            ref.refNFe = s.Texto({"refNFe"});
            ref.refNFeSig = s.Texto({"refNFeSig"});
        } else if (tipo == "NF") {
            ref.RefNF.cUF = s.Inteiro({"cUF"});
            ref.RefNF.AAMM = s.Texto({"AAMM"});
            ref.RefNF.CNPJ = s.Texto({"CNPJ"});
            ref.RefNF.modelo = s.Inteiro({"mod", "Modelo"});
            ref.RefNF.serie = s.Inteiro({"Serie"});
            ref.RefNF.nNF = s.Inteiro({"nNF"});
        } else if (tipo == "NFP") {
            ref.RefNFP.cUF = s.Inteiro({"cUF"});
            ref.RefNFP.AAMM = s.Texto({"AAMM"});
            // One field holds either kind of document. The writer puts it under "CNPJ" whichever
            // it is, and that name comes first here.
            ref.RefNFP.CNPJCPF = s.Texto({"CNPJ", "CPF", "CNPJCPF"});
            ref.RefNFP.IE = s.Texto({"IE"});
            // The model is text in this group, while the NF group above reads it as an integer.
            ref.RefNFP.modelo = s.Texto({"mod", "Modelo"});
            ref.RefNFP.serie = s.Inteiro({"Serie"});
            ref.RefNFP.nNF = s.Inteiro({"nNF"});
        } else if (tipo == "CTE") {
            ref.refCTe = s.Texto({"refCTe"});
        } else if (tipo == "ECF") {
            ref.RefECF.modelo = s.Codigo({"mod", "ModECF"}, "", CodeToECFModRef);
            ref.RefECF.nECF = s.Texto({"nECF"});
            ref.RefECF.nCOO = s.Texto({"nCOO"});
        }
    }
}

// The address keys the issuer and the recipient share.
template <typename TEndereco>
void LerEndereco(const TSecaoIniLida& s, TEndereco& e) {
    e.xLgr = s.Texto({"xLgr", "Logradouro"});
    // Number and complement keep what the target already holds when no name is filled, while the
    // other fields are overwritten even with empty text. As LerArqIni reads into a copy of the
    // current invoice, an earlier number survives a text that lacks it.
    s.TextoSePreenchido({"nro", "Numero"}, e.nro);
    s.TextoSePreenchido({"xCpl", "Complemento"}, e.xCpl);
    e.xBairro = s.Texto({"xBairro", "Bairro"});
    e.cMun = s.Inteiro({"cMun", "CidadeCod"}, 0);
    e.xMun = s.Texto({"xMun", "Cidade"});
    e.UF = s.Texto({"UF"});
    e.CEP = s.Inteiro({"CEP"}, 0);
    // The code falls back to 1058 when its keys are absent or hold no integer. The name falls back
    // to "BRASIL" only when its keys are absent: "xPais=" gives an empty name.
    e.cPais = s.Inteiro({"cPais", "PaisCod"}, 1058);
    e.xPais = s.Texto({"xPais", "Pais"}, "BRASIL");
    e.fone = s.Texto({"Fone"});
}

void LerEmitente(const TLeituraIniNFe& l) {
    const TSecaoIniLida s = l.ini.Secao({"Emitente", "emit"});
    TEmit& emit = l.nfe.Emit;
    emit.CNPJCPF = s.Texto({"CNPJ", "CNPJCPF", "CPF"});
    emit.xNome = s.Texto({"xNome", "Razao"});
    emit.xFant = s.Texto({"xFant", "Fantasia"});
    emit.IE = s.Texto({"IE"});
    emit.IEST = s.Texto({"IEST"});
    emit.IM = s.Texto({"IM"});
    emit.CNAE = s.Texto({"CNAE"});
    emit.CRT = s.Codigo({"CRT"}, "3", CodeToCRT);
    // Must come before the two fallbacks at the end of this function, which use the state and the
    // municipality read here.
    LerEndereco(s, emit.EnderEmit);
    // The state code: the issuer's own key, else the identification's,
    // else the code of the issuer's state.
    const TSecaoIniLida ide = l.ini.Secao({"Identificacao", "ide"});
    // The innermost default is worked out first and each outer read may override it. With no "cUF"
    // in either section and "UF=SP", the result is the code of SP; "cUF=35" in the identification
    // would replace that, and a "cUF" in the issuer's section would replace both. A value that is
    // no integer counts as missing.
    l.nfe.Ide.cUF = s.Inteiro({"cUF"}, ide.Inteiro({"cUF"}, UfAbbrevToCode(emit.EnderEmit.UF)));
    // Runs only when LerIde left zero, so LerIde has to run earlier. "CidadeCod" is tried before
    // the address's own code: if the section holds both "cMun" and "CidadeCod" with different
    // numbers, the address takes the former and this field the latter.
    if (l.nfe.Ide.cMunFG == 0) l.nfe.Ide.cMunFG = s.Inteiro({"cMunFG", "CidadeCod"}, emit.EnderEmit.cMun);
}

void LerAvulsa(const TLeituraIniNFe& l) {
    const TSecaoIniLida s = l.ini.Secao("Avulsa");
    // The document decides whether the group exists. A missing section also gives empty text, so
    // in both cases the group in the model stays as it was. GravarAvulsa applies the same rule
    // when writing.
    if (s.Texto({"CNPJ"}).empty()) return;
    TAvulsa& a = l.nfe.Avulsa;
    a.CNPJ = s.Texto({"CNPJ"});
    a.xOrgao = s.Texto({"xOrgao"});
    a.matr = s.Texto({"matr"});
    a.xAgente = s.Texto({"xAgente"});
    a.fone = s.Texto({"fone"});
    a.UF = s.Texto({"UF"});
    a.nDAR = s.Texto({"nDAR"});
    a.dEmi = s.DataHora({"dEmi"});
    // An amount that cannot be read becomes 0, whereas a bad date in the lines around it stops the
    // load.
    a.vDAR = s.Decimal({"vDAR"});
    a.repEmi = s.Texto({"repEmi"});
    a.dPag = s.DataHora({"dPag"});
}

void LerDestinatario(const TLeituraIniNFe& l) {
    const TSecaoIniLida s = l.ini.Secao({"Destinatario", "dest"});
    TDest& dest = l.nfe.Dest;
    dest.idEstrangeiro = s.Texto({"idEstrangeiro"});
    dest.CNPJCPF = s.Texto({"CNPJ", "CNPJCPF", "CPF"});
    dest.xNome = s.Texto({"xNome", "NomeRazao"});
    dest.indIEDest = s.Codigo({"indIEDest"}, "1", CodeToindIEDest);
    dest.IE = s.Texto({"IE"});
    dest.ISUF = s.Texto({"ISUF"});
    dest.IM = s.Texto({"IM"});
    dest.Email = s.Texto({"Email"});
    // The same template serves the issuer, so the aliases and the country defaults are the same
    // for both parties.
    LerEndereco(s, dest.EnderDest);
}

template <typename TLocal>
void LerLocal(const TSecaoIniLida& s, TLocal& local) {
    const std::string documento = s.Texto({"CNPJ", "CPF", "CNPJCPF"});
    // Without a document the whole place is skipped, even if its address is filled, and the target
    // is left alone. This also covers a text with no such section.
    if (documento.empty()) return;
    local.CNPJCPF = documento;
    local.xNome = s.Texto({"xNome"});
    local.xLgr = s.Texto({"xLgr"});
    // Plain reads here, unlike LerEndereco: once the place has a document, an absent number or
    // complement clears the target.
    local.nro = s.Texto({"nro"});
    local.xCpl = s.Texto({"xCpl"});
    local.xBairro = s.Texto({"xBairro"});
    local.cMun = s.Inteiro({"cMun"}, 0);
    local.xMun = s.Texto({"xMun"});
    local.UF = s.Texto({"UF"});
    local.CEP = s.Inteiro({"CEP"}, 0);
    local.cPais = s.Inteiro({"cPais", "PaisCod"}, 1058);
    local.xPais = s.Texto({"xPais", "Pais"}, "BRASIL");
    local.fone = s.Texto({"Fone"});
    local.Email = s.Texto({"Email"});
    local.IE = s.Texto({"IE"});
}

void LerAutXML(const TLeituraIniNFe& l) {
    for (int n = 1;; ++n) {
        // Only the digits count, so "12.345-6" is stored as "123456", and a value without digits
        // is the same as no value.
        std::string digitos = DigitsOnly(l.ini.Secao("autXML" + NumeroSecaoIni(n)).Texto({"CNPJ", "CPF", "CNPJCPF"}));
        // The two-digit section name is a fallback for each number, so "autXML001" and "autXML02"
        // can stand in one text. From 100 on both widths give the same name, and the second lookup
        // just repeats the first.
        if (digitos.empty())
            digitos = DigitsOnly(l.ini.Secao("autXML" + NumeroSecaoIni(n, 2)).Texto({"CNPJ", "CPF", "CNPJCPF"}));
        // The first number with no document under either name ends the list, so later entries
        // after a gap are not read.
        if (digitos.empty()) break;
        l.nfe.autXML.New()->CNPJCPF = digitos;
    }
}

// ---- Writing --------------------------------------------------------------------------------------

void GravarIde(TIniNFeGravacao& ini, const TNFe& nfe) {
    const TIde& ide = nfe.Ide;
    TSecaoIniGravada& s = ini.Secao("Identificacao");
    // The issuer's section is written without a "cUF", so on reading LerEmitente falls back to
    // this one.
    s.Inteiro("cUF", ide.cUF);
    // A negative number is written as 0, which is also what the reader gives for an absent key.
    s.Inteiro("cNF", ide.cNF < 0 ? 0 : ide.cNF);
    s.Texto("natOp", ide.natOp);
    s.Texto("indPag", IndicadorPagamentoToCode(ide.indPag));
    s.Inteiro("Modelo", ide.modelo);
    s.Inteiro("Serie", ide.serie);
    s.Inteiro("nNF", ide.nNF);
    s.DataHora("dhEmi", ide.dEmi);
    s.DataHora("dhSaiEnt", ide.dSaiEnt);
    s.Texto("tpNF", TipoNFeToCode(ide.tpNF));
    s.Texto("idDest", DestinoOperacaoToCode(ide.idDest));
    s.Inteiro("cMunFG", ide.cMunFG);
    s.Texto("tpAmb", TipoAmbienteToCode(ide.tpAmb));
    s.Texto("tpImp", TipoImpressaoToCode(ide.tpImp));
    // The reader asks for "tpEmis"; the spelling here works because key names are compared without
    // regard to case.
    s.Texto("tpemis", TipoEmissaoToCode(ide.tpEmis));
    s.Texto("finNFe", FinalidadeNFeToCode(ide.finNFe));
    s.Texto("indFinal", ConsumidorFinalToCode(ide.indFinal));
    s.Texto("indPres", PresencaCompradorToCode(ide.indPres));
    s.Texto("indIntermed", IndIntermedToCode(ide.indIntermed));
    s.Texto("procEmi", ProcessoEmissaoToCode(ide.procEmi));
    s.Texto("verProc", ide.verProc);
    // With its time of day: a contingency entry is an instant.
    s.DataHora("dhCont", ide.dhCont);
    s.Texto("xJust", ide.xJust);
}

void GravarReferencias(TIniNFeGravacao& ini, const TNFe& nfe) {
    // Numbered by the sections written: a reference with nothing filled
    // gets no section and leaves no gap that would end the list on reading.
    int numero = 0;
    for (int k = 0; k < nfe.Ide.NFref.Count(); ++k) {
        const TNFrefCollectionItem& ref = nfe.Ide.NFref[k];
        // The number goes up at the moment of the call, so each branch must call this exactly once
        // and only when it writes. Of three references with the second one empty, the others
        // become NFRef001 and NFRef002.
        const auto secao = [&]() -> TSecaoIniGravada& { return ini.Secao("NFRef" + NumeroSecaoIni(++numero)); };
        // The first filled field decides the type, and only that group is written, even if others
        // hold data. Trim serves the test alone: the value goes out with its blanks.
        if (!Trim(ref.refNFe).empty()) {
            TSecaoIniGravada& s = secao();
            s.Texto("Tipo", "NFe");
            s.Texto("refNFe", ref.refNFe);
        } else if (!Trim(ref.refNFeSig).empty()) {
            TSecaoIniGravada& s = secao();
            s.Texto("Tipo", "NFe");
            s.Texto("refNFeSig", ref.refNFeSig);
        } else if (!Trim(ref.RefNF.CNPJ).empty()) {
            TSecaoIniGravada& s = secao();
            s.Texto("Tipo", "NF");
            s.Inteiro("cUF", ref.RefNF.cUF);
            s.Texto("AAMM", ref.RefNF.AAMM);
            s.Texto("CNPJ", ref.RefNF.CNPJ);
            s.Inteiro("Modelo", ref.RefNF.modelo);
            s.Inteiro("Serie", ref.RefNF.serie);
            s.Inteiro("nNF", ref.RefNF.nNF);
        } else if (!Trim(ref.RefNFP.CNPJCPF).empty()) {
            TSecaoIniGravada& s = secao();
            // The explicit type spares the reader its guess from the keys, which would depend on
            // "IE" being filled.
            s.Texto("Tipo", "NFP");
            s.Inteiro("cUF", ref.RefNFP.cUF);
            s.Texto("AAMM", ref.RefNFP.AAMM);
            s.Texto("CNPJ", ref.RefNFP.CNPJCPF);
            s.Texto("IE", ref.RefNFP.IE);
            s.Texto("Modelo", ref.RefNFP.modelo);
            s.Inteiro("Serie", ref.RefNFP.serie);
            s.Inteiro("nNF", ref.RefNFP.nNF);
        } else if (!Trim(ref.refCTe).empty()) {
            TSecaoIniGravada& s = secao();
            s.Texto("Tipo", "CTe");
            s.Texto("refCTe", ref.refCTe);
        } else if (!Trim(ref.RefECF.nCOO).empty()) {
            TSecaoIniGravada& s = secao();
            s.Texto("Tipo", "ECF");
            // The reader takes the model from "mod".
            s.Texto("mod", ECFModRefToCode(ref.RefECF.modelo));
            s.Texto("nECF", ref.RefECF.nECF);
            s.Texto("nCOO", ref.RefECF.nCOO);
        }
    }
}

template <typename TEndereco>
void GravarEndereco(TSecaoIniGravada& s, const TEndereco& e) {
    // These are the names the readers try first, so an alias cannot override them. The template
    // needs only matching field names, which lets GravarLocal pass a whole place instead of a
    // separate address.
    s.Texto("xLgr", e.xLgr);
    s.Texto("nro", e.nro);
    s.Texto("xCpl", e.xCpl);
    s.Texto("xBairro", e.xBairro);
    s.Inteiro("cMun", e.cMun);
    s.Texto("xMun", e.xMun);
    s.Texto("UF", e.UF);
    s.Inteiro("CEP", e.CEP);
    s.Inteiro("cPais", e.cPais);
    s.Texto("xPais", e.xPais);
    s.Texto("Fone", e.fone);
}

void GravarEmitente(TIniNFeGravacao& ini, const TNFe& nfe) {
    const TEmit& emit = nfe.Emit;
    TSecaoIniGravada& s = ini.Secao("Emitente");
    // One key for both kinds of document. The reader tries "CNPJ" first and reaches this name
    // because no "CNPJ" is written in the section.
    s.Texto("CNPJCPF", emit.CNPJCPF);
    s.Texto("xNome", emit.xNome);
    s.Texto("xFant", emit.xFant);
    s.Texto("IE", emit.IE);
    s.Texto("IEST", emit.IEST);
    s.Texto("IM", emit.IM);
    s.Texto("CNAE", emit.CNAE);
    s.Texto("CRT", CRTToCode(emit.CRT));
    GravarEndereco(s, emit.EnderEmit);
}

void GravarAvulsa(TIniNFeGravacao& ini, const TNFe& nfe) {
    const TAvulsa& a = nfe.Avulsa;
    if (a.CNPJ.empty()) return;
    TSecaoIniGravada& s = ini.Secao("Avulsa");
    s.Texto("CNPJ", a.CNPJ);
    s.Texto("xOrgao", a.xOrgao);
    s.Texto("matr", a.matr);
    s.Texto("xAgente", a.xAgente);
    s.Texto("fone", a.fone);
    s.Texto("UF", a.UF);
    s.Texto("nDAR", a.nDAR);
    // Only the day is written for this date and for the payment date below; a time of day in the
    // model does not come back on reading.
    s.Data("dEmi", a.dEmi);
    s.Decimal("vDAR", a.vDAR);
    s.Texto("repEmi", a.repEmi);
    s.Data("dPag", a.dPag);
}

void GravarDestinatario(TIniNFeGravacao& ini, const TNFe& nfe) {
    const TDest& dest = nfe.Dest;
    TSecaoIniGravada& s = ini.Secao("Destinatario");
    // Leaving the key out loses nothing, since the reader gives empty text for an absent key as
    // well.
    if (!dest.idEstrangeiro.empty()) s.Texto("idEstrangeiro", dest.idEstrangeiro);
    s.Texto("CNPJCPF", dest.CNPJCPF);
    s.Texto("xNome", dest.xNome);
    s.Texto("indIEDest", indIEDestToCode(dest.indIEDest));
    s.Texto("IE", dest.IE);
    s.Texto("ISUF", dest.ISUF);
    s.Texto("IM", dest.IM);
    s.Texto("Email", dest.Email);
    GravarEndereco(s, dest.EnderDest);
}

// Every field of the place, so that it reads back whole.
template <typename TLocal>
void GravarLocal(TIniNFeGravacao& ini, const char* nome, const TLocal& local) {
    // The counterpart of the test in LerLocal: a place without a document would be skipped on
    // reading, so no section is written for it.
    if (local.CNPJCPF.empty()) return;
    TSecaoIniGravada& s = ini.Secao(nome);
    s.Texto("CNPJCPF", local.CNPJCPF);
    s.Texto("xNome", local.xNome);
    GravarEndereco(s, local);
    s.Texto("Email", local.Email);
    s.Texto("IE", local.IE);
}

}  // namespace

void LerIniCabecalho(const TLeituraIniNFe& l, const std::string& versaoPadrao, const std::string& ambientePadrao,
                     const std::string& formaEmissaoPadrao) {
    const TSecaoIniLida infNFe = l.ini.Secao("infNFe");
    // The default is a text from the caller and passes through the same parser as a written
    // version. It applies only when the key is absent; a version that cannot be parsed becomes 0.
    l.nfe.infNFe.SetVersao(static_cast<double>(ParseFloatDef(infNFe.Texto({"Versao"}, versaoPadrao), 0)));
    // The order up to the issuer matters: LerEmitente completes the state and municipality codes
    // in Ide and would have its municipality overwritten if LerIde ran after it.
    LerIde(l, ambientePadrao, formaEmissaoPadrao);
    LerReferencias(l);
    LerEmitente(l);
    LerAvulsa(l);
    LerDestinatario(l);
    LerLocal(l.ini.Secao("Retirada"), l.nfe.Retirada);
    LerLocal(l.ini.Secao("Entrega"), l.nfe.Entrega);
    LerAutXML(l);
}

void GravarIniCabecalho(TIniNFeGravacao& ini, const TNFe& nfe) {
    // Both keys are written before GravarIde adds the next section, because adding one may move
    // the sections and leave this reference dangling.
    TSecaoIniGravada& infNFe = ini.Secao("infNFe");
    infNFe.Texto("ID", nfe.infNFe.ID);
    infNFe.Float("Versao", nfe.infNFe.Versao());
    GravarIde(ini, nfe);
    GravarReferencias(ini, nfe);
    GravarEmitente(ini, nfe);
    GravarAvulsa(ini, nfe);
    GravarDestinatario(ini, nfe);
    // The name passed becomes the section name, and it must stay the one LerIniCabecalho asks for.
    GravarLocal(ini, "Retirada", nfe.Retirada);
    GravarLocal(ini, "Entrega", nfe.Entrega);
}

}  // namespace vrel
