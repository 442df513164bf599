// State registration (IE) check and display format. Every state numbers its
// registrations its own way; one engine covers them all with a parameter set
// per state: the length, a pattern of allowed characters per position and up
// to two check-digit recipes (weights, modulus, adjustments).
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/VrelUtil_Strings.h"
#include "foundation/VrelValidador.h"
#include "platform/Text.h"

namespace vrel {

namespace {

// Entry n of a row weighs the n-th character counted from the right.
constexpr int kPesos[14][14] = {
    {0, 2, 3, 4, 5, 6, 7, 8, 9, 2, 3, 4, 5, 6},    //
    {0, 0, 2, 3, 4, 5, 6, 7, 8, 9, 2, 3, 4, 5},    //
    {2, 0, 3, 4, 5, 6, 7, 8, 9, 2, 3, 4, 5, 6},    //
    {0, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0, 0, 0},    //
    {0, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0, 0, 0},    //
    {0, 2, 3, 4, 5, 6, 7, 0, 0, 8, 9, 0, 0, 0},    //
    {0, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3, 4, 5},    //
    {0, 2, 3, 4, 5, 6, 7, 2, 3, 4, 5, 6, 7, 8},    //
    {0, 0, 2, 3, 4, 5, 6, 7, 2, 3, 4, 5, 6, 7},    //
    {0, 0, 2, 1, 2, 1, 2, 1, 2, 1, 1, 2, 1, 0},    //
    {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 2, 3, 0},  //
    {0, 0, 0, 0, 10, 8, 7, 6, 5, 4, 3, 1, 0, 0},   //
    {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 2, 3, 0, 0},   //
    {0, 0, 2, 3, 4, 5, 6, 7, 8, 3, 4, 5, 6, 7},    //
};

// One check digit: flags (A: add the tens of every product, B: sum times 10,
// C: add 4 * valor11 + 5, E: modulus minus remainder), modulus and weight row
// (1-based; 0 means no such digit).
struct Receita {
    // A, B and C exclude one another, tested in that order, while E combines with whichever
    // applies. The D seen in some recipes is never tested: the remainder is then used as it is.
    std::string_view flags;
    int modulo;
    int linha;

    bool Tem(char flag) const { return flags.find(flag) != std::string_view::npos; }
};

// Everything ValidarIE needs to check one registration. The padrao must describe exactly tamanho
// positions, because the length is checked first and the pattern is then walked position by
// position.
struct ParametrosIE {
    int tamanho = 0;
    // Compact pattern: d any digit, X / Y the check digits, [..] a set or a
    // range of allowed characters, any other character fixed.
    std::string_view padrao;
    // States that set only length and pattern keep this recipe. For 12345678X the weights run 9
    // down to 2 from the left, the sum is 156, 156 % 11 = 2 and 11 - 2 = 9, so 123456789 passes.
    Receita x{"E", 11, 1};
    Receita y{"", 0, 0};
    // Digits that replace a result of 10 or 11, neither of which fits in one position. Both are 0
    // unless a state sets them; valor11 also feeds flag C.
    int valor10 = 0;
    int valor11 = 0;
};

// Expands the compact pattern into one entry per position: "0-9", "DVX",
// "DVY", a fixed character, a range such as "1-9" or a list such as "1,7,8,9".
std::vector<std::string> ExpandePadrao(std::string_view padrao) {
    std::vector<std::string> entries;
    for (std::size_t i = 0; i < padrao.size(); ++i) {
        const char c = padrao[i];
        if (c == 'd') {
            entries.emplace_back("0-9");
        } else if (c == 'X') {
            entries.emplace_back("DVX");
        } else if (c == 'Y') {
            entries.emplace_back("DVY");
        } else if (c == '[') {
            // Needs the closing bracket: without it, end would be npos and the increment after i =
            // end would wrap to 0, restarting the pattern. With it, the loop goes on right after
            // the bracket.
            const std::size_t end = padrao.find(']', i);
            entries.emplace_back(padrao.substr(i + 1, end - i - 1));
            i = end;
        } else {
            entries.emplace_back(1, c);
        }
    }
    return entries;
}

// The tests depend on their order: DVX and DVY are three characters long like a range, and a
// two-item list such as "7,8" is told from a range by its middle character. Lists hold single
// characters at the even indexes, so a blank after a comma would break them.
bool ConfereEntrada(const std::string& entry, char c) {
    if (entry == "DVX" || entry == "DVY") return c >= '0' && c <= '9';
    if (entry.size() == 3 && entry[1] == '-') return c >= entry[0] && c <= entry[2];
    if (entry.find(',') != std::string::npos) {
        for (std::size_t i = 0; i < entry.size(); i += 2)
            if (entry[i] == c) return true;
        return false;
    }
    return entry.size() == 1 && entry[0] == c;
}

// The value of a recipe over the registration (see Receita).
int CalculaReceita(const Receita& receita, const std::string& ie, int valor10, int valor11) {
    int soma = 0;
    int dezenas = 0;
    // The weight rows have 14 columns, so no more than the last 14 characters can count.
    const std::size_t n = ie.size() < 14 ? ie.size() : 14;
    for (std::size_t k = 1; k <= n; ++k) {
        const char c = ie[ie.size() - k];
        // The leading P of an SP registration adds nothing but still takes up its place, so the
        // weights of the other characters do not shift.
        if (c < '0' || c > '9') continue;
        // linha must be at least 1 here; ValidarIE stops before a recipe whose linha is 0. A check
        // digit not yet verified is left out through a zero weight, not by cutting the text.
        const int produto = (c - '0') * kPesos[receita.linha - 1][k - 1];
        soma += produto;
        dezenas += produto / 10;
    }
    // With modulus 10, adding the tens equals summing the digits of each product: 9 * 2 = 18
    // counts 18 + 1 = 19, which leaves 9, the same as 1 + 8.
    if (receita.Tem('A'))
        soma += dezenas;
    else if (receita.Tem('B'))
        soma *= 10;
    else if (receita.Tem('C'))
        soma += 4 * valor11 + 5;

    // With E and modulus 11, remainder 0 gives 11 and remainder 1 gives 10, so both replacements
    // below are reachable. With modulus 10, remainder 0 gives 10 and takes valor10.
    int r = soma % receita.modulo;
    if (receita.Tem('E')) r = receita.modulo - r;
    if (r == 10) r = valor10;
    if (r == 11) r = valor11;
    return r;
}

constexpr std::array<std::string_view, 28> kUFsIE = {"AC", "AL", "AP", "AM", "BA", "CE", "DF", "ES", "GO", "MA",
                                                     "MT", "MS", "MG", "PA", "PB", "PR", "PE", "PI", "RJ", "RN",
                                                     "RS", "RO", "RR", "SC", "SP", "SE", "TO", "EX"};

// Loads the parameters of a state; zero-fills `ie` where the state does so
// and sets `msgErro` for a GO registration with a foreign prefix.
ParametrosIE CarregaParametros(const std::string& uf, std::string& ie, std::string& msgErro) {
    // The registration must not be empty, since some branches read its first character. Where a
    // state has two layouts, most branches choose by the length on entry, before any filling by
    // ValidarIE.
    ParametrosIE p;
    const std::size_t len = ie.size();
    const auto simples = [&p](int tamanho, std::string_view padrao) {
        p.tamanho = tamanho;
        p.padrao = padrao;
    };

    if (uf == "AC") {
        if (len == 9) {
            simples(9, "01ddddddX");
        } else {
            simples(13, "01dddddddddXY");
            // Row 2 gives the last two characters weight 0, so X is computed without itself or Y.
            // Row 1 skips only Y and so includes X.
            p.x.linha = 2;
            p.y = {"E", 11, 1};
        }
    } else if (uf == "AL") {
        simples(9, "24ddddddX");
        // Multiplying by 10 before modulus 11 gives the complement without E: for 24123456X the
        // sum is 127, 1270 % 11 = 5, and 11 - 127 % 11 is 5 too.
        p.x.flags = "BD";
    } else if (uf == "AP") {
        simples(9, "03ddddddX");
        p.x.flags = "CE";
        // Text comparison follows numeric order for nine-digit numbers. Below this range flag C
        // adds 5, inside it adds 4 * 1 + 5 = 9, and above it C is dropped. For 03012345X the sum
        // is 74, 79 % 11 = 2 and the digit is 9.
        if (ie >= "030170010" && ie <= "030190229")
            p.valor11 = 1;
        else if (ie >= "030190230")
            p.x.flags = "E";
    } else if (uf == "AM" || uf == "ES" || uf == "SC" || uf == "SE") {
        simples(9, "ddddddddX");
    } else if (uf == "BA") {
        // Filling comes first because the second character of the nine-digit form selects the
        // modulus; an eight-digit number has its own first digit there.
        if (len < 9) ie = FillLeftToWidth(ie, 9, U'0');
        const int m = std::string_view("0123458").find(ie[1]) != std::string_view::npos ? 10 : 11;
        simples(9, "dddddddYX");
        // The last digit, X, is computed first, and row 3 then weighs it by 2 to obtain Y before
        // it. For 12345663, filled to 012345663, modulus 10 applies: the sum 77 gives X = 3, then
        // 104 gives Y = 6.
        p.x = {"E", m, 2};
        p.y = {"E", m, 3};
    } else if (uf == "CE") {
        simples(9, "0dddddddX");
    } else if (uf == "DF") {
        simples(13, "0[7,8]dddddddddXY");
        p.x.linha = 2;
        p.y = {"E", 11, 1};
    } else if (uf == "GO") {
        simples(9, "[1,2]dddddddX");
        const bool numerico = ie[0] >= '0' && ie[0] <= '9';
        // This message does not stop the validation: the remaining checks still run and may
        // replace it, and if they pass it alone makes the registration invalid.
        const int prefixo = numerico ? (ie[0] - '0') * 10 + (ie[1] - '0') : 0;
        if (!(prefixo == 10 || prefixo == 11 || (prefixo >= 20 && prefixo <= 29)))
            msgErro = "Prefixo IE Inválido 10 ou 11 / 20 a 29";
        if (ie >= "101031050" && ie <= "101199979") p.valor10 = 1;
    } else if (uf == "MA") {
        simples(9, "12ddddddX");
    } else if (uf == "MT") {
        if (len == 9) ie = FillLeftToWidth(ie, 11, U'0');
        simples(11, "ddddddddddX");
    } else if (uf == "MS") {
        simples(9, "28ddddddX");
    } else if (uf == "MG") {
        simples(13, "dddddddddddXY");
        // Row 10 alternates 2 and 1 but has two 1s side by side, at the tenth and eleventh
        // characters from the right; this is no slip to be evened out.
        p.x = {"AE", 10, 10};
        p.y = {"E", 11, 11};
    } else if (uf == "PA") {
        simples(9, "15ddddddX");
    } else if (uf == "PB") {
        simples(9, "16ddddddX");
    } else if (uf == "PR") {
        simples(10, "ddddddddXY");
        p.x.linha = 9;
        p.y = {"E", 11, 8};
    } else if (uf == "PE") {
        if (len == 14) {
            simples(14, "18[1-9]ddddddddddX");
            p.x.linha = 7;
            p.valor11 = 1;
        } else {
            simples(9, "dddddddXY");
            p.x.linha = 14;
            p.y = {"E", 11, 7};
        }
    } else if (uf == "PI") {
        simples(9, "19ddddddX");
    } else if (uf == "RJ") {
        simples(8, "[1,7,8,9]ddddddX");
        p.x.linha = 8;
    } else if (uf == "RN") {
        if (len == 9) {
            simples(9, "20ddddddX");
        } else {
            simples(10, "20dddddddX");
            p.x.linha = 11;
        }
        p.x.flags = "BD";
    } else if (uf == "RS") {
        simples(10, "dddddddddX");
    } else if (uf == "RO") {
        if (len == 9) {
            simples(9, "[1-9]dddddddX");
            // Row 4 weighs just the five digits before the check digit; the first three have to
            // fit the pattern but do not affect the result.
            p.x.linha = 4;
        } else {
            simples(14, "dddddddddddddX");
        }
        p.valor11 = 1;
    } else if (uf == "RR") {
        simples(9, "24ddddddX");
        // Row 5 amounts to weights 1 to 8 from the left. For 24123456X the sum is 143 and 143 % 9
        // = 8, which is the digit itself.
        p.x = {"D", 9, 5};
    } else if (uf == "SP") {
        // In both SP layouts X is the fourth character from the right, so row 12 serves both. Its
        // weights from the left are 1, 3, 4, 5, 6, 7, 8, 10: for 12345678 the sum is 247 and 247 %
        // 11 = 5.
        if (ie[0] == 'P') {
            simples(13, "PddddddddXddd");
            p.x = {"D", 11, 12};
        } else {
            simples(12, "ddddddddXddY");
            p.x = {"D", 11, 12};
            p.y = {"D", 11, 13};
        }
    } else if (uf == "TO") {
        if (len == 11) {
            simples(11, "29[0,9][1,2,3,9]ddddddX");
            // Row 6 has zeros at the third and fourth characters from the left, so in the
            // 11-character layout the pattern checks them but the digit ignores them.
            p.x.linha = 6;
        } else {
            simples(9, "ddddddddX");
        }
    }
    // "EX" loads nothing: its required length stays 0.
    return p;
}

}  // namespace

void TVrelValidador::ValidarIE() {
    // An exempt holder is accepted before the state is looked at, so this text passes even with
    // fsComplemento empty.
    if (UpperCase(Trim(fsDocto)) == "ISENTO") return;

    if (fsComplemento.empty()) {
        fsMsgErro = "Informe a UF no campo Complemento";
        return;
    }
    bool ufValida = false;
    for (std::string_view uf : kUFsIE) ufValida = ufValida || fsComplemento == uf;
    if (!ufValida) {
        fsMsgErro = "UF inválido: " + fsComplemento;
        return;
    }

    // Punctuation is rejected, not removed. The emptiness test also protects substr(1), which
    // would throw on an empty text. A leading P gets past this point for every state, and the
    // state's pattern decides on it.
    const bool primeiroValido = !fsDocto.empty() && (IsDigitChar(static_cast<unsigned char>(fsDocto[0])) ||
                                                     fsDocto[0] == 'P');
    if (!primeiroValido || !IsAllDigits(std::string_view(fsDocto).substr(1))) {
        fsMsgErro = "Caracteres inválidos na Inscrição Estadual";
        return;
    }

    // Both fsDocto and fsMsgErro are passed by reference: the number may come back zero-filled,
    // and the checks below work on that form.
    const ParametrosIE p = CarregaParametros(fsComplemento, fsDocto, fsMsgErro);
    if (fsAjustarTamanho) fsDocto = FillLeftToWidth(fsDocto, p.tamanho, U'0');

    const int tamanho = static_cast<int>(fsDocto.size());
    // For EX the expected length is 0, so any number fails here and only ISENTO is accepted.
    if (tamanho < 1 || tamanho != p.tamanho) {
        fsMsgErro = "Tamanho inválido: Esperado " + std::to_string(p.tamanho) +
                    " caracteres, mas foram digitados somente " + std::to_string(tamanho) + " caracteres.";
    } else {
        const std::vector<std::string> padrao = ExpandePadrao(p.padrao);
        int dvx = 0;
        int dvy = 0;
        bool padraoOk = true;
        for (std::size_t i = 0; i < padrao.size() && i < fsDocto.size(); ++i) {
            const char c = fsDocto[i];
            if (!ConfereEntrada(padrao[i], c)) {
                // The expanded entry is shown to the user as it is, so the texts made by
                // ExpandePadrao serve as both matching rules and message wording.
                fsMsgErro = "Dígito " + std::to_string(i + 1) + " deveria ser " + padrao[i] + " ";
                padraoOk = false;
                break;
            }
            if (padrao[i] == "DVX") dvx = c - '0';
            if (padrao[i] == "DVY") dvy = c - '0';
        }

        if (padraoOk) {
            const Receita* receitas[2] = {&p.x, &p.y};
            const int esperados[2] = {dvx, dvy};
            for (int k = 0; k < 2; ++k) {
                // X is verified before Y, so where Y's weights include X, they work on a digit
                // already found right.
                if (receitas[k]->linha == 0) break;
                const int r = CalculaReceita(*receitas[k], fsDocto, p.valor10, p.valor11);
                // Stored on success too; with two recipes it ends up holding the result for Y.
                fsDigitoCalculado = std::to_string(r);
                if (r != esperados[k]) {
                    fsMsgErro = "Dígito verificador inválido." + SufixoDigito(".. Calculado: ");
                    break;
                }
            }
        }
    }

    if (!fsMsgErro.empty()) fsMsgErro = "Insc.Estadual inválida para " + fsComplemento + " " + fsMsgErro;
}

// ---- Display format ------------------------------------------------------

std::string StateRegistrationMask(const std::string& ie, const std::string& uf) {
    const std::size_t len = Length(ie);
    // The state is matched here in either case, whereas ValidarIE compares fsComplemento exactly.
    const std::string u = UpperCase(uf);
    const auto in = [&u](std::initializer_list<std::string_view> ufs) {
        for (std::string_view x : ufs)
            if (u == x) return true;
        return false;
    };

    if (u == "AC") return "**.***.***/***-**";
    if (in({"AL", "AP", "ES", "MA", "PI"})) return "*********";
    if (in({"AM", "GO", "MS", "SE"})) return "**.***.***-*";
    if (u == "BA") return "*******-**";
    if (in({"CE", "PB", "RR"})) return "********-*";
    if (u == "DF") return "***********-**";
    if (u == "MT") return "**********-*";
    if (u == "MG") return "***.***.***/****";
    if (u == "PA") return "**-******-*";
    if (u == "PR") return "***.*****-**";
    if (u == "PE") return len > 9 ? "**.*.***.*******-*" : "*******-**";
    if (u == "RJ") return "**.***.**-*";
    if (u == "RN") return len > 9 ? "**.*.***.***-*" : "**.***.***-*";
    if (u == "RS") return "***/*******";
    if (u == "RO") return len > 13 ? "*************-*" : "***.*****-*";
    if (u == "SC") return "***.***.***";
    if (u == "SP") return len > 1 && ie[0] == 'P' ? "*-********.*/***" : "***.***.***.***";
    if (u == "TO") return len == 11 ? "**.**.******-*" : "**.***.***-*";
    return std::string(len, '*');
}

std::string FormatStateRegistration(const std::string& ie, const std::string& uf) {
    if (UpperCase(Trim(ie)) == "ISENTO") return ie;
    // ApplyMask fills from the right: for RJ, 12345678 becomes 12.345.67-8 and 2345678 becomes
    // 02.345.67-8. Characters beyond the mask's asterisks are dropped from the left.
    return ApplyMask(LettersAndDigitsOnly(ie), StateRegistrationMask(ie, uf));
}

}  // namespace vrel
