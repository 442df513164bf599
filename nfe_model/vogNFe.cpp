#include "nfe_model/vogNFe.h"

#include <array>
#include <string_view>

#include "foundation/VrelUtil_Base.h"
#include "foundation/VrelUtil_Strings.h"
#include "nfe_model/VrelDFeXmlCheck.h"
#include "nfe_model/vogNFeR.h"
#include "platform/Convert.h"

namespace vrel {

std::string TInfNFe::VersaoStr() const {
    return "versao=\"" + FormatFloatWithSeparator(Versao(), '.', "#0.00") + "\"";
}

std::string TveicProd::CombDescricao() const {
    static constexpr std::array<std::string_view, 18> kCaptions = {
        "01 - ALCOOL",
        "02 - GASOLINA",
        "03 - DIESEL",
        "04 - GASOGENIO",
        "05 - GAS METANO",
        "06 - ELETRICO/FONTE INTERNA",
        "07 - ELETRICO/FONTE EXTERNA",
        "08 - GASOL/GAS NATURAL COMBUSTIVEL",
        "09 - ALCOOL/GAS NATURAL COMBUSTIVEL",
        "10 - DIESEL/GAS NATURAL COMBUSTIVEL",
        "11 - VIDE/CAMPO/OBSERVACAO",
        "12 - ALCOOL/GAS NATURAL VEICULAR",
        "13 - GASOLINA/GAS NATURAL VEICULAR",
        "14 - DIESEL/GAS NATURAL VEICULAR",
        "15 - GAS NATURAL VEICULAR",
        "16 - ALCOOL/GASOLINA",
        "17 - GASOLINA/ALCOOL/GAS NATURAL",
        "18 - GASOLINA/ELETRICO",
    };
    const int code = StrToIntDef(tpComb, 0);
    if (code >= 1 && code <= static_cast<int>(kCaptions.size()))
        return std::string(kCaptions[static_cast<std::size_t>(code - 1)]);
    return tpComb;
}

TNFe::TNFe() {
    infNFe.SetVersao(0);
    Emit.EnderEmit.xPais = "BRASIL";
    Emit.EnderEmit.cPais = 1058;
    Dest.EnderDest.xPais = "BRASIL";
    Dest.EnderDest.cPais = 1058;
}

void TNFe::Assign(const TNFe& source) {
    if (&source == this) return;
    infNFe.Assign(source.infNFe);
    Ide.Assign(source.Ide);
    Emit.Assign(source.Emit);
    Avulsa.Assign(source.Avulsa);
    Dest.Assign(source.Dest);
    Retirada.Assign(source.Retirada);
    Entrega.Assign(source.Entrega);
    autXML.Assign(source.autXML);
    Det.Assign(source.Det);
    Total.Assign(source.Total);
    Transp.Assign(source.Transp);
    Cobr.Assign(source.Cobr);
    pag.Assign(source.pag);
    infIntermed.Assign(source.infIntermed);
    InfAdic.Assign(source.InfAdic);
    exporta.Assign(source.exporta);
    compra.Assign(source.compra);
    cana.Assign(source.cana);
    infNFeSupl.Assign(source.infNFeSupl);
    signature.Assign(source.signature);
    procNFe.Assign(source.procNFe);
    infRespTec.Assign(source.infRespTec);
}

void TNFe::SetXMLString(std::string_view value) {
    // A few bytes carried over from code page 1252 do not change how the
    // UTF-8 around them is read.
    std::string text = MixedBytesToText(value);
    // The reader takes any text and reads what it finds; a document cut
    // short, with a lost closing tag or that is no invoice is refused here,
    // before anything of the model changes.
    CheckNFeDocument(text);
    TNFeR reader(this);
    reader.Leitor().SetArquivo(std::move(text));
    reader.LerXml();
}

}  // namespace vrel
