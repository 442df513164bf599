// Pieces shared by the NF-e web-service operations: the reply element of a
// raw answer, the digest comparison of a protocol against its invoice, the
// processed invoice (nfeProc) built from a protocol and saved, and the
// labelled lines of the operations' log texts.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/DateTime.h"

namespace vrel {

class TVrelNFe;
class NotaFiscal;
struct TGeradorOpcoes;

// The reply element of an operation (`elemento`, e.g. "retConsStatServ")
// taken out of its raw answer, checked, ready to read and keep. The answer
// is refused, with EVrelNFeException, when it is larger than
// kTamanhoMaximoResposta or not well-formed XML ("Resposta do webservice
// grande demais / malformada"). Only the SOAP body is read (a header, or
// anything else outside the body, is never taken for the reply), and it
// must be unambiguous: the body holds one element, which is one of the
// operation's result elements (`resultados`, by local name; also inside
// one "...Response" element) or the reply element itself with no result
// element around it. A result element holds the reply element, or the
// reply as text: escaped, in CDATA sections or both, decoded once as a
// whole into the document that is read. The reply element must be in
// `nameSpace` ("fora do namespace da NF-e"; no check when empty). Two
// elements where one is expected, an element beside text, or a body whose
// element is none of those is refused naming what came ("Resposta do
// webservice ambígua", "Resposta do webservice sem o elemento de
// retorno"). The element is cut where the walk found it and carries the
// namespace declarations it uses from the envelope (XmlElementWithScope).
// "" when the answer holds nothing: an empty answer, body or result element.
// The answer is parsed once (WellFormedXmlOutline), and that parse serves
// the checks and the walk; a reply sent as text is parsed once on its own.
std::string ElementoDaResposta(const std::vector<std::string>& resultados, const std::string& elemento,
                               const std::string& resposta, const std::string& nameSpace);

// The first NF-e element of that local name in a reply element (found by
// its namespace, whatever prefix the reply writes it with), byte for byte,
// with the namespace declarations it uses from the reply written into its
// start tag (XmlElementsNamed): placed in a processed document it is
// namespace-well-formed and its signature's canonical form is the one it
// had in the reply. "" when there is none.
std::string ElementoNFe(const std::string& texto, const std::string& nome);

// Every such element, whole and in order, in one pass over the text.
std::vector<std::string> ElementosNFe(const std::string& texto, const std::string& nome);

// Where every element of that name (written without a prefix) lies in a
// text of our own (a request), in order: from its start tag to its first
// "</nome>", [begin, end).
std::vector<std::pair<std::size_t, std::size_t>> PosicoesDosElementos(const std::string& texto,
                                                                      const std::string& nome);

// Largest raw answer read: the largest the services send (a distribution
// answer of 50 compressed documents) is well below it.
inline constexpr std::size_t kTamanhoMaximoResposta = 8u * 1024u * 1024u;

// The check of an answer whose body the caller took out itself (the raw
// envelope operation, whose result element is the service's own): refuses
// an answer that cannot be trusted to be what an authority sent:
// larger than kTamanhoMaximoResposta, not well-formed XML (the whole raw
// answer, envelope included), or whose reply element (the first element of
// `elemento`, the text taken out of the envelope) is not in the namespace
// given (no check when the namespace is empty); a prefix it is written with
// does not matter. Raises EVrelNFeException saying which. Returns the reply
// element to read and keep: `elemento`, or the document it holds when it
// came as escaped text (its characters decoded once, as a whole, so that the
// reading and the files see one text, whose fields are then decoded each
// on its own).
std::string VerificarRespostaNFe(const std::string& resposta, const std::string& elemento,
                                 const std::string& nameSpace);

// An answer that is a SOAP envelope holding more than one Body leaves a
// doubt which is the answer: refused ("Resposta do webservice ambígua",
// naming them) before anything of it is taken, as the raw envelope
// operation takes the body out as text. The size is checked first.
void ExigirCorpoUnico(const std::string& resposta);

// The raw envelope operation's checks of its answer in the order they
// refuse, ExigirCorpoUnico, then `semResposta` (the check of an empty
// body), then VerificarRespostaNFe, all from one parse of the answer;
// returns what VerificarRespostaNFe returns.
std::string VerificarRespostaCrua(const std::string& resposta, const std::string& elemento,
                                  const std::string& nameSpace, const std::function<void()>& semResposta);

// A reply the readers could not read is an error naming what is missing,
// never a silent failure with status 0: raises EVrelNFeException unless
// the reader found `elemento` (lida) and a status in it.
void ExigirResposta(bool lida, int cStat, const std::string& elemento, const std::string& retWS);

// The authority's digVal and the invoice's DigestValue name the same digest:
// equal after base64 normalisation (blanks dropped, both decoded and the
// bytes compared); texts that are not base64 must be equal character for
// character once trimmed. Letter case matters in base64, so it is never
// ignored.
bool DigestConfere(const std::string& digVal, const std::string& DigestValue);

// Raises "DigestValue do documento <key> não confere." when the digest check
// is on, both digests are present and they differ.
void VerificarDigest(TVrelNFe& componente, NotaFiscal& nota, const std::string& digVal);

// The nfeProc of the invoice's signed XML (without its declaration) and the
// protocol element exactly as the authority sent it. Raises, naming the
// answer as malformed, when the result does not parse as an invoice: such
// a text is never kept in the invoice nor written over its file.
std::string MontarNFeProc(NotaFiscal& nota, const std::string& xmlProt, const std::string& versao,
                          const TGeradorOpcoes& opcoes);

// The saving rule of a processed invoice: with Arquivos.Salvar (and, under
// SalvarApenasNFeProcessadas, only a processed one) the XML goes over the
// file it was loaded from when that exists, and to its standard place
// unless that is the same file.
void SalvarNFeProcessada(TVrelNFe& componente, NotaFiscal& nota);

// "label value\r\n" lines; dates as "DD/MM/YYYY hh:nn:ss", nothing for zero.
std::string LinhaLog(const std::string& rotulo, const std::string& valor);
std::string DataLog(TDateTime valor);

}  // namespace vrel
