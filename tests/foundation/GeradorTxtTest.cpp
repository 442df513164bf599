// The TXT twin of the XML writer: which records a field fills, line breaks
// inside values, a text the caller cleared or replaced, and a long random
// comparison with a plain implementation that splits and joins the whole
// text at every field.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "foundation/vogGerador.h"
#include "platform/Text.h"

namespace vrel {
namespace {

const std::string kEnd = "\xC2\xA8";  // placeholder end mark

// Replaces the first occurrence; false when there is none.
bool ReplaceFirst(std::string& text, const std::string& pattern, const std::string& replacement) {
    if (pattern.empty()) return false;
    const std::size_t at = text.find(pattern);
    if (at == std::string::npos) return false;
    text.replace(at, pattern.size(), replacement);
    return true;
}

std::vector<std::string> Split(const std::string& text) {
    TStringList list;
    list.SetText(text);
    return list.ToVector();
}

std::string Join(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// The twin done the plain way: the whole text is split into lines and joined
// again at every field. Beside the text it keeps, per line, the serial number
// of the opening that copied it (-1 for lines of a text the caller put in or
// of a cleaned-up text), and per group the serial of its last opening: a
// field fills only lines of the current group's last opening or later.
struct TPlainTwin {
    std::vector<std::string> layout;
    std::string text;
    std::string idNivel;
    std::vector<long> origin;            // one per line of Split(text)
    std::map<std::string, long> opened;  // group -> first serial of its last opening
    long serial = 0;

    // The text was put in by the caller or rebuilt: no line comes from an
    // opening any more.
    void Forget() {
        opened.clear();
        origin.assign(Split(text).size(), -1);
    }

    void Nivel(const std::string& id) {
        idNivel = UpperCase(id);
        if (layout.empty() || idNivel.empty()) return;
        opened[idNivel] = serial;
        bool first = true;
        for (const std::string& line : layout) {
            if (line.find("<" + idNivel + ">") == std::string::npos) continue;
            // After a text without a final line break the first template
            // continues the last line, which then belongs to this opening.
            const bool merged = first && !text.empty() && text.back() != '\r' && text.back() != '\n';
            text += line + "\r";
            if (merged) origin.back() = serial;
            else origin.push_back(serial);
            ++serial;
            first = false;
        }
    }

    void Campo(const std::string& tag, const std::string& value) {
        if (layout.empty()) return;
        std::vector<std::string> lines = Split(text);
        EXPECT_EQ(origin.size(), lines.size());
        origin.resize(lines.size(), -1);
        const auto last = opened.find(idNivel);
        const long firstOpen = last == opened.end() ? -1 : last->second;
        std::vector<long> newOrigin;
        for (std::size_t k = 0; k < lines.size(); ++k) {
            std::string& line = lines[k];
            if (origin[k] >= firstOpen && line.find("<" + idNivel + ">") != std::string::npos &&
                UpperCase(line).find("|" + UpperCase(tag) + kEnd) != std::string::npos)
                ReplaceFirst(line, "|" + UpperCase(Trim(tag)) + kEnd, "|" + value);
            // A value's line breaks make several lines of the same opening.
            newOrigin.insert(newOrigin.end(), Split(line + "\r\n").size(), origin[k]);
        }
        text = Join(lines);
        origin = std::move(newOrigin);
    }

    void Ajustar(const std::string& id) {
        if (layout.empty()) return;
        std::vector<std::string> placeholders;
        for (const std::string& line : layout) {
            std::size_t bar = line.find('|');
            while (bar != std::string::npos) {
                const std::size_t end = line.find(kEnd, bar + 1);
                if (end == std::string::npos) break;
                placeholders.push_back(line.substr(bar, end + kEnd.size() - bar));
                bar = line.find('|', end + kEnd.size());
            }
        }
        std::vector<std::string> result;
        for (std::string line : Split(text)) {
            bool template_ = false;
            for (const std::string& layoutLine : layout) template_ = template_ || layoutLine == line;
            if (template_ && line.find(kEnd) != std::string::npos) continue;
            const std::size_t mark = line.find("^ID^");
            if (mark != std::string::npos && mark > 0) line.replace(mark, 4, id);
            for (const std::string& placeholder : placeholders) ReplaceFirst(line, placeholder, "|");
            const std::size_t gt = line.find('>');
            if (gt != std::string::npos) {
                line = Trim(line.substr(gt + 1));
                const std::string name = line.substr(0, line.find('|'));
                if (Length(name) > 2 && !SameText(name, "NOTA FISCAL") && !(name.back() >= '0' && name.back() <= '9'))
                    line[name.size() - 1] = static_cast<char>(LowerCase(std::string(1, name.back()))[0]);
            }
            result.push_back(line);
        }
        text = Join(result);
        Forget();
    }
};

void Load(TGerador& g, const std::vector<std::string>& layout) {
    for (const std::string& line : layout) g.LayoutArquivoTXT.Add(line);
}

// A field fills its placeholder only in the records of the group opened
// last: a record of an earlier item that never received the field (item 1's
// IPI is a rate, so its quantity record stays unfilled) does not take a later
// item's value, and the clean-up leaves it out.
TEST(GeradorTxtFill, FieldFillsOnlyTheOpenGroupsRecords) {
    TGerador g;
    Load(g, {"<O07>O10|VBC" + kEnd + "|VIPI" + kEnd, "<O07>O11|QUNID" + kEnd + "|VIPI" + kEnd});
    g.wGrupo("IPITrib", "O07");  // item 1: a rate
    g.wCampo(tcDe2, "O10", "vBC", 1, 15, 1, 100.0);
    g.wCampo(tcDe2, "O14", "vIPI", 1, 15, 1, 10.0);
    g.wGrupo("/IPITrib");
    g.wGrupo("IPITrib", "O07");  // item 2: a quantity
    g.wCampo(tcDe4, "O11", "qUnid", 1, 16, 1, 3.0);
    g.wCampo(tcDe2, "O14", "vIPI", 1, 15, 1, 6.0);
    g.wGrupo("/IPITrib");
    EXPECT_EQ(g.ArquivoFormatoTXT,
              "<O07>O10|100.00|10.00\r\n"
              "<O07>O11|QUNID" + kEnd + "|10.00\r\n"  // item 1's quantity record keeps its placeholder
              "<O07>O10|VBC" + kEnd + "|6.00\r\n"
              "<O07>O11|3.0000|6.00\r\n");
    g.gtAjustarRegistros("NFe1");
    EXPECT_EQ(g.ArquivoFormatoTXT, "O10|100.00|10.00\r\nO11||10.00\r\nO10||6.00\r\nO11|3.0000|6.00\r\n");
}

// A value holding line breaks is written as it stands; from the next field
// on, its record is the several lines the text shows, and the part after the
// break no longer belongs to the group.
TEST(GeradorTxtFill, LineBreaksInAValueMakeNewLines) {
    TGerador g;
    Load(g, {"<Z01>Z|INFADFISCO" + kEnd + "|INFCPL" + kEnd});
    g.gtNivel("Z01");
    EXPECT_EQ(g.ArquivoFormatoTXT, "<Z01>Z|INFADFISCO" + kEnd + "|INFCPL" + kEnd + "\r");
    g.gtCampo("infAdFisco", "linha 1\nlinha 2\r");
    EXPECT_EQ(g.ArquivoFormatoTXT, "<Z01>Z|linha 1\nlinha 2\r|INFCPL" + kEnd + "\r\n");
    g.gtCampo("infCpl", "x");  // the placeholder now sits on a line without the group marker
    EXPECT_EQ(g.ArquivoFormatoTXT, "<Z01>Z|linha 1\r\nlinha 2\r\n|INFCPL" + kEnd + "\r\n");
    g.gtAjustarRegistros("");
    EXPECT_EQ(g.ArquivoFormatoTXT, "Z|linha 1\r\nlinha 2\r\n|\r\n");
}

// The caller may clear the text between documents or put its own text in;
// the twin goes on from the text as it finds it.
TEST(GeradorTxtFill, TextClearedOrReplacedByTheCaller) {
    TGerador g;
    Load(g, {"<H01>H|NITEM" + kEnd + "|INFADPROD" + kEnd});
    g.wGrupo("det nItem=\"1\"", "H01");
    g.wGrupo("/det");
    g.ArquivoFormatoTXT.clear();
    g.wGrupo("det nItem=\"2\"", "H01");
    EXPECT_EQ(g.ArquivoFormatoTXT, "<H01>H|2|INFADPROD" + kEnd + "\r\n");

    g.ArquivoFormatoTXT = "<H01>H|NITEM" + kEnd + "|INFADPROD" + kEnd;  // no line break at its end
    g.IDNivel = "H01";
    g.gtCampo("infAdProd", "a");
    EXPECT_EQ(g.ArquivoFormatoTXT, "<H01>H|NITEM" + kEnd + "|a\r\n");
}

// Long random runs of groups, fields (with values holding line breaks,
// markers, placeholders and brackets), direct changes of the current group,
// clean-ups and texts cleared or replaced by the caller: after every call the
// text is the one the plain implementation gives.
TEST(GeradorTxtFill, SameTextAsThePlainTwinOnRandomRuns) {
    const std::vector<std::string> plainLayout = {
        "<B>NOTA FISCAL|1",
        "<B01>A|4.00|^ID^",
        "<B01>B|CUF" + kEnd + "|NATOP" + kEnd + "|CUF" + kEnd,  // one field twice in a record
        "",
        "<H01>H|NITEM" + kEnd + "|INFADPROD" + kEnd,
        "<I01>I|CPROD" + kEnd + "|XPROD" + kEnd + "|VPROD" + kEnd,
        "<I01>I05C|CEST" + kEnd,
        "<O07>O10|VBC" + kEnd + "|VIPI" + kEnd,
        "<O07>O11|QUNID" + kEnd + "|VIPI" + kEnd,
        "<N02>   N02|ORIG" + kEnd + "|CST" + kEnd,
        "<b01>LOWER|CUF" + kEnd,  // selected only through IDNivel set directly
    };
    // A placeholder run holding a "|", and an end mark with no "|" of its own.
    const std::vector<std::string> oddLayout = [&plainLayout] {
        std::vector<std::string> layout = plainLayout;
        layout.push_back("<X>X|A|B" + kEnd + "C" + kEnd);
        return layout;
    }();

    const std::vector<std::string> groups = {"B", "B01", "b01", "H01", "I01", "O07", "N02", "X", "ZZ", "", " h01"};
    const std::vector<std::string> tags = {"cUF",  "natOp", "nItem", "infAdProd", "cProd", "xProd", "vProd",
                                           "CEST", "vBC",   "vIPI",  "qUnid",     "orig",  "CST",   "B",
                                           "B" + kEnd + "C", "A|B", " cprod ", "x"};
    const std::vector<std::string> values = {"",
                                             "1",
                                             "abc",
                                             "x\r\ny",
                                             "end\n",
                                             "\rstart",
                                             "a\r\r\nb",
                                             "<I01>",
                                             "<H01>|NITEM" + kEnd,
                                             "VPROD" + kEnd,
                                             "|CPROD" + kEnd,
                                             kEnd,
                                             "a<b>c",
                                             std::string(40, '<') + "|CUF" + kEnd + std::string(40, '>'),
                                             "^ID^",
                                             "q|r",
                                             "<B01>x|vprod" + kEnd};
    const std::vector<std::string> replacements = {"Z|1\r\n<H01>H|NITEM" + kEnd + "|INFADPROD" + kEnd,
                                                   "<I01>I|CPROD" + kEnd + "|XPROD" + kEnd + "|VPROD" + kEnd + "\r",
                                                   "\n\n<B01>B|CUF" + kEnd + "\r\n"};

    for (const auto* layout : {&plainLayout, &oddLayout}) {
        for (unsigned seed = 1; seed <= 3000; ++seed) {
            SCOPED_TRACE("seed " + std::to_string(seed));
            std::mt19937 random(seed);
            const auto pick = [&random](const std::vector<std::string>& list) -> const std::string& {
                return list[std::uniform_int_distribution<std::size_t>(0, list.size() - 1)(random)];
            };
            TGerador g;
            Load(g, *layout);
            TPlainTwin literal;
            literal.layout = *layout;
            for (int step = 0; step < 800; ++step) {
                const int roll = std::uniform_int_distribution<int>(0, 99)(random);
                std::string what;
                if (roll < 22) {
                    const std::string& id = pick(groups);
                    what = "group " + id;
                    g.gtNivel(id);
                    literal.Nivel(id);
                } else if (roll < 30) {
                    const std::string& id = pick(groups);
                    what = "IDNivel " + id;
                    g.IDNivel = id;
                    literal.idNivel = id;
                } else if (roll < 94) {
                    const std::string& tag = pick(tags);
                    const std::string& value = pick(values);
                    what = "field " + tag + "=" + value;
                    g.gtCampo(tag, value);
                    literal.Campo(tag, value);
                } else if (roll < 96) {
                    what = "clear";
                    g.ArquivoFormatoTXT.clear();
                    literal.text.clear();
                    literal.Forget();
                } else if (roll < 98) {
                    const std::string& text = pick(replacements);
                    what = "replace";
                    g.ArquivoFormatoTXT = text;
                    literal.text = text;
                    literal.Forget();
                } else {
                    what = "clean-up";
                    g.gtAjustarRegistros("NFe9");
                    literal.Ajustar("NFe9");
                }
                ASSERT_EQ(g.ArquivoFormatoTXT, literal.text) << "step " << step << ": " << what;
                ASSERT_EQ(g.IDNivel, literal.idNivel);
            }
            g.gtAjustarRegistros("NFe9");
            literal.Ajustar("NFe9");
            ASSERT_EQ(g.ArquivoFormatoTXT, literal.text);
        }
    }
}

}  // namespace
}  // namespace vrel
