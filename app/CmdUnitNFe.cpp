#include "app/CmdUnitNFe.h"

#include <string_view>

#include "platform/Exception.h"
#include "platform/Text.h"

namespace vrel {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// The first non-blank character of s after byte offset `from`, or 0 when only
// blanks (characters up to U+0020) follow.
char NextNonBlank(std::string_view s, std::size_t from) {
    for (std::size_t i = from; i < s.size(); ++i) {
        if (static_cast<unsigned char>(s[i]) > ' ') return s[i];
    }
    return 0;
}

// Takes one parameter from the front of `rest` and returns it; `next` receives
// the offset where the text after its separator starts. Offsets are bytes:
// every delimiter is ASCII, which never occurs inside a UTF-8 sequence.
std::string TakeParam(std::string_view rest, std::size_t& next) {
    std::size_t sep = rest.find(',');
    if (sep == npos) sep = rest.find(')');
    if (sep == npos) sep = rest.size();

    std::string param;
    const std::size_t q = rest.find('"');
    if (q != npos && q < sep) {
        // A quote closes the value when, after blanks, it is followed by ",",
        // ")" or nothing; any other quote belongs to the value.
        std::size_t d = q;
        char look = ' ';
        while (look != 0 && look != ',' && look != ')') {
            if (look == '"') ++d;
            const std::size_t close = rest.find('"', d + 1);
            d = (close == npos) ? d + 1 : close;
            look = NextNonBlank(rest, d + 1);
        }
        param.assign(rest.substr(q + 1, d > q ? d - q - 1 : 0));
        sep = rest.find(',', d + 1);
        if (sep == npos) sep = rest.size();
    } else {
        param.assign(rest.substr(0, sep));
    }
    next = sep + 1;
    return ReplaceAll(param, "\"\"", "\"");
}

}  // namespace

void TVrelNFeCmd::SetComando(const std::string& value) {
    fsMetodo.clear();
    fsObjeto.clear();
    fsResposta.clear();
    fsParams.Clear();
    fsComando = value;

    const std::string_view text = fsComando;
    const std::size_t dot = text.find('.');
    if (dot == npos) throw Exception("Objeto nao definido");

    fsObjeto = UpperCase(Trim(text.substr(0, dot)));
    if (std::string_view("\"NFE\"").find("\"" + fsObjeto + "\"") == npos) {
        throw Exception("Objeto inválido: " + fsObjeto + "\r\n Permitidos: \"NFE\"");
    }

    std::string rest(text.substr(dot + 1));
    // Property form: NFE.Name := value is the method SetName(value).
    const std::size_t assign = rest.find(":=");
    if (rest.find('(') == npos && assign != npos) {
        rest = "Set" + Trim(std::string_view(rest).substr(0, assign)) + "(" +
               Trim(std::string_view(rest).substr(assign + 2)) + ")";
    }

    const std::size_t open = rest.find('(');
    fsMetodo = LowerCase(Trim(std::string_view(rest).substr(0, open)));
    if (fsMetodo.empty()) throw Exception("Metodo não informado");

    std::string_view params = open == npos ? std::string_view() : std::string_view(rest).substr(open + 1);
    while (!params.empty()) {
        std::size_t next = 0;
        fsParams.Add(TakeParam(params, next));
        params = next >= params.size() ? std::string_view() : params.substr(next);
    }
}

std::string TVrelNFeCmd::Params(int index) const {
    if (index < 0 || index >= fsParams.Count()) return {};
    return fsParams.Strings(index);
}

std::string QuoteCommandParam(const std::string& value) {
    return "\"" + ReplaceAll(value, "\"", "\"\"") + "\"";
}

}  // namespace vrel
