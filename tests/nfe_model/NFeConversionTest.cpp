// NF-e code conversions, service layouts, schema stems and the NF-e family's
// event codes.
#include "nfe_model/vogConversaoNFe.h"

#include "CodeTableChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

namespace vrel {
namespace {

using test::CheckConversionPair;

// The last argument of each call is the value expected for an unknown code; ReadingRules below
// shows the same with ve200 for "4.0" and moNFe for "57".
TEST(NFeConversionRoundTrip, EveryConvertedEnumeration) {
    CheckConversionPair("FinalidadeNFe", kFinalidadeNFeCodes, FinalidadeNFeToCode, CodeToFinalidadeNFe, fnNormal);
    CheckConversionPair("ModeloDF", kModeloDFCodes, ModeloDFToCode, CodeToModeloDF, moNFe);
    CheckConversionPair("VersaoDF", kVersaoDFCodes, VersaoDFToCode, CodeToVersaoDF, ve200);
    CheckConversionPair("TipoOperacao", kTipoOperacaoCodes, TipoOperacaoToCode, CodeToTipoOperacao,
                        toVendaConcessionaria);
    CheckConversionPair("CondicaoVeiculo", kCondicaoVeiculoCodes, CondicaoVeiculoToCode, CodeToCondicaoVeiculo,
                        cvAcabado);
    CheckConversionPair("TipoArma", kTipoArmaCodes, TipoArmaToCode, CodeToTipoArma, taUsoPermitido);
    CheckConversionPair("IndEscala", kIndEscalaCodes, IndEscalaToCode, CodeToIndEscala, ieRelevante);
    CheckConversionPair("ModalidadeFrete", kModalidadeFreteCodes, ModalidadeFreteToCode, CodeToModalidadeFrete,
                        mfContaEmitente);
    CheckConversionPair("Autorizacao", kAutorizacaoCodes, AutorizacaoToCode, CodeToAutorizacao, taNaoPermite);
    CheckConversionPair("IndIntermed", kIndIntermedCodes, IndIntermedToCode, CodeToIndIntermed, iiSemOperacao);
    CheckConversionPair("TpAto", kTpAtoCodes, TpAtoToCode, CodeToTpAto, taNenhum);
    CheckConversionPair("IndImport", kIndImportCodes, IndImportToCode, CodeToIndImport, iiNacional);
    CheckConversionPair("MotRedAdRem", kMotRedAdRemCodes, MotRedAdRemToCode, CodeToMotRedAdRem, motTranspColetivo);
}

TEST(NFeConversionCodes, MatchTheLayout) {
    // A round trip would also pass if a table held a wrong code, because writing and reading share
    // it. These literal values pin the codes themselves: they are not positions (mfSemFrete is 9,
    // toOutros is 0), TpAto codes have two digits, and ieNenhum and iiSemOperacao are written as
    // empty text.
    const std::pair<std::string, std::string> cases[] = {
        {FinalidadeNFeToCode(fnComplementar), "2"},
        {FinalidadeNFeToCode(fnDevolucao), "4"},
        {ModeloDFToCode(moNFe), "55"},
        {ModeloDFToCode(moNFCe), "65"},
        {VersaoDFToCode(ve200), "2.00"},
        {VersaoDFToCode(ve310), "3.10"},
        {VersaoDFToCode(ve400), "4.00"},
        {VersaoQrCodeToCode(veqr000), "0"},
        {VersaoQrCodeToCode(veqr100), "1"},
        {VersaoQrCodeToCode(veqr200), "2"},
        {TipoOperacaoToCode(toFaturamentoDireto), "2"},
        {TipoOperacaoToCode(toOutros), "0"},
        {CondicaoVeiculoToCode(cvSemiAcabado), "3"},
        {TipoArmaToCode(taUsoRestrito), "1"},
        {IndEscalaToCode(ieRelevante), "S"},
        {IndEscalaToCode(ieNaoRelevante), "N"},
        {IndEscalaToCode(ieNenhum), ""},
        {ModalidadeFreteToCode(mfProprioRemetente), "3"},
        {ModalidadeFreteToCode(mfProprioDestinatario), "4"},
        {ModalidadeFreteToCode(mfSemFrete), "9"},
        {AutorizacaoToCode(taPermite), "1"},
        {IndIntermedToCode(iiSemOperacao), ""},
        {IndIntermedToCode(iiOperacaoSemIntermediador), "0"},
        {IndIntermedToCode(iiOperacaoComIntermediador), "1"},
        {TpAtoToCode(taTermoAcordo), "08"},
        {TpAtoToCode(taRegimeEspecial), "10"},
        {TpAtoToCode(taAutorizacaoEspecifica), "12"},
        {IndImportToCode(iiImportado), "1"},
        {MotRedAdRemToCode(motOutros), "9"},
    };
    // The index in the message is the row's place in the table, counted from 0, as the rows carry
    // no name.
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].first, cases[i].second) << "case #" << i;
}

TEST(NFeConversionCodes, ReadingRules) {
    // One flag serves all the calls, and the expected results alternate, so a call that left it
    // untouched would be noticed.
    bool ok = false;
    EXPECT_EQ(CodeToVersaoDF(ok, "4.00"), ve400);
    EXPECT_TRUE(ok);
    // Codes are compared as text, not as numbers: "4.0" is not "4.00", so the fallback ve200 comes
    // back and the flag is cleared.
    EXPECT_EQ(CodeToVersaoDF(ok, "4.0"), ve200);
    EXPECT_FALSE(ok);
    EXPECT_EQ(CodeToModeloDF(ok, "65"), moNFCe);
    EXPECT_TRUE(ok);
    EXPECT_EQ(CodeToModeloDF(ok, "57"), moNFe);
    EXPECT_FALSE(ok);
    // Letter case does not matter when reading, although the code is written in upper case.
    EXPECT_EQ(CodeToIndEscala(ok, "s"), ieRelevante);
    EXPECT_TRUE(ok);
    // The fallback is the same value that "S" gives, so a caller can tell the two apart only by
    // the flag.
    EXPECT_EQ(CodeToIndEscala(ok, "X"), ieRelevante);
    EXPECT_FALSE(ok);
    // Empty text is a code of its own here, not a failure: it reads as ieNenhum and sets the flag.
    EXPECT_EQ(CodeToIndEscala(ok, ""), ieNenhum);
    EXPECT_TRUE(ok);
    EXPECT_EQ(CodeToTipoOperacao(ok, "0"), toOutros);
    EXPECT_TRUE(ok);
}

TEST(NFeConversionVersion, NumberForms) {
    EXPECT_EQ(VersaoDFToNumber(ve200), 2.0);
    EXPECT_EQ(VersaoDFToNumber(ve300), 3.0);
    // Comparing doubles exactly is right here, as both sides are the same literal value and no
    // arithmetic is involved.
    EXPECT_EQ(VersaoDFToNumber(ve310), 3.1);
    EXPECT_EQ(VersaoDFToNumber(ve400), 4.0);
    // A value outside the enumeration gives 0 and not the number of some real version.
    EXPECT_EQ(VersaoDFToNumber(static_cast<TvogVersaoDF>(9)), 0.0);
    EXPECT_EQ(VersaoQrCodeToNumber(veqr000), 0.0);
    EXPECT_EQ(VersaoQrCodeToNumber(veqr100), 1.0);
    EXPECT_EQ(VersaoQrCodeToNumber(veqr200), 2.0);
}

TEST(NFeConversionVersion, NumberThresholds) {
    // A number takes the highest version that is not above it: 3.05 gives ve300 and 3.99 gives
    // ve310. Below 2 the result is still ve200, and above 4 it stays ve400, each time with the
    // flag set. The text "3.10" must land on the ve310 side of its threshold.
    const std::pair<double, TvogVersaoDF> cases[] = {
        {1.1, ve200},  {2.0, ve200}, {2.99, ve200}, {3.0, ve300}, {3.05, ve300},
        {std::stod("3.10"), ve310}, {3.1, ve310},  {3.99, ve310}, {4.0, ve400},  {5.0, ve400},
    };
    for (const auto& [number, version] : cases) {
        bool ok = false;
        EXPECT_EQ(NumberToVersaoDF(ok, number), version) << number;
        EXPECT_TRUE(ok) << number;
    }
    // Every version's number maps back to the version.
    for (const auto& entry : kVersaoDFCodes) {
        // The flag starts false for each version, so a value left over from the one before cannot
        // hide a failure.
        bool ok = false;
        EXPECT_EQ(NumberToVersaoDF(ok, VersaoDFToNumber(entry.Value)), entry.Value);
    }
}

TEST(NFeConversionCodes, DocPrefix) {
    EXPECT_EQ(ModeloDFToDocPrefix(moNFe), "NFe");
    EXPECT_EQ(ModeloDFToDocPrefix(moNFCe), "NFCe");
    // An unknown model falls back to the NFe prefix and not to an empty text.
    EXPECT_EQ(ModeloDFToDocPrefix(static_cast<TvogModeloDF>(7)), "NFe");
}

// ---- Service layouts and schemas -------------------------------------------

TEST(NFeConversionLayout, ServiceKeysAndSchemaKinds) {
    // One table drives three conversions for each layout: to the service key, to the schema kind,
    // and from the key back to the layout.
    const struct {
        TLayOut layout;
        const char* key;
        TSchemaNFe schema;
    } cases[] = {
        {LayNfeRecepcao, "NfeRecepcao", schNfe},
        {LayNfeRetRecepcao, "NfeRetRecepcao", schconsReciNFe},
        {LayNfeCancelamento, "NfeCancelamento", schcancNFe},
        {LayNfeInutilizacao, "NfeInutilizacao", schInutNFe},
        {LayNfeConsulta, "NfeConsultaProtocolo", schconsSitNFe},
        {LayNfeStatusServico, "NfeStatusServico", schconsStatServ},
        {LayNfeCadastro, "NfeConsultaCadastro", schconsCad},
        {LayNFeCCe, "RecepcaoEvento", schenvEvento},
        {LayNFeEvento, "RecepcaoEvento", schenvEvento},
        {LayNFeEventoAN, "RecepcaoEvento", schenvEvento},
        {LayNFeConsNFeDest, "NfeConsultaDest", schconsNFeDest},
        {LayNFeDownloadNFe, "NfeDownloadNF", schdownloadNFe},
        {LayNfeAutorizacao, "NfeAutorizacao", schNfe},
        {LayNfeRetAutorizacao, "NfeRetAutorizacao", schretEnviNFe},
        {LayAdministrarCSCNFCe, "AdministrarCSCNFCe", schadmCscNFCe},
        {LayDistDFeInt, "NFeDistribuicaoDFe", schdistDFeInt},
        {LayNFCeEPEC, "EventoEPEC", scheventoEPEC},
    };
    for (const auto& c : cases) {
        // The checks below carry no message of their own, so the trace adds the service key to a
        // failure.
        SCOPED_TRACE(c.key);
        EXPECT_EQ(LayOutToServiceKey(c.layout), c.key);
        EXPECT_EQ(LayOutToSchemaKind(c.layout), c.schema);
        // The shared event service reads back as the last of its layouts.
        bool ok = false;
        // Three layouts share the key RecepcaoEvento, so the way back cannot be exact: LayNFeCCe
        // is written as that key and read as LayNFeEventoAN. The key is wrapped in a std::string
        // because comparing two char pointers would compare addresses.
        EXPECT_EQ(ServiceKeyToLayOut(ok, c.key), std::string(c.key) == "RecepcaoEvento" ? LayNFeEventoAN : c.layout);
        EXPECT_TRUE(ok);
    }
    // Numbers that belong to no layout must give schErro, both just past the 17 rows above and far
    // beyond them.
    EXPECT_EQ(LayOutToSchemaKind(static_cast<TLayOut>(17)), schErro);
    EXPECT_EQ(LayOutToSchemaKind(static_cast<TLayOut>(255)), schErro);
}

TEST(NFeConversionLayout, ServiceKeyLookup) {
    bool ok = false;
    // Service keys are read without regard to case.
    EXPECT_EQ(ServiceKeyToLayOut(ok, "nfeautorizacao"), LayNfeAutorizacao);
    EXPECT_TRUE(ok);
    // The start of a longer key such as NfeConsultaProtocolo is not enough. The fallback
    // LayNfeRecepcao is also a valid answer, so the flag has to be looked at.
    EXPECT_EQ(ServiceKeyToLayOut(ok, "NfeConsulta"), LayNfeRecepcao);
    EXPECT_FALSE(ok);
    EXPECT_EQ(ServiceKeyToLayOut(ok, ""), LayNfeRecepcao);
    EXPECT_FALSE(ok);
}

TEST(NFeConversionLayout, SchemaFileStems) {
    // The stem is the enumerator's name without its sch prefix. schErro has a stem too, so an
    // empty result means a value outside the enumeration and not the error schema.
    const std::pair<TSchemaNFe, const char*> cases[] = {
        {schErro, "Erro"},
        {schNfe, "Nfe"},
        {schconsReciNFe, "consReciNFe"},
        {schEnvEventoCancNFe, "EnvEventoCancNFe"},
        {scheventoEPEC, "eventoEPEC"},
        {schAtorInteressadoNFe, "AtorInteressadoNFe"},
        {static_cast<TSchemaNFe>(31), ""},
    };
    for (const auto& [schema, stem] : cases) EXPECT_EQ(SchemaNFeToFileStem(schema), stem) << stem;
}

TEST(NFeConversionLayout, ServiceNameChainsToSchemaStem) {
    // How the component names the schema file of a service.
    const auto stemOf = [](const char* service) {
        bool ok = false;
        const TLayOut layout = ServiceKeyToLayOut(ok, service);
        // The flag must be tested before going on: for "Unknown" the fallback LayNfeRecepcao would
        // otherwise lead through schNfe to the believable stem "Nfe".
        return ok ? SchemaNFeToFileStem(LayOutToSchemaKind(layout)) : std::string();
    };
    // The steps are LayNfeRetAutorizacao, then schretEnviNFe, then the stem, which shares no
    // wording with the service name.
    EXPECT_EQ(stemOf("NfeRetAutorizacao"), "retEnviNFe");
    EXPECT_EQ(stemOf("RecepcaoEvento"), "envEvento");
    EXPECT_EQ(stemOf("NFeDistribuicaoDFe"), "distDFeInt");
    EXPECT_EQ(stemOf("Unknown"), "");
}

TEST(NFeConversionLayout, EventSchemaStemsNameKnownNFeEvents) {
    // Only schemas of a single event have a stem here. General ones such as schNfe, and even the
    // envelope schenvEvento, give an empty text.
    const std::pair<TSchemaNFe, const char*> cases[] = {
        {schEnvCCe, "e110110"},
        {schcancNFe, "e110111"},
        {schCancSubst, "e110112"},
        {schEnvEPEC, "e110140"},
        {schPedProrrog2, "e111501"},
        {schCanPedProrrog1, "e111502"},
        {schManifDestCiencia, "e210210"},
        {schManifDestOperNaoRealizada, "e210240"},
        {schCompEntrega, "e110130"},
        {schCancCompEntrega, "e110131"},
        {schAtorInteressadoNFe, "e110150"},
        {schNfe, ""},
        {schenvEvento, ""},
        {schErro, ""},
    };
    for (const auto& [schema, stem] : cases) EXPECT_EQ(EventSchemaToFileStem(schema), stem) << stem;

    // Every event stem is "e" and an event code of the NF-e family.
    for (const auto& entry : kEventSchemaFileStems) {
        // This has to stop the test on failure: for an empty entry the substr(1) below would
        // throw.
        ASSERT_EQ(entry.Code.substr(0, 1), "e");
        bool ok = false;
        const TvogTpEvento event = CodeToTpEventoNFe(ok, entry.Code.substr(1));
        EXPECT_TRUE(ok) << entry.Code;
        // Writing the event back proves that the digits name this very event and were not merely
        // accepted by the reader.
        EXPECT_EQ("e" + TpEventoToCode(event), entry.Code);
    }
}

// ---- NF-e event codes ------------------------------------------------------

TEST(NFeConversionEvents, FamilyConverter) {
    // The last row reads as teNaoMapeado with the flag set, because -99999 is that value's own
    // code; the loop further down gets the same value with the flag cleared.
    const std::pair<const char*, TvogTpEvento> cases[] = {
        {"110110", teCCe},
        {"110111", teCancelamento},
        {"110112", teCancSubst},
        {"110140", teEPECNFe},
        {"210200", teManifDestConfirmacao},
        {"610600", teRegistroCTe},
        {"790700", teAverbacaoExportacao},
        {"110180", teComprEntrega},
        {"610610", teMDFeAutorizado},
        {"110150", teAtorInteressadoNFe},
        {"610601", teCTeCancelado},
        {"-99999", teNaoMapeado},
    };
    for (const auto& [code, value] : cases) {
        bool ok = false;
        EXPECT_EQ(CodeToTpEventoNFe(ok, code), value) << code;
        EXPECT_TRUE(ok) << code;
    }
    for (const char* code : {"110113", "110115", "", "11011"}) {
        // The flag starts true, so the test proves that an unknown code clears it.
        bool ok = true;
        EXPECT_EQ(CodeToTpEventoNFe(ok, code), teNaoMapeado) << code;
        EXPECT_FALSE(ok) << code;
    }
}

TEST(NFeConversionEvents, EveryFamilyCodeWritesBackTheSameCode) {
    // The fixed count makes a code added to or dropped from the family show up here, which the
    // loop over the table alone could not notice.
    EXPECT_EQ(kTpEventoNFeCodes.size(), 29u);
    for (const auto& entry : kTpEventoNFeCodes) {
        // The writer is the general one for all events, so this keeps the family's own table in
        // agreement with it.
        EXPECT_EQ(TpEventoToCode(entry.Value), entry.Code);
        bool ok = false;
        EXPECT_EQ(CodeToTpEventoNFe(ok, TpEventoToCode(entry.Value)), entry.Value) << entry.Code;
        EXPECT_TRUE(ok);
    }
}

TEST(NFeConversionEvents, RegisteredUnderNFeOnce) {
    // The second call is deliberate: registering again must leave a single entry.
    RegisterNFeEventCodes();
    RegisterNFeEventCodes();
    const auto& list = TpEventoConverterList();
    // The list is shared by the whole process and may hold other families, so the test counts the
    // entries named NFE and does not look at the size.
    EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const TStrToTpEventoDFe& e) { return e.NomeDFe == "NFE"; }),
              1);

    bool ok = false;
    EXPECT_EQ(CodeToTpEventoForDFe(ok, "210200", "NFE"), teManifDestConfirmacao);
    EXPECT_TRUE(ok);
    // The family name is matched in any case: "nfe", "NFe" and "NFE" lead to the same converter.
    EXPECT_EQ(CodeToTpEventoForDFe(ok, "110111", "nfe"), teCancelamento);
    EXPECT_TRUE(ok);
    EXPECT_EQ(CodeToTpEventoForDFe(ok, "110112", "NFe"), teCancSubst);
    EXPECT_TRUE(ok);
    // An unknown code within a known family behaves as in the direct call: teNaoMapeado and a
    // cleared flag.
    EXPECT_EQ(CodeToTpEventoForDFe(ok, "110113", "NFe"), teNaoMapeado);
    EXPECT_FALSE(ok);
}

// Accepts any code and gives the same event, so its use in place of the real converter would show
// at once.
TvogTpEvento EverythingIsACorrectionLetter(bool& ok, std::string_view) {
    ok = true;
    return teCCe;
}

TEST(NFeConversionEvents, LaterRegistrationDoesNotReplaceTheNFeConverter) {
    // The real converter has to be registered before its rival, so that the test also holds when
    // it is run alone.
    RegisterNFeEventCodes();
    RegisterTpEventoConverter(EverythingIsACorrectionLetter, "nfe");
    bool ok = false;
    // Had the later entry won, 110111 would read as teCCe, also with the flag set; the value is
    // what tells the two apart.
    EXPECT_EQ(CodeToTpEventoForDFe(ok, "110111", "NFe"), teCancelamento);
    EXPECT_TRUE(ok);
}

}  // namespace
}  // namespace vrel
