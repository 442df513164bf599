// The XML reader against a plain step-by-step implementation of the same
// reading: group extraction and field texts computed with 1-based searches
// and copies over code points (Pos, Copy, Trim), without any of the reader's
// shortcuts, and compared with the reader (which works on positions inside the document)
// over many generated documents: attributes, prefixes, nesting of the same
// name, unbalanced and missing closing tags, tags in any case, wide
// characters and blanks. Any difference is a fault of the reader.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "foundation/vogLeitor.h"
#include "platform/Exception.h"
#include "platform/Text.h"

namespace vrel {
namespace {

// The reading, step by step, with the run-time's text functions.
class ReferenceReader {
public:
    std::string arquivo;
    std::array<std::string, 11> nivel;
    std::string grupo;

    std::string Extrai(int n, const std::string& tagInicio, const std::string& tagFim, int item) {
        const std::string t = Trim(tagInicio);
        std::string f = Trim(tagFim);
        if (f.empty()) f = t;
        const auto lf = static_cast<std::int64_t>(Length(f));
        nivel[0] = arquivo;
        std::string w = nivel[static_cast<std::size_t>(n - 1)];
        grupo.clear();
        for (int k = 1; k <= item - 1; ++k) {
            const auto p = static_cast<std::int64_t>(Pos("</" + f + ">", w));
            w = CopyFrom(w, p + lf + 3);
        }
        auto p = static_cast<std::int64_t>(Pos("</" + f + ">", w));
        if (p == 0) p = static_cast<std::int64_t>(Pos("</" + f + ":", w));
        w = Copy(w, 1, p + lf + 3);
        auto s = static_cast<std::int64_t>(Pos("<" + t + ">", w));
        if (s == 0) s = static_cast<std::int64_t>(Pos("<" + t + " ", w));
        if (s == 0) s = static_cast<std::int64_t>(Pos("<" + t + ":", w));
        if (s == 0) return "";
        w = CopyFrom(w, s);
        auto q = static_cast<std::int64_t>(Pos("</" + f + ">", w));
        if (q == 0) q = static_cast<std::int64_t>(Pos("</" + f + ":", w));
        const std::string group = TrimRight(Copy(w, 1, q + lf + 2));
        nivel[static_cast<std::size_t>(n)] = group;
        grupo = group;
        return group;
    }

    // The field text before its conversion (what tcEsp returns).
    std::string Campo(const std::string& tag, const std::string& parada) const {
        const std::string g = UpperCase(grupo);
        const std::string name = UpperCase(Trim(tag));
        const auto s = static_cast<std::int64_t>(Pos("<" + name + ">", g));
        std::int64_t e = 0;
        if (!Trim(parada).empty()) {
            e = static_cast<std::int64_t>(Pos("<" + UpperCase(Trim(parada)) + ">", g));
            if (e == 0) e = s;
        } else {
            e = static_cast<std::int64_t>(Pos("</" + name + ">", g));
        }
        if (e < s) return "";
        std::int64_t start = 0;
        if (s > 0) {
            start = s + static_cast<std::int64_t>(Length(name)) + 2;
        } else {
            // One past the last ">" before position e, or 1 when there is none.
            const std::string before = Copy(g, 1, e - 1);
            std::int64_t last = 0;
            for (std::size_t at = Pos(">", before); at != 0; at = PosEx(">", before, at + 1))
                last = static_cast<std::int64_t>(at);
            start = last + 1;
        }
        const auto c = static_cast<std::int64_t>(Pos("</" + name + ">", g));
        return Trim(Copy(grupo, start, c - start));
    }
};

// Documents built from a few names that overlap (a, ab, det, A), with the
// forms the searches must tell apart.
class DocumentMaker {
public:
    explicit DocumentMaker(unsigned seed) : rng_(seed) {}

    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

    std::string Name() {
        static const char* const kNames[] = {"a", "ab", "det", "A", "Det", "b"};
        return kNames[Pick(6)];
    }

    std::string Text() {
        static const char* const kTexts[] = {"x", " 12 ", "é", "", "  ", "ç ã", "&amp;", "\r\n", "-3,5"};
        return kTexts[Pick(9)];
    }

    std::string Element(int depth) {
        const std::string name = Name();
        std::string start = name;
        switch (Pick(6)) {
            case 0: start += " nItem=\"" + std::to_string(1 + Pick(3)) + "\""; break;
            case 1: start = "ns:" + name; break;
            case 2: start += ":x"; break;
            default: break;
        }
        const int shape = Pick(10);
        if (shape == 0) return "<" + start + "/>";
        if (shape == 1) return "<" + start + ">" + Text();  // never closed
        if (shape == 2) return "</" + name + ">";            // a closing tag alone
        std::string body = Text();
        if (depth < 3)
            for (int k = Pick(4); k > 0; --k) body += Element(depth + 1) + Text();
        const std::string end = start.rfind("ns:", 0) == 0 ? "ns:" + name : (shape == 3 ? name + ":x" : name);
        return "<" + start + ">" + body + "</" + end + ">" + (Pick(4) == 0 ? " \r\n" : "");
    }

    std::string Document() {
        std::string doc;
        for (int k = 1 + Pick(5); k > 0; --k) doc += Element(0) + Text();
        return doc;
    }

    std::string StartTag() {
        const std::string name = Name();
        switch (Pick(8)) {
            case 0: return name + " nItem=\"" + std::to_string(1 + Pick(3)) + "\"";
            case 1: return " " + name + " ";
            case 2: return "ns:" + name;
            default: return name;
        }
    }

private:
    std::mt19937 rng_;
};

TEST(LeitorReference, ExtractionAndFieldsAgreeWithTheLiteralRules) {
    DocumentMaker maker(20240611);
    int groupsFound = 0;
    int fieldsFound = 0;
    for (int doc = 0; doc < 3000; ++doc) {
        TLeitor reader;
        ReferenceReader reference;
        reference.arquivo = maker.Document();
        reader.SetArquivo(reference.arquivo);
        for (int op = 0; op < 40; ++op) {
            const int kind = maker.Pick(10);
            if (kind == 0) {
                // A new document: the levels keep their texts.
                reference.arquivo = maker.Document();
                reader.SetArquivo(reference.arquivo);
                continue;
            }
            if (kind <= 5) {
                const int n = 1 + maker.Pick(3);
                const std::string start = maker.StartTag();
                const std::string end = maker.Pick(3) == 0 ? maker.Name() : "";
                const int item = 1 + maker.Pick(maker.Pick(2) == 0 ? 2 : 5);
                const std::string expected = reference.Extrai(n, start, end, item);
                const std::string actual = reader.rExtrai(n, start, end, item);
                ASSERT_EQ(actual, expected) << "document: " << reference.arquivo << "\nlevel " << n << " start '"
                                            << start << "' end '" << end << "' item " << item;
                if (!expected.empty()) ++groupsFound;
                ASSERT_EQ(reader.Grupo, reference.grupo);
                for (int k = 0; k <= 3; ++k) {
                    ASSERT_EQ(reader.Nivel(k), k == 0 ? reference.arquivo : reference.nivel[static_cast<std::size_t>(k)])
                        << "level " << k;
                    ASSERT_EQ(reader.NivelView(k), reader.Nivel(k));
                }
                continue;
            }
            const std::string tag = maker.Name();
            const std::string stop = maker.Pick(4) == 0 ? maker.Name() : "";
            const std::string expected = reference.Campo(tag, stop);
            ASSERT_EQ(reader.rCampo(tcEsp, tag, stop).AsString(), expected)
                << "group: " << reference.grupo << "\ntag '" << tag << "' stop '" << stop << "'";
            if (!expected.empty()) ++fieldsFound;
        }
    }
    // The documents exercise the found paths, not only the empty ones.
    EXPECT_GT(groupsFound, 3000);
    EXPECT_GT(fieldsFound, 600);
}

TEST(LeitorReference, ViewOfAGroupOutlivesANewDocument) {
    TLeitor reader;
    reader.SetArquivo("<a><b>1</b></a>");
    const std::string_view group = reader.rExtraiView(1, "a");
    EXPECT_EQ(group, "<a><b>1</b></a>");
    EXPECT_EQ(reader.Grupo, "<a><b>1</b></a>");
    reader.SetArquivo("<z/>");
    // Level 1 still holds its text, and the view of it stays valid.
    EXPECT_EQ(group, "<a><b>1</b></a>");
    EXPECT_EQ(reader.NivelView(1), "<a><b>1</b></a>");
    EXPECT_EQ(reader.rExtraiView(2, "b"), "<b>1</b>");
    EXPECT_EQ(reader.rExtraiView(1, "b"), "");
    EXPECT_EQ(reader.Grupo, "");
    EXPECT_THROW(reader.NivelView(11), EListError);
    EXPECT_THROW(reader.rExtraiView(0, "a"), EListError);
}

}  // namespace
}  // namespace vrel
