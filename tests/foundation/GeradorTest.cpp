// The XML writer: formats, sizes, alerts and output of every field kind,
// groups with indentation and open-group tracking, CNPJ/CPF fields and the
// TXT twin.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "foundation/VrelUtil_Base.h"
#include "foundation/vogGerador.h"
#include "platform/Convert.h"
#include "platform/Currency.h"
#include "platform/DateTime.h"
#include "platform/Exception.h"

namespace vrel {
namespace {

// Alerts reduced to their message, so a table can compare them.
void MessagesOnly(TGerador& g) { g.Opcoes.FormatoAlerta = "%MSG%"; }

// Gives the alerts as one vector, so a single comparison covers their number, order and text.
std::vector<std::string> Alerts(const TGerador& g) { return g.ListaDeAlertas.ToVector(); }

// One row is one wCampo call on a fresh writer, with the complete output and the complete alert
// list it must leave behind.
struct FieldCase {
    const char* name;
    TvogTipoCampo tipo;
    // The size limits and the occurrence. With 1 an empty value still writes its tag, with 0 it is
    // left out, and with -1 nothing is written and no check runs, as the last row shows with an
    // invalid tcEsp text.
    std::int16_t min, max, occurs;
    // The same kind is fed from different sources, such as a double, a Currency, a text or no
    // value at all, because the source can change the result: for tcDe4 the text "abc" gives 0.00
    // while a missing value gives 0.0000.
    TFieldValue value;
    std::string xml;                  // expected output
    std::vector<std::string> alerts;  // expected messages
};

TEST(GeradorField, EveryKindFormatsSizesAndAlerts) {
    // Has no time part, so it also serves as midnight: a tcHor field treats that as empty and
    // raises the alert for a required value.
    const TDateTime day = EncodeDate(2019, 5, 20);
    // Day, month, hour, minute and second all differ, so swapped parts in any of the date and time
    // formats would show.
    const TDateTime moment = EncodeDateTime(2019, 5, 20, 14, 30, 5, 0);
    // One character over the maximum of 60 used by the text rows. The field is still written in
    // full; the size check only adds an alert.
    const std::string text61(61, 'x');
    // Padding counts the sign but not the decimal character: with a minimum of 5, 1.5 becomes
    // 001.50 and -1.5 becomes -01.50. Money is held in ten-thousandths, so raw 10050 is exactly
    // 1.0050 and rounds to 1.01, whereas the double nearest to 1.005 lies just below the half.
    // Texts are measured in characters: "AçÃo" takes six bytes in UTF-8 and still fits a maximum
    // of 4.
    const std::vector<FieldCase> cases = {
        // Decimal kinds: exactly N decimals, "." whatever the user's settings.
        {"de2", tcDe2, 1, 15, 1, 10.5, "<v>10.50</v>", {}},
        {"de2 optional zero", tcDe2, 1, 15, 0, 0.0, "", {}},
        {"de2 required zero", tcDe2, 1, 15, 1, 0.0, "<v>0.00</v>", {}},
        {"de3 negative", tcDe3, 1, 15, 1, -1.5, "<v>-1.500</v>", {}},
        {"de2 rounds half away", tcDe2, 1, 15, 1, -2.125, "<v>-2.13</v>", {}},
        {"de2 money exact", tcDe2, 1, 15, 1, Currency::FromRaw(10050), "<v>1.01</v>", {}},
        {"de4 money", tcDe4, 1, 15, 1, Currency::FromRaw(-12345), "<v>-1.2345</v>", {}},
        {"de10", tcDe10, 1, 20, 1, 0.25, "<v>0.2500000000</v>", {}},
        {"de7 formats seven decimals", tcDe7, 1, 20, 1, 1.5, "<v>1.5000000</v>", {}},
        {"de2 text with comma", tcDe2, 1, 15, 1, "10,5", "<v>10.50</v>", {}},
        {"de2 text not a number", tcDe2, 1, 15, 1, "abc", "<v>0.00</v>", {}},
        {"de4 text not a number is 0.00", tcDe4, 1, 15, 1, "abc", "<v>0.00</v>", {}},
        {"de4 text not a number, optional", tcDe4, 1, 15, 0, "1,2,x", "", {}},
        {"de10 empty text is 0.00", tcDe10, 1, 20, 1, "", "<v>0.00</v>", {}},
        {"de4 no value at all", tcDe4, 1, 15, 1, TFieldValue(), "<v>0.0000</v>", {}},
        {"de2 padded to min", tcDe2, 5, 15, 1, 1.5, "<v>001.50</v>", {}},
        {"de2 negative padded after sign", tcDe2, 5, 15, 1, -1.5, "<v>-01.50</v>", {}},
        {"de2 too long", tcDe2, 1, 3, 1, 1234.5, "<v>1234.50</v>",
         {"Tamanho maior que o máximo permitido [1234.5]"}},
        {"de2 beyond its decimals", tcDe2, 1, 30, 1, 1e20, "<v>1E20</v>",
         {"Numero máximo de casas decimais permitidas 2"}},
        // Texts.
        {"str", tcStr, 1, 60, 1, "  Venda  ", "<v>Venda</v>", {}},
        {"str required empty", tcStr, 1, 60, 1, "", "<v/>", {"Nenhum valor informado"}},
        {"str required empty min 0", tcStr, 0, 60, 1, "", "<v/>", {}},
        {"str optional empty", tcStr, 1, 60, 0, "", "", {}},
        {"str too long", tcStr, 1, 60, 1, text61, "<v>" + text61 + "</v>",
         {"Tamanho maior que o máximo permitido [" + text61 + "]"}},
        {"str too short", tcStr, 3, 60, 0, "ab", "<v>ab</v>", {"Tamanho menor que o mínimo permitido [ab]"}},
        {"str counts characters", tcStr, 1, 4, 1, "AçÃo", "<v>AcAo</v>", {}},
        {"str escapes", tcStr, 1, 60, 1, "a  &  <b>", "<v>a &amp; &lt;b&gt;</v>", {}},
        {"strorig keeps blanks", tcStrOrig, 1, 60, 1, " x ", "<v>x</v>", {}},
        {"numstr padded", tcNumStr, 5, 5, 1, "12", "<v>00012</v>", {}},
        {"numstr empty", tcNumStr, 3, 5, 1, "", "<v/>", {"Nenhum valor informado"}},
        {"esp digits", tcEsp, 1, 14, 1, "0123", "<v>0123</v>", {}},
        {"esp not digits", tcEsp, 1, 14, 1, "12a", "<v>12a</v>", {"Conteúdo inválido"}},
        {"esp empty optional", tcEsp, 14, 14, 0, "", "", {"Conteúdo inválido"}},
        // Integers.
        {"int padded", tcInt, 2, 2, 1, 5, "<v>05</v>", {}},
        {"int negative keeps its sign", tcInt, 3, 5, 1, -5, "<v>-05</v>", {}},
        {"int from text", tcInt, 1, 5, 1, " 42", "<v>42</v>", {}},
        {"int not a number", tcInt, 1, 5, 1, "4.5", "<v>0</v>", {}},
        {"int optional zero", tcInt, 1, 5, 0, 0, "", {}},
        // An optional zero is left out whatever its padding; a required one is
        // written padded.
        {"int optional zero padded", tcInt, 2, 5, 0, 0, "", {}},
        {"int64 optional zero padded", tcInt64, 3, 12, 0, std::int64_t{0}, "", {}},
        {"int optional not a number padded", tcInt, 2, 5, 0, "x", "", {}},
        {"int required zero padded", tcInt, 2, 5, 1, 0, "<v>00</v>", {}},
        {"int optional nonzero padded", tcInt, 3, 5, 0, 7, "<v>007</v>", {}},
        {"int out of range", tcInt, 1, 12, 1, std::int64_t{9000000000}, "<v>0</v>", {}},
        {"int64", tcInt64, 1, 12, 1, std::int64_t{9000000000}, "<v>9000000000</v>", {}},
        {"int too long", tcInt, 1, 2, 1, 123, "<v>123</v>", {"Tamanho maior que o máximo permitido [123]"}},
        // Dates and times.
        {"dat", tcDat, 10, 10, 1, TFieldValue::FromDateTime(day), "<v>2019-05-20</v>", {}},
        {"dat from a plain number", tcDat, 10, 10, 1, day, "<v>2019-05-20</v>", {}},
        {"dat zero optional", tcDat, 10, 10, 0, TFieldValue::FromDateTime(0), "", {}},
        {"dat zero required", tcDat, 10, 10, 1, TFieldValue::FromDateTime(0), "<v/>", {"Nenhum valor informado"}},
        {"dat zero date with a time", tcDat, 10, 10, 0, TFieldValue::FromDateTime(0.5), "", {}},
        {"dathor", tcDatHor, 19, 19, 1, TFieldValue::FromDateTime(moment), "<v>2019-05-20T14:30:05</v>", {}},
        {"datcfe", tcDatCFe, 8, 8, 1, TFieldValue::FromDateTime(moment), "<v>20190520</v>", {}},
        {"datvcto", tcDatVcto, 10, 10, 1, TFieldValue::FromDateTime(moment), "<v>20/05/2019</v>", {}},
        {"dathorcfe", tcDatHorCFe, 14, 14, 1, TFieldValue::FromDateTime(moment), "<v>20190520143005</v>", {}},
        {"datbol", tcDatBol, 8, 8, 1, TFieldValue::FromDateTime(moment), "<v>20052019</v>", {}},
        {"hor", tcHor, 8, 8, 1, TFieldValue::FromDateTime(moment), "<v>14:30:05</v>", {}},
        {"horcfe", tcHorCFe, 6, 6, 1, TFieldValue::FromDateTime(moment), "<v>143005</v>", {}},
        {"hor midnight required", tcHor, 8, 8, 1, TFieldValue::FromDateTime(day), "<v/>",
         {"Nenhum valor informado"}},
        {"dat from a text that is no date", tcDat, 10, 10, 0, "xyz", "", {}},
        // Booleans are never empty.
        {"bool true", tcBoolStr, 4, 5, 1, true, "<v>true</v>", {}},
        {"bool false optional", tcBoolStr, 4, 5, 0, false, "<v>false</v>", {}},
        // Negative occurrence: nothing at all.
        {"negative occurrence", tcEsp, 14, 14, -1, "bad", "", {}},
    };
    for (const FieldCase& c : cases) {
        // The rows share the same expectations, so without the name a failure would not tell which
        // row it came from.
        SCOPED_TRACE(c.name);
        // A new writer for each row, because output and alerts accumulate from one call to the
        // next.
        TGerador g;
        MessagesOnly(g);
        // The id and the description appear in no expected alert, since MessagesOnly has reduced
        // the template to the message.
        g.wCampo(c.tipo, "X01", "v", c.min, c.max, c.occurs, c.value, "desc");
        EXPECT_EQ(g.ArquivoFormatoXML, c.xml);
        EXPECT_EQ(Alerts(g), c.alerts);
    }
}

// The option drops the decimals when the value itself is whole, which is decided before rounding:
// 10.0 gives 10, while 7.0001 is not whole and gives 7.00.
TEST(GeradorField, SuprimirDecimaisWritesWholeValuesAsIntegers) {
    struct Case {
        TvogTipoCampo tipo;
        TFieldValue value;
        std::string xml;
    };
    const std::vector<Case> cases = {
        {tcDe2, 10.0, "<v>10</v>"},
        {tcDe2, 10.5, "<v>10.50</v>"},
        {tcDe2, -3.0, "<v>-3</v>"},
        {tcDe2, Currency(7), "<v>7</v>"},
        {tcDe2, Currency::FromRaw(70001), "<v>7.00</v>"},  // a fraction that rounds away still keeps decimals
        {tcDe2, "abc", "<v>0</v>"},                        // no number: 0
        // Whole amounts with more digits than the kind has decimals: the
        // decimal-places check looks at the value with its decimals.
        {tcDe2, 123.0, "<v>123</v>"},
        {tcDe2, Currency(12345), "<v>12345</v>"},
        {tcDe4, 1234567.0, "<v>1234567</v>"},
        {tcDe10, 12345678901.0, "<v>12345678901</v>"},
    };
    for (const Case& c : cases) {
        TGerador g;
        MessagesOnly(g);
        g.Opcoes.SuprimirDecimais = true;
        g.wCampo(c.tipo, "I10", "v", 1, 15, 1, c.value);
        EXPECT_EQ(g.ArquivoFormatoXML, c.xml) << c.value.AsString();
        // A suppressed value has no decimal character left, so a check that counted decimals on
        // the written text could take 123 for three of them. The list must stay empty.
        EXPECT_EQ(Alerts(g), std::vector<std::string>{}) << c.value.AsString();
    }
    // A value the format cannot write with decimals still raises the check.
    for (const bool suprimir : {false, true}) {
        TGerador g;
        MessagesOnly(g);
        g.Opcoes.SuprimirDecimais = suprimir;
        // The maximum of 30 keeps the size check out of the way, so the alert about decimal places
        // is the single one expected.
        g.wCampo(tcDe2, "I10", "v", 1, 30, 1, 1e20);
        EXPECT_EQ(Alerts(g), std::vector<std::string>{"Numero máximo de casas decimais permitidas 2"}) << suprimir;
    }
    // Without the option the decimal character counts in the sizes: 4 + 1.
    TGerador g;
    MessagesOnly(g);
    g.wCampo(tcDe2, "I10", "v", 1, 4, 1, 10.5);
    EXPECT_EQ(Alerts(g), std::vector<std::string>{});
    g.Opcoes.SuprimirDecimais = true;
    // The same writer is used again, which works because its alert list was still empty. Now the
    // limit is exactly 4 and "10.50" has five characters; the alert quotes the value as given,
    // 10.5, not as formatted.
    g.wCampo(tcDe2, "I10", "v", 1, 4, 1, 10.5);
    EXPECT_EQ(Alerts(g), std::vector<std::string>{"Tamanho maior que o máximo permitido [10.5]"});
}

// Characters XML 1.0 cannot hold (a vertical tab from a pasted spreadsheet
// line break, other control characters, U+FFFE) are left out of every field,
// whatever the options; tabs, CR and LF follow the text rules.
TEST(GeradorField, CharactersXmlCannotHoldAreLeftOut) {
    const struct {
        const char* name;
        // When true, control characters turn into blanks instead of vanishing. The two in the last
        // row stand side by side, yet the result "A cao" has a single blank.
        bool retirarAcentos;
        bool parse;
        // Some literals are split after a hex escape. An escape takes in as many hex digits as
        // follow, so \x01 directly before the letter b would be read as one longer escape.
        const char* value;
        const char* xml;
    } cases[] = {
        {"vertical tab", false, true, "Linha 1\x0BLinha 2", "<v>Linha 1Linha 2</v>"},
        {"controls, tab kept", false, true, "a\x01" "b\tc\x1F", "<v>ab\tc</v>"},
        {"noncharacter", false, true, "x\xEF\xBF\xBEy", "<v>xy</v>"},
        {"line breaks replaced", false, true, "a\r\nb\x0C", "<v>a;b</v>"},
        {"escaping still applies", false, true, "&\x02<", "<v>&amp;&lt;</v>"},
        {"not parsed", false, false, "a\x01" "b\x0B" "c", "<v>abc</v>"},
        // With accents removed, other controls become blanks (the text rule).
        {"accents removed", true, true, "A\x08\x01" "ção", "<v>A cao</v>"},
    };
    for (const auto& c : cases) {
        TGerador g;
        g.Opcoes.RetirarAcentos = c.retirarAcentos;
        // Set for all rows, but it matters only where there is a line break: "a\r\nb" gives "a;b",
        // so CR and LF together count as one break.
        g.Opcoes.QuebraLinha = ";";
        g.wCampo(tcStr, "", "v", 0, 60, 1, std::string(c.value), "", c.parse);
        EXPECT_EQ(g.ArquivoFormatoXML, c.xml) << c.name;
    }
}

TEST(GeradorField, DecimalCharOption) {
    TGerador g;
    g.Opcoes.DecimalChar = ',';
    g.wCampo(tcDe2, "", "v", 1, 15, 1, 10.5);
    // Money takes its own path to text, so the option is checked for it as well as for a double:
    // raw 25000 is 2.5 and gives 2,50.
    g.wCampo(tcDe2, "", "w", 1, 15, 1, Currency::FromRaw(25000));
    EXPECT_EQ(g.ArquivoFormatoXML, "<v>10,50</v><w>2,50</w>");
}

// Money values are written from their exact digits; each must read as the
// general number format with the kind's mask writes it (rounding half away
// from zero, no minus on a value that rounds to zero, a carry into the whole
// part, zeros beyond the money's own four decimals, either decimal character).
TEST(GeradorField, MoneyValuesAsTheNumberFormatWritesThem) {
    // Raw values count ten-thousandths and sit around the rounding edges. With two decimals 49
    // gives 0.00 and 50 gives 0.01, and -49 must lose its minus. With three decimals 99995, which
    // is 9.9995, carries into the whole part and gives 10.000.
    const std::vector<std::int64_t> raws = {0,     1,      -1,     49,        50,          -49,    -50,
                                            4999,  5000,   -5000,  10050,     -10050,      99995, -99995,
                                            99999, 123456, -77777, 123456789, 922337203685477LL};
    // Covers kinds with fewer decimals than the four that money holds, exactly four, and more,
    // where zeros have to be added.
    const std::vector<TvogTipoCampo> kinds = {tcDe1, tcDe2, tcDe3, tcDe4, tcDe6, tcDe10};
    for (const char decimalChar : {'.', ','}) {
        TFormatSettings settings;
        settings.DecimalSeparator = decimalChar;
        // The thousands separator is swapped along with the decimal one, so the two never coincide
        // in the settings.
        settings.ThousandSeparator = decimalChar == ',' ? '.' : ',';
        for (const TvogTipoCampo kind : kinds) {
            for (const std::int64_t raw : raws) {
                SCOPED_TRACE(std::to_string(raw) + " kind " + std::to_string(kind) + " " + decimalChar);
                const Currency money = Currency::FromRaw(raw);
                // The expected text is computed by the general formatter rather than written out,
                // so this test checks that two routes agree. An error common to both would not
                // show here.
                const std::string expected = FormatFloat(DecimalsMask(DecimalPlaces(kind), false), money, settings);
                TGerador g;
                g.Opcoes.DecimalChar = decimalChar;
                // The limits must not interfere: a minimum of 1 adds no padding, and the longest
                // text, 92233720368.5477000000, has 22 characters against a maximum of 40.
                g.wCampo(kind, "", "v", 1, 40, 1, money);
                EXPECT_EQ(g.ArquivoFormatoXML, "<v>" + expected + "</v>");
                EXPECT_EQ(g.ListaDeAlertas.Count(), 0);
            }
        }
    }
}

TEST(GeradorField, TextOptionsEmptyTagsAttributesAndPrefix) {
    TGerador g;
    // With the short form switched off an empty field is written as a start and an end tag instead
    // of one self-closing tag.
    g.Opcoes.TagVaziaNoFormatoResumido = false;
    g.wCampo(tcStr, "B04", "natOp", 1, 60, 1, "");
    EXPECT_EQ(g.ArquivoFormatoXML, "<natOp></natOp>");

    TGerador raw;
    // The false argument turns parsing off, so markup characters go out unescaped and the caller
    // must supply text that is already valid XML.
    raw.wCampo(tcStr, "", "a", 0, 60, 1, "x & <y>", "", false);
    // Blanks at the ends survive here only because parsing is off; with it on, the same kind and
    // value give "x" in the table of field kinds.
    raw.wCampo(tcStrOrig, "", "b", 0, 60, 1, " x ", "", false);
    EXPECT_EQ(raw.ArquivoFormatoXML, "<a>x & <y></a><b> x </b>");

    TGerador options;
    options.Opcoes.RetirarAcentos = false;
    options.Opcoes.RetirarEspacos = false;
    options.Opcoes.QuebraLinha = ";";
    // Shows the three options together: the accents and the double blank stay, and both the CR LF
    // pair and the lone LF become one replacement each.
    options.wCampo(tcStr, "", "a", 0, 60, 1, "Ação  x\r\ny\nz");
    EXPECT_EQ(options.ArquivoFormatoXML, "<a>Ação  x;y;z</a>");

    TGerador breaks;  // without a replacement, line breaks are removed
    breaks.wCampo(tcStr, "", "a", 0, 60, 1, "x\r\ny");
    EXPECT_EQ(breaks.ArquivoFormatoXML, "<a>xy</a>");

    TGerador attr;
    attr.Prefixo = "ds:";
    // The attribute text is trimmed and set off from the tag name by one blank, whatever surrounds
    // it. The prefix goes on the start tag and the end tag alike, and the attributes stay out of
    // the end tag.
    attr.wCampo(tcStr, "Z11", "obsCont", 0, 60, 1, "v", "", true, "  xCampo=\"c\" ");
    // An empty value keeps its attributes in the short form.
    attr.wCampo(tcStr, "Z11", "obsCont", 0, 60, 1, "", "", true, "xCampo=\"d\"");
    EXPECT_EQ(attr.ArquivoFormatoXML, "<ds:obsCont xCampo=\"c\">v</ds:obsCont><ds:obsCont xCampo=\"d\"/>");
}

TEST(GeradorField, SomenteValidarRaisesAlertsButWritesNothing) {
    TGerador g;
    // Text placed beforehand shows that validating neither appends to the output nor clears it.
    g.ArquivoFormatoXML = "<before/>";
    g.Opcoes.SomenteValidar = true;
    g.wGrupo("ide", "B01");
    g.wCampo(tcStr, "B04", "natOp", 1, 60, 1, "");
    g.wCampo(tcInt, "B02", "cUF", 2, 2, 1, 35);
    g.wGrupo("/ide");
    EXPECT_EQ(g.ArquivoFormatoXML, "<before/>");
    // The one alert comes from the required but empty natOp; cUF with 35 meets its size of 2 and
    // adds none.
    ASSERT_EQ(g.ListaDeAlertas.Count(), 1);
    EXPECT_EQ(g.TagNivel, "");
}

TEST(GeradorAlert, DefaultTemplateShowsOpenGroupsIdTagAndDescription) {
    TGerador g;
    g.wGrupo("infNFe", "A01");
    g.wGrupo("ide", "B01");
    // The blanks around the description are trimmed in the alert, and the field's own tag is shown
    // after its id rather than among the open groups.
    g.wCampo(tcStr, "B04", "natOp", 1, 60, 1, "", "  Descrição da Natureza da Operação ");
    ASSERT_EQ(g.ListaDeAlertas.Count(), 1);
    EXPECT_EQ(g.ListaDeAlertas[0],
              "TAG:<infNFe><ide> ID:B04/natOp(Descrição da Natureza da Operação) - Nenhum valor informado.");

    g.wAlerta("X", "t", "d", "   ");  // a blank message adds nothing
    EXPECT_EQ(g.ListaDeAlertas.Count(), 1);
    // A new template applies to alerts raised from now on; the one already in the list keeps its
    // text. Both groups are still open, so %TAGNIVEL% names them.
    g.Opcoes.FormatoAlerta = "[%ID%|%TAG%|%DESCRICAO%|%MSG%|%TAGNIVEL%]";
    g.wAlerta("B02", "cUF", " UF ", "m");
    // Index 1 is right because the blank message above left no entry.
    EXPECT_EQ(g.ListaDeAlertas[1], "[B02|cUF|UF|m|<infNFe><ide>]");
}

TEST(GeradorGroup, TagNivelFollowsOpenAndClosedGroups) {
    TGerador g;
    // Entries stand between bars and give just the beginning of a tag, such as "infNFe versao".
    // The groups opened below carry attribute values after that and are still kept out of
    // TagNivel.
    g.IgnorarTagNivel = "|?xml version|NFe xmlns|infNFe versao|obsCont|";
    g.wGrupo("?xml version=\"1.0\" encoding=\"UTF-8\"?", "", false);
    g.wGrupo("NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"");
    g.wGrupo("infNFe versao=\"4.00\" Id=\"NFe1\"", "A01");
    EXPECT_EQ(g.TagNivel, "");
    g.wGrupo("det nItem=\"1\"", "H01");
    g.wGrupo("prod", "I01");
    g.wGrupo("imposto", "M01");
    EXPECT_EQ(g.TagNivel, "<det nItem=\"1\"><prod><imposto>");
    // Closing the innermost group takes just its own start tag off the end of the path.
    g.wGrupo("/imposto");
    EXPECT_EQ(g.TagNivel, "<det nItem=\"1\"><prod>");
    g.wGrupo("/det");  // a closing det cuts everything from the det start tag
    EXPECT_EQ(g.TagNivel, "");
    g.wGrupo("total", "W01");
    g.wGrupo("/total");
    EXPECT_EQ(g.TagNivel, "");
    // prod was never closed, and the output shows it: the path is cut at det, but the writer adds
    // no missing end tags, so callers must close their groups themselves.
    EXPECT_EQ(g.ArquivoFormatoXML,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">"
              "<infNFe versao=\"4.00\" Id=\"NFe1\"><det nItem=\"1\"><prod><imposto></imposto></det>"
              "<total></total>");
    // Empty although infNFe, opened with the id A01, is still open, so IDNivel cannot be used to
    // find an enclosing group.
    EXPECT_EQ(g.IDNivel, "");
}

TEST(GeradorGroup, IndentationOneElementPerLine) {
    TGerador g;
    g.Opcoes.IdentarXML = true;
    g.Opcoes.TamanhoIdentacao = 2;
    // Opening a group raises the level for what follows and closing lowers it before the end tag
    // is written. With two blanks per level, b stands at 2, its fields at 4, and the end tag of b
    // at 2 again.
    g.wGrupo("a", "A");
    g.wGrupo("b", "B");
    g.wCampo(tcStr, "B1", "c", 0, 9, 1, "x");
    g.wCampo(tcStr, "B2", "d", 0, 9, 1, "");
    g.wGrupo("/b");
    g.wGrupo("/a");
    EXPECT_EQ(g.ArquivoFormatoXML,
              "<a>\r\n"
              "  <b>\r\n"
              "    <c>x</c>\r\n"
              "    <d/>\r\n"
              "  </b>\r\n"
              "</a>\r\n");
    // The level is kept in the options and carries over to later calls, so groups that open and
    // close in pairs must bring it back to where it began.
    EXPECT_EQ(g.Opcoes.NivelIdentacao, 0);

    // Listed tags are written one level less; Identar False leaves the level.
    TGerador h;
    h.Opcoes.IdentarXML = true;
    h.Opcoes.NivelIdentacao = 1;
    h.IgnorarTagIdentacao = "|x|/x|";
    h.wGrupo("p", "", false);
    h.wGrupo("x", "");
    h.wGrupo("/x");
    // p stands at level 1 with three blanks, the size used when none is set. Both x tags are
    // listed and come out without any.
    EXPECT_EQ(h.ArquivoFormatoXML, "   <p>\r\n<x>\r\n</x>\r\n");
    // The level is not held at zero. Starting from 1, the opening adds one, the closing takes one,
    // and being listed takes one more for each of the two tags: 1 + 1 - 1 - 2 = -1.
    EXPECT_EQ(h.Opcoes.NivelIdentacao, -1);
}

TEST(GeradorCnpjCpf, ChoosesByDigitCountAndChecksDigits) {
    struct Case {
        const char* name;
        std::string number;
        // With fill, the digits are brought to the full length of the chosen document: ten are
        // padded to the 11 of a CPF, 13 to the 14 of a CNPJ, and 15 are cut to 14. Without it they
        // are written as they come.
        bool required, fill;
        std::string xml;
        std::vector<std::string> alerts;  // "ID tag message"
    };
    // Punctuation is removed before counting. Up to 11 digits make a CPF and more make a CNPJ,
    // while an empty required number is written as an empty CNPJ without an alert. An unfilled
    // 13-digit number raises two alerts, one for the CNPJ field and one that joins both ids,
    // because its length fits neither document.
    const std::vector<Case> cases = {
        {"cpf with punctuation", "123.456.789-09", true, true, "<CPF>12345678909</CPF>", {}},
        {"cnpj", "11.222.333/0001-81", true, true, "<CNPJ>11222333000181</CNPJ>", {}},
        {"short cpf filled", "2345678909", true, true, "<CPF>02345678909</CPF>", {"E03/CPF Conteúdo inválido"}},
        {"bad cnpj", "11222333000182", true, true, "<CNPJ>11222333000182</CNPJ>", {"E02/CNPJ Conteúdo inválido"}},
        {"13 digits unfilled", "1122233300018", true, false, "<CNPJ>1122233300018</CNPJ>",
         {"E02/CNPJ Conteúdo inválido", "E02-E03/CNPJ-CPF Conteúdo inválido"}},
        {"13 digits filled", "1222333000181", true, true, "<CNPJ>01222333000181</CNPJ>", {"E02/CNPJ Conteúdo inválido"}},
        {"too long filled is cut", "112223330001810", true, true, "<CNPJ>11222333000181</CNPJ>", {}},
        {"empty optional", "", false, true, "", {}},
        {"empty required unfilled", "", true, false, "<CNPJ/>", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TGerador g;
        // The template includes id and tag, so the expected alerts also prove which of the two
        // ids, E02 for CNPJ or E03 for CPF, was used.
        g.Opcoes.FormatoAlerta = "%ID%/%TAG% %MSG%";
        g.wCampoCNPJCPF("E02", "E03", c.number, c.required, c.fill);
        EXPECT_EQ(g.ArquivoFormatoXML, c.xml);
        EXPECT_EQ(Alerts(g), c.alerts);
    }
}

TEST(GeradorCnpjCpf, BrazilianOrForeignParty) {
    TGerador g;
    g.Opcoes.FormatoAlerta = "%ID%/%TAG%(%DESCRICAO%) %MSG%";
    // The country number decides what is written: 1058 is treated as Brazilian and keeps the
    // digits, 2496 further down as foreign.
    g.wCampoCNPJ("C02", "11.222.333/0001-81", 1058, true);
    g.wCampoCPF("C02a", "123.456.789-09", 1058, true);
    EXPECT_EQ(g.ArquivoFormatoXML, "<CNPJ>11222333000181</CNPJ><CPF>12345678909</CPF>");
    EXPECT_EQ(g.ListaDeAlertas.Count(), 0);

    // Clears the output alone. The alert list was just checked to be empty, so the two alerts
    // below belong to the short number.
    g.ArquivoFormatoXML.clear();
    g.wCampoCNPJ("E02", "123", 1058, true);
    EXPECT_EQ(g.ArquivoFormatoXML, "<CNPJ>123</CNPJ>");
    // Order matters in this comparison: the size alert comes before the one about the check
    // digits.
    EXPECT_EQ(Alerts(g), (std::vector<std::string>{"E02/CNPJ(CNPJ(MF)) Tamanho menor que o mínimo permitido [123]",
                                                   "E02/CNPJ(CNPJ(MF)) Conteúdo inválido"}));

    TGerador foreign;
    // For a foreign party even a valid number is dropped and an empty tag written, without an
    // alert. The CPF call shows that this also holds when the field is not required.
    foreign.wCampoCNPJ("E02", "11222333000181", 2496, true);
    foreign.wCampoCPF("E03", "12345678909", 2496, false);
    EXPECT_EQ(foreign.ArquivoFormatoXML, "<CNPJ/><CPF/>");
    EXPECT_EQ(foreign.ListaDeAlertas.Count(), 0);
}

TEST(GeradorTxt, TwinRecordsFilledFromGroupsAndFields) {
    TGerador g;
    // The text in angle brackets is the group id that selects a record; the rest is the record
    // itself, with upper-case field names ending in ¨ as places to fill. An id may have several
    // records, as A01 and B01 do.
    g.LayoutArquivoTXT.SetText(
        "<A01>NOTA FISCAL|1\n"
        "<A01>A|4.00|^ID^\n"
        "<B01>B|CUF¨|CNF¨|NATOP¨\n"
        "<B01>B02|XYZ¨\n"
        "<H01>H|NITEM¨|INFADPROD¨\n"
        "<I05A>I05A|NVE¨\n");
    g.wGrupo("infNFe versao=\"4.00\" Id=\"NFe35\"", "A01");
    g.wGrupo("ide", "B01");
    g.wCampo(tcInt, "B02", "cUF", 2, 2, 1, 35);
    g.wCampo(tcStr, "B04", "natOp", 1, 60, 1, "Venda");
    g.wCampo(tcStr, "B09", "xJust", 1, 60, 0, "");  // a field the layout lacks fills nothing
    g.wGrupo("/ide");
    // The attribute nItem fills the NITEM place of the H01 record, so a group's start tag supplies
    // values just as fields do.
    g.wGrupo("det nItem=\"1\"", "H01");
    // The id is written I05a here and I05A in the layout; the record is found all the same and
    // comes out beginning with I05a.
    g.wGrupo("NVEs", "I05a");
    g.wCampo(tcStr, "I05a", "NVE", 0, 8, 1, "AB1234");
    g.wGrupo("/NVEs");
    g.wGrupo("/det");
    g.wGrupo("/infNFe");
    // Comes after the last group and field and supplies the id that takes the place of ^ID^.
    g.gtAjustarRegistros("NFe35");
    // Places that received nothing end up blank, such as CNF between the two bars after 35. The
    // second B01 record is missing altogether, since no field filled its one place.
    EXPECT_EQ(g.ArquivoFormatoTXT,
              "NOTA FISCAL|1\r\n"
              "A|4.00|NFe35\r\n"
              "B|35||Venda\r\n"
              "H|1|\r\n"
              "I05a|AB1234\r\n");
    // The TXT records are produced beside the XML from the same calls, so the field must appear
    // there too.
    EXPECT_NE(g.ArquivoFormatoXML.find("<NVE>AB1234</NVE>"), std::string::npos);
}

TEST(GeradorTxt, NoLayoutNoTwin) {
    TGerador g;
    g.wGrupo("ide", "B01");
    g.wCampo(tcStr, "B04", "natOp", 1, 60, 1, "x");
    g.gtAjustarRegistros("id");
    EXPECT_EQ(g.ArquivoFormatoTXT, "");
    // The group id is tracked even without a layout, and it is still B01 because ide was never
    // closed.
    EXPECT_EQ(g.IDNivel, "B01");
}

TEST(GeradorFile, SalvarArquivoWritesXmlOrTxtWithLineBreak) {
    test::TempDir dir;
    TGerador g;
    // The text has no line break at its end; the one in the saved file is added by SalvarArquivo,
    // and the same holds for the TXT text below.
    g.wTexto("<a>ç</a>");
    g.ArquivoFormatoTXT = "A|1";
    // The second argument selects which of the two texts is saved, so one writer can produce both
    // files.
    EXPECT_TRUE(g.SalvarArquivo((dir / "a.xml").string(), fgXML));
    EXPECT_TRUE(g.SalvarArquivo((dir / "a.txt").string(), fgTXT));
    EXPECT_EQ(test::ReadFile(dir / "a.xml"), "<a>ç</a>\r\n");
    EXPECT_EQ(test::ReadFile(dir / "a.txt"), "A|1\r\n");
    // The folder "missing" was never created, and saving does not create it: the failure arrives
    // as an exception, not as a false result.
    EXPECT_THROW(g.SalvarArquivo((dir / "missing" / "a.xml").string()), Exception);
}

}  // namespace
}  // namespace vrel
